#include "components/HistoryView.h"

#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "components/Accessibility.h"
#include "models/FontTheme.h"
#include "models/Theme.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {

namespace {

using services::dataFacade::CONSENT_TYPE;

// The column titles over a history table, on a bordered strip of 40
// points, or taller when a title needs a second line in its column. Each
// title starts where its column of rows starts (the first one 12 in) and
// ends a gap before the next; the table makes every column wide enough for
// its title's longest word. When the rows stand their parts on several
// lines, the titles stand on the same lines.
class HistoryHeader : public QWidget {
public:
    HistoryHeader(const models::Theme& theme, HistoryTable* table)
        : QWidget(table), table_(table), fill_(theme.fontQuaternaryColor), border_(theme.fontTertiaryColor)
    {
        // Its height follows its width (a fixed one would hold the height of
        // the width it had last as its least).
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const Lines lines = linesAt(width);
        return std::max(HistoryView::headerHeight, lines.bottom + titlePadding);
    }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }
    // Its height comes with its width; the least is the strip of 40.
    QSize minimumSizeHint() const override { return {0, HistoryView::headerHeight}; }

    // Tells the table what the titles' longest words need (measured anew:
    // the texts or their fonts may have changed), and places them.
    void refit()
    {
        const QList<QLabel*> labels = titles();
        std::array<int, 3> least{};
        for (qsizetype i = 0; i < labels.size() && i < 3; ++i) {
            const int word = longestWordWidth(labels[i]);
            if (word > 0)
                least[static_cast<std::size_t>(i)] = word + (i == 0 ? firstInset : 0) + (i < 2 ? titleGap : 0);
        }
        if (table_ && table_->leastColumnWidths() != least) table_->setLeastColumnWidths(least);
        placeTitles();
    }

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
        refit();
    }

private:
    static constexpr int firstInset = 12;
    static constexpr int titleGap = 4;
    static constexpr int titlePadding = 4;

    // Each title's place in a strip `width` wide: its left edge, width, top
    // and the height of its line.
    struct Lines {
        std::array<QRect, 3> places;
        int bottom = 0;
    };

    QList<QLabel*> titles() const { return findChildren<QLabel*>(Qt::FindDirectChildrenOnly); }

    HistoryRowLayout layoutAt(int width) const
    {
        if (table_) return table_->rowLayout(width);
        return {{0, 0, 0}, {width, width, width}, {0, 1, 2}};
    }

    Lines linesAt(int width) const
    {
        const HistoryRowLayout layout = layoutAt(width);
        const QList<QLabel*> labels = titles();
        std::array<std::pair<int, int>, 3> spans{};
        std::array<int, 3> tallest{};
        for (std::size_t column = 0; column < 3; ++column) {
            // From its column's start to a gap before the next title on its
            // line (the last of a line ends at the strip's right edge).
            const int left = column == 0 ? firstInset : layout.left[column];
            const bool nextOnLine = column < 2 && layout.line[column + 1] == layout.line[column];
            const int right = layout.right[column] - (nextOnLine ? titleGap : 0);
            spans[column] = {left, std::max(0, right - left)};
            const auto line = static_cast<std::size_t>(layout.line[column]);
            if (static_cast<qsizetype>(column) < labels.size()) {
                tallest[line] = std::max(tallest[line],
                                         labels[static_cast<qsizetype>(column)]->heightForWidth(spans[column].second));
            }
        }
        Lines lines;
        std::array<int, 3> tops{titlePadding, 0, 0};
        for (std::size_t line = 1; line < 3; ++line) tops[line] = tops[line - 1] + tallest[line - 1];
        // A strip of one line centres its titles in its 40 points.
        const int oneLine = std::max(tallest[0], HistoryView::headerHeight - 2 * titlePadding);
        for (std::size_t column = 0; column < 3; ++column) {
            const auto line = static_cast<std::size_t>(layout.line[column]);
            const int height = layout.lineCount() == 1 ? oneLine : tallest[line];
            lines.places[column] = QRect(spans[column].first, tops[line], spans[column].second, height);
            lines.bottom = std::max(lines.bottom, tops[line] + height);
        }
        return lines;
    }

    void placeTitles()
    {
        const QList<QLabel*> labels = titles();
        const Lines lines = linesAt(width());
        for (qsizetype i = 0; i < labels.size() && i < 3; ++i)
            labels[i]->setGeometry(lines.places[static_cast<std::size_t>(i)]);
        if (heightForWidth(width()) != height()) updateGeometry();
    }

    QPointer<HistoryTable> table_;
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
    header->refit();
    if (auto* rows = qobject_cast<QBoxLayout*>(table->layout())) rows->insertWidget(0, header);
    column.addWidget(table);

    if (count > collapsedEntries) {
        toggle_ = new QWidget(parent);
        // Underlined until the first tap.
        QFont underlined = fonts.regularSmall;
        underlined.setUnderline(true);
        // At least 22 points; a long text wraps between words and the
        // toggle grows to take every line.
        toggle_->setMinimumHeight(toggleHeight);
        toggleLabel_ = utils::makeLabel(general.showMore, underlined, theme.fontColor, true, toggle_);
        toggleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        toggleLabel_->setObjectName(QStringLiteral("historyToggle"));
        recognizer_ = new ToggleHistoryTable(toggleLabel_, table, std::move(entries));
        makeTappable(*toggleLabel_, QAccessible::Button);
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
    components::setExpanded(*toggleLabel_, isExpanded());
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
    // Longer texts may need wider columns and taller rows; the titles move
    // with the columns.
    table.fitRows();
    if (auto* header = static_cast<HistoryHeader*>(tableHeader_.data())) {
        header->refit();
        header->updateGeometry();
    }
    setToggleText();
}

}  // namespace vardenix::components
