#include "components/HistoryView.h"

#include <QFont>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>

#include "models/FontTheme.h"
#include "models/Theme.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {

namespace {

using services::dataFacade::CONSENT_TYPE;

// The column titles over a history table, on a bordered strip of 40
// points, or taller when a title needs a second line in its column.
class HistoryHeader : public QWidget {
public:
    HistoryHeader(const models::Theme& theme, QWidget* parent)
        : QWidget(parent), fill_(theme.fontQuaternaryColor), border_(theme.fontTertiaryColor)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        int height = HistoryView::headerHeight;
        const QList<QLabel*> labels = findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        for (qsizetype i = 0; i < labels.size() && i < 3; ++i) {
            height = std::max(height, labels[i]->heightForWidth(titleWidth(width, i)) + 2 * titlePadding);
        }
        return height;
    }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), fill_);
        painter.setPen(border_);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QList<QLabel*> labels = findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        double x = 12;
        for (qsizetype i = 0; i < labels.size() && i < 3; ++i) {
            labels[i]->setGeometry(static_cast<int>(std::lround(x)), 0, titleWidth(width(), i), height());
            x += width() * shares[static_cast<std::size_t>(i)];
        }
        if (heightForWidth(width()) != height()) updateGeometry();
    }

private:
    static constexpr std::array<double, 3> shares{0.2905, 0.3297, 0.3463};
    static constexpr int titleGap = 4;
    static constexpr int titlePadding = 4;

    // A title's width: its column's share, less a gap before the next title
    // (the last one ends at the strip's right edge).
    static int titleWidth(int width, qsizetype column)
    {
        const double share = width * shares[static_cast<std::size_t>(column)];
        const int room = column == 2 ? static_cast<int>(std::lround(width - 12 - width * (shares[0] + shares[1])))
                                     : static_cast<int>(std::lround(share)) - titleGap;
        return std::max(0, room);
    }

    QColor fill_;
    QColor border_;
};

std::array<const std::string*, 3> columnTexts(const services::settings::Labels& labels)
{
    return {&labels.general.decision, &labels.general.consentType, &labels.general.date};
}

}  // namespace

int HistoryView::collapsedHeight(std::size_t entries)
{
    const std::size_t shown = entries == 1 || entries == 2 ? entries : collapsedEntries;
    return headerHeight + static_cast<int>(shown) * rowHeight;
}

int HistoryView::expandedHeight(std::size_t entries)
{
    return static_cast<int>(entries) * rowHeight + headerHeight;
}

HistoryView::HistoryView(const utils::ScreenState& state, HistoryTable::Entries entries,
                         const services::settings::Labels& labels, QWidget* parent, QBoxLayout& column)
    : labels_(labels)
{
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    const auto& general = labels.general;

    separator_ = utils::makeLine(theme.fontTertiaryColor, parent);
    column.addWidget(separator_);

    heading_ = new QWidget(parent);
    headingTitle_ =
        utils::makeLabel(labels.service.history.title, fonts.regularSmall, theme.fontSecondaryColor, true, heading_);
    headingText_ =
        utils::makeLabel(labels.service.history.description, fonts.regularBody, theme.fontColor, true, heading_);
    auto* headingLayout = new QVBoxLayout(heading_);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(4);
    headingLayout->addWidget(headingTitle_);
    headingLayout->addWidget(headingText_);
    column.addWidget(heading_);

    const std::size_t count = entries.size();
    auto* table = new HistoryTable(state, entries, general.consentGiven, general.consentNotGiven, parent);
    table_ = table;
    setParent(table);
    table->setObjectName(QStringLiteral("historyTable"));
    table->setRowHeight(rowHeight);
    table->setFrameShape(QFrame::Box);
    table->setFrameShadow(QFrame::Plain);
    table->setLineWidth(1);
    QPalette palette = table->palette();
    palette.setColor(QPalette::WindowText, theme.fontTertiaryColor);
    table->setPalette(palette);
    utils::setBackgroundColor(*table, theme.backgroundColor);

    auto* header = new HistoryHeader(theme, table);
    tableHeader_ = header;
    const auto titles = columnTexts(labels);
    for (std::size_t index = 0; index < titles.size(); ++index) {
        // Each title wraps inside its column rather than being cut or
        // running into the next one.
        columnTitles_[index] = utils::makeLabel(*titles[index], fonts.boldBody, theme.fontColor, true, header);
        columnTitles_[index]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (auto* rows = qobject_cast<QBoxLayout*>(table->layout())) rows->insertWidget(0, header);
    column.addWidget(table);

    if (count > collapsedEntries) {
        toggle_ = new QWidget(parent);
        toggle_->setFixedHeight(toggleHeight);
        // Underlined until the first tap.
        QFont underlined = fonts.regularSmall;
        underlined.setUnderline(true);
        toggleLabel_ = utils::makeLabel(general.showMore, underlined, theme.fontColor, false, toggle_);
        toggleLabel_->setObjectName(QStringLiteral("historyToggle"));
        recognizer_ = new ToggleHistoryTable(toggleLabel_, table, std::move(entries));
        auto* toggleLayout = new QVBoxLayout(toggle_);
        toggleLayout->setContentsMargins(0, 0, 0, 0);
        toggleLayout->setSpacing(0);
        toggleLayout->addWidget(toggleLabel_);
        column.addWidget(toggle_);
    }
    // Collapsed: the column titles and at most three rows, each whole.
    table->showRows(static_cast<int>(collapsedEntries));
}

HistoryView* HistoryView::of(const HistoryTable* table)
{
    return table ? table->findChild<HistoryView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool HistoryView::isExpanded() const
{
    return table_ && table_->shownRows() > static_cast<int>(collapsedEntries);
}

void HistoryView::setExpanded(bool expanded)
{
    if (!table_) return;
    table_->showRows(expanded ? table_->numberOfRows() : static_cast<int>(collapsedEntries));
    setToggleText();
    // The card takes the table's new height at once.
    for (QWidget* view = table_; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        if (QLayout* layout = view->layout()) layout->activate();
    }
}

void HistoryView::toggleExpanded()
{
    if (toggleLabel_) {
        // The underline goes with the first tap.
        QFont plain = toggleLabel_->font();
        plain.setUnderline(false);
        toggleLabel_->setFont(plain);
    }
    setExpanded(!isExpanded());
}

void HistoryView::setToggleText()
{
    if (!toggleLabel_) return;
    toggleLabel_->setText(isExpanded() ? QString::fromLatin1(showLessText) : utils::qtText(labels_.general.showMore));
}

void HistoryView::retext(const services::settings::Labels& labels)
{
    labels_ = labels;
    if (headingTitle_) headingTitle_->setText(utils::qtText(labels.service.history.title));
    if (headingText_) headingText_->setText(utils::qtText(labels.service.history.description));
    const auto titles = columnTexts(labels);
    for (std::size_t index = 0; index < titles.size(); ++index) {
        if (columnTitles_[index]) columnTitles_[index]->setText(utils::qtText(*titles[index]));
    }
    if (tableHeader_) tableHeader_->updateGeometry();
    if (!table_) return;
    HistoryTable& table = *table_;
    for (int row = 0; row < table.numberOfRows(); ++row) {
        HistoryCellContainer* container = table.containerForRow(row);
        if (!container) continue;
        if (QLabel* decision = container->decisionLabel()) {
            decision->setText(
                utils::qtText(container->status() ? labels.general.consentGiven : labels.general.consentNotGiven));
        }
        if (QLabel* type = container->typeLabel()) {
            const bool implicit = table.entries()[static_cast<std::size_t>(row)].type == CONSENT_TYPE::IMPLICIT;
            type->setText(utils::qtText(implicit ? labels.general.implicitLabel : labels.general.explicitLabel));
        }
    }
    // Longer texts may need taller rows.
    table.fitRows();
    setToggleText();
}

}  // namespace vardenix::components
