#include "components/HistoryTable.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"

namespace vardenix::components {

namespace {

using services::dataFacade::CONSENT_TYPE;
using services::dataFacade::ConsentHistory;

const QColor ringGreen(23, 133, 94);
const QColor ringRed(221, 46, 68);

// Column widths as fractions of the row; they add up to exactly 1.
constexpr double column1Share = 0.324;
constexpr double column2Share = 0.3297;

QWidget* nthWidget(const QObject* parent, int index)
{
    int seen = 0;
    for (QObject* child : parent->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            if (seen++ == index) {
                return widget;
            }
        }
    }
    return nullptr;
}

void fillBackground(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

QLabel* makeLabel(QWidget* parent, const std::string& text, const utils::ScreenState& state)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setFont(state.fontTheme().regularBody);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, state.theme().fontColor);
    label->setPalette(palette);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

std::string typeText(const ConsentHistory& entry, const utils::ScreenState& state)
{
    if (!state.hasLocalizedSettings()) {
        return {};
    }
    const services::settings::GeneralLabels* general = nullptr;
    if (const auto* tcf = state.localizedSettings().tcfUISettings()) {
        general = &tcf->labels.nonTCFLabels.general;
    } else if (const auto* gdpr = state.localizedSettings().uiSettings()) {
        general = &gdpr->labels.general;
    }
    if (general == nullptr) {
        return {};
    }
    return entry.type == CONSENT_TYPE::IMPLICIT ? general->implicitLabel : general->explicitLabel;
}

// Seconds since the epoch, shown in UTC to the minute the time falls in.
std::string dateText(double timestamp)
{
    const double milliseconds = std::floor(timestamp * 1000.0);
    // Far beyond any calendar Qt can show; also keeps the conversion below defined.
    constexpr double limit = 1e17;
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > limit) {
        return {};
    }
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), QTimeZone::utc());
    return when.toString(QStringLiteral("dd.MM.yyyy, HH:mm")).toStdString();
}

QWidget* buildCell(const ConsentHistory& entry, const std::string& decision, const utils::ScreenState& state)
{
    const auto& theme = state.theme();
    auto* cell = new QWidget;
    auto* cellLayout = new QVBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setSpacing(0);

    auto* container = new HistoryCellContainer;
    fillBackground(*container, theme.backgroundColor);
    container->setStatus(entry.status);
    cellLayout->addWidget(container);

    QWidget* columns[3];
    for (auto*& column : columns) {
        column = new QWidget(container);
        fillBackground(*column, theme.backgroundColor);
    }

    auto* ring = new QWidget(columns[0]);
    ring->setAttribute(Qt::WA_StyledBackground);
    const QColor ringColor = entry.status ? ringGreen : ringRed;
    ring->setStyleSheet(QStringLiteral("background: transparent; border: 2px solid %1; border-radius: 6px;")
                            .arg(ringColor.name(QColor::HexRgb)));
    makeLabel(columns[0], decision, state);
    makeLabel(columns[1], typeText(entry, state), state);
    makeLabel(columns[2], dateText(entry.timestamp), state);
    return cell;
}

constexpr int labelTop = 12;
// Below the tallest label of a row: none, as in a 57-point row holding a
// two-line date at the usual size.
constexpr int labelBottomGap = 0;
constexpr int dateTrailingInset = 30;

int labelHeight(const QLabel* label, int width)
{
    return label ? label->heightForWidth(std::max(width, 0)) : 0;
}

void placeLabel(QLabel* label, int x, int width)
{
    width = std::max(width, 0);
    label->setGeometry(x, labelTop, width, label->heightForWidth(width));
}

// The date keeps 30 points before its column's right edge while it fits
// on one line with them; a narrow column gives them up to keep the date
// and the time whole.
int dateWidth(const QLabel* label, int columnWidth)
{
    if (!label) return columnWidth;
    const int natural = QFontMetrics(label->font()).horizontalAdvance(label->text());
    const int inset = std::clamp(columnWidth - natural, 0, dateTrailingInset);
    return std::max(0, columnWidth - inset);
}

constexpr std::array<double, 3> columnShares{column1Share, column2Share, 1.0 - column1Share - column2Share};
constexpr int decisionInset = 32;

std::array<int, 2> shareEdges(int width)
{
    return {static_cast<int>(std::lround(width * column1Share)),
            static_cast<int>(std::lround(width * (column1Share + column2Share)))};
}

// The column edges of the row holding `container`: its table's, or the
// plain shares for a row outside a table.
std::array<int, 2> edgesFor(const QWidget* container, int width)
{
    for (const QWidget* up = container ? container->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (const auto* table = qobject_cast<const HistoryTable*>(up)) return table->columnEdges(width);
    }
    return shareEdges(width);
}

}  // namespace

int longestWordWidth(const QLabel* label)
{
    if (!label) return 0;
    const QFontMetricsF metrics(label->font());
    double longest = 0;
    for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        longest = std::max(longest, metrics.horizontalAdvance(word));
    }
    // Whole pixels, and one more for the rounding of the label's own layout.
    return longest > 0 ? static_cast<int>(std::ceil(longest)) + 1 : 0;
}

namespace {
}  // namespace

HistoryCellContainer::HistoryCellContainer(QWidget* parent) : QWidget(parent) {}

QWidget* HistoryCellContainer::column(int index) const
{
    return nthWidget(this, index);
}

QWidget* HistoryCellContainer::decisionRing() const
{
    auto* first = column(0);
    return first ? nthWidget(first, 0) : nullptr;
}

QLabel* HistoryCellContainer::decisionLabel() const
{
    auto* first = column(0);
    return first ? qobject_cast<QLabel*>(nthWidget(first, 1)) : nullptr;
}

QLabel* HistoryCellContainer::typeLabel() const
{
    auto* second = column(1);
    return second ? qobject_cast<QLabel*>(nthWidget(second, 0)) : nullptr;
}

QLabel* HistoryCellContainer::dateLabel() const
{
    auto* third = column(2);
    return third ? qobject_cast<QLabel*>(nthWidget(third, 0)) : nullptr;
}

void HistoryCellContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeColumns();
}

void HistoryCellContainer::placeColumns()
{
    auto* first = column(0);
    auto* second = column(1);
    auto* third = column(2);
    if (!first || !second || !third) {
        return;
    }
    const int width = this->width();
    const int height = this->height();
    const auto [edge1, edge2] = edgesFor(this, width);
    first->setGeometry(0, 0, edge1, height);
    second->setGeometry(edge1, 0, edge2 - edge1, height);
    third->setGeometry(edge2, 0, width - edge2, height);

    if (auto* ring = decisionRing()) {
        ring->setGeometry(12, 14, 12, 12);
    }
    if (auto* label = decisionLabel()) {
        placeLabel(label, decisionInset, first->width() - decisionInset);
    }
    if (auto* label = typeLabel()) {
        placeLabel(label, 0, second->width());
    }
    if (auto* label = dateLabel()) {
        placeLabel(label, 0, dateWidth(label, third->width()));
    }
}

int HistoryCellContainer::neededHeight(int width) const
{
    const auto [edge1, edge2] = edgesFor(this, width);
    const int tallest =
        std::max({labelHeight(decisionLabel(), edge1 - decisionInset), labelHeight(typeLabel(), edge2 - edge1),
                  labelHeight(dateLabel(), dateWidth(dateLabel(), width - edge2))});
    return labelTop + tallest + labelBottomGap;
}

std::array<int, 3> HistoryCellContainer::leastColumnWidths() const
{
    const int decision = longestWordWidth(decisionLabel());
    return {decision > 0 ? decisionInset + decision : 0, longestWordWidth(typeLabel()), longestWordWidth(dateLabel())};
}

HistoryTable::HistoryTable(const utils::ScreenState& state, Entries entries, std::string consentGiven,
                           std::string consentNotGiven, QWidget* parent)
    : QFrame(parent),
      entries_(std::move(entries)),
      consentGiven_(std::move(consentGiven)),
      consentNotGiven_(std::move(consentNotGiven))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::vector<QWidget*> cells;
    cells.reserve(entries_.size());
    for (const auto& entry : entries_) {
        auto* cell = buildCell(entry, entry.status ? consentGiven_ : consentNotGiven_, state);
        cell->setFixedHeight(rowHeight_);
        layout->addWidget(cell);
        cells.push_back(cell);
    }
    layout->addStretch();
    cellsList_ = std::move(cells);
    fitRows();
}

QWidget* HistoryTable::cellForRow(int row) const
{
    if (row < 0 || row >= numberOfRows()) {
        return nullptr;
    }
    QWidget* cell = cellsList_[static_cast<std::size_t>(row)];
    cell->setContentsMargins(0, 0, 0, 0);
    return cell;
}

HistoryCellContainer* HistoryTable::containerForRow(int row) const
{
    auto* cell = cellForRow(row);
    return cell ? qobject_cast<HistoryCellContainer*>(nthWidget(cell, 0)) : nullptr;
}

void HistoryTable::setLeastColumnWidths(const std::array<int, 3>& widths)
{
    leastColumnWidths_ = widths;
    fitRows();
}

std::array<int, 2> HistoryTable::columnEdges(int width) const
{
    // A word wider than half the row breaks in any column of three; it
    // does not get to squeeze the others.
    std::array<int, 3> least{};
    for (std::size_t column = 0; column < 3; ++column) {
        for (const int need : {leastColumnWidths_[column], rowsLeastWidths_[column]}) {
            if (2 * need <= width) least[column] = std::max(least[column], need);
        }
    }
    const int total = least[0] + least[1] + least[2];
    std::array<double, 3> widths{};
    if (width <= 0 || total <= 0) return shareEdges(width);
    if (total > width) {
        // Some word has to break: each column keeps its part of the need.
        const int edge1 = static_cast<int>(std::lround(double(width) * least[0] / total));
        return {edge1, static_cast<int>(std::lround(double(width) * (least[0] + least[1]) / total))};
    }
    {
        // Columns whose share is below their need take the need; the others
        // split what is left in the ratio of their shares.
        std::array<bool, 3> fixed{};
        for (bool changed = true; changed;) {
            changed = false;
            double room = width;
            double shares = 0;
            for (std::size_t column = 0; column < 3; ++column) {
                if (fixed[column])
                    room -= least[column];
                else
                    shares += columnShares[column];
            }
            for (std::size_t column = 0; column < 3; ++column) {
                if (fixed[column]) {
                    widths[column] = least[column];
                    continue;
                }
                widths[column] = room * columnShares[column] / shares;
                if (widths[column] < least[column]) {
                    fixed[column] = true;
                    changed = true;
                }
            }
        }
    }
    const int first = static_cast<int>(std::floor(widths[0] + 0.5));
    const int second = static_cast<int>(std::floor(widths[0] + widths[1] + 0.5));
    // Rounding never takes a pixel a word needs.
    const int edge1 = std::clamp(first, std::min(least[0], width), std::max(0, width - least[1] - least[2]));
    const int edge2 = std::clamp(second, std::min(edge1 + least[1], width), std::max(edge1, width - least[2]));
    return {edge1, edge2};
}

void HistoryTable::setRowHeight(int height)
{
    rowHeight_ = height;
    fitRows();
}

void HistoryTable::fitRows()
{
    rowsLeastWidths_ = {};
    for (int row = 0; row < numberOfRows(); ++row) {
        if (const HistoryCellContainer* container = containerForRow(row)) {
            const auto needs = container->leastColumnWidths();
            for (std::size_t column = 0; column < 3; ++column) {
                rowsLeastWidths_[column] = std::max(rowsLeastWidths_[column], needs[column]);
            }
        }
    }
    const int width = contentsRect().width();
    for (int row = 0; row < numberOfRows(); ++row) {
        QWidget* cell = cellsList_[static_cast<std::size_t>(row)];
        const HistoryCellContainer* container = containerForRow(row);
        const int needed = container && width > 0 ? container->neededHeight(width) : 0;
        const int height = std::max(rowHeight_, needed);
        if (cell->minimumHeight() != height || cell->maximumHeight() != height) cell->setFixedHeight(height);
        // New texts may move the column edges though the row keeps its size.
        if (auto* placed = containerForRow(row)) placed->placeColumns();
    }
}

void HistoryTable::showRows(int count)
{
    for (int row = 0; row < numberOfRows(); ++row) cellsList_[static_cast<std::size_t>(row)]->setHidden(row >= count);
}

int HistoryTable::shownRows() const
{
    return static_cast<int>(
        std::count_if(cellsList_.begin(), cellsList_.end(), [](const QWidget* cell) { return !cell->isHidden(); }));
}

void HistoryTable::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    fitRows();
}

ToggleHistoryTable::ToggleHistoryTable(QLabel* label, HistoryTable* table, HistoryTable::Entries entries)
    : QObject(label), label_(label), table_(table), entries_(std::move(entries))
{
    if (label) {
        label->installEventFilter(this);
    }
}

bool ToggleHistoryTable::eventFilter(QObject* watched, QEvent* event)
{
    // Only taps and hides matter. Any other event (the focus going from a
    // label that is being destroyed) is left before the label pointer is
    // looked at: the label may no longer be a label then.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::Hide: break;
    default: return false;
    }
    if (watched != label_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        pressed_ = true;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !pressed_) {
            return false;
        }
        pressed_ = false;
        if (label_->rect().contains(mouse->position().toPoint())) {
            emit tapped(this);
        }
        return true;
    }
    case QEvent::Hide: pressed_ = false; return false;
    default: return false;
    }
}

}  // namespace vardenix::components
