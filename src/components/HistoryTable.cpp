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

#include "components/WrapLabel.h"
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
    // Breaks a word only when it is longer than a whole line.
    auto* label = new WrapLabel(parent);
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
// Below the last label of a row on one line: none, as in a 57-point row
// holding a two-line date at the usual size. A row of several lines keeps
// the 12 points it has above them.
constexpr int labelBottomGap = 0;
constexpr int stackedBottomGap = 12;
// Between the tallest label of a line and the next line.
constexpr int lineGap = 4;
constexpr int dateTrailingInset = 30;

int labelHeight(const QLabel* label, int width)
{
    return label ? label->heightForWidth(std::max(width, 0)) : 0;
}

void placeLabel(QLabel* label, int x, int y, int width)
{
    width = std::max(width, 0);
    label->setGeometry(x, y, width, label->heightForWidth(width));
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

// Widths for columns of `shares` in `width`, each at least its `least`
// (which together fit): columns whose share is below their need take the
// need; the others split what is left in the ratio of their shares. The
// answer is the columns' right edges, rounded without taking a pixel a word
// needs.
template <std::size_t N>
std::array<int, N> distribute(int width, const std::array<int, N>& least, const std::array<double, N>& shares)
{
    std::array<double, N> widths{};
    std::array<bool, N> fixed{};
    for (bool changed = true; changed;) {
        changed = false;
        double room = width;
        double open = 0;
        for (std::size_t column = 0; column < N; ++column) {
            if (fixed[column])
                room -= least[column];
            else
                open += shares[column];
        }
        for (std::size_t column = 0; column < N; ++column) {
            if (fixed[column]) {
                widths[column] = least[column];
                continue;
            }
            widths[column] = open > 0 ? room * shares[column] / open : 0;
            if (widths[column] < least[column]) {
                fixed[column] = true;
                changed = true;
            }
        }
    }
    std::array<int, N> edges{};
    double sum = 0;
    int before = 0;
    int after = 0;
    for (const int need : least) after += need;
    for (std::size_t column = 0; column < N; ++column) {
        sum += widths[column];
        after -= least[column];
        const int rounded = static_cast<int>(std::floor(sum + 0.5));
        edges[column] = column + 1 == N ? width
                                        : std::clamp(rounded, std::min(before + least[column], width),
                                                     std::max(before, width - after));
        before = edges[column];
    }
    return edges;
}

// The layout of the row holding `container`: its table's, or the plain
// shares for a row outside a table.
HistoryRowLayout layoutFor(const QWidget* container, int width)
{
    for (const QWidget* up = container ? container->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (const auto* table = qobject_cast<const HistoryTable*>(up)) return table->rowLayout(width);
    }
    const auto edges = distribute<3>(width, {}, columnShares);
    return {{0, edges[0], edges[1]}, {edges[0], edges[1], width}, {0, 0, 0}};
}

// The widths the three labels get in `layout`.
std::array<int, 3> labelWidths(const HistoryCellContainer& container, const HistoryRowLayout& layout)
{
    return {layout.width(0) - decisionInset, layout.width(1), dateWidth(container.dateLabel(), layout.width(2))};
}

// The top of each line's labels for labels of `heights` in `layout`.
std::array<int, 3> lineTops(const HistoryRowLayout& layout, const std::array<int, 3>& heights)
{
    std::array<int, 3> tallest{};
    for (std::size_t part = 0; part < 3; ++part) {
        const auto line = static_cast<std::size_t>(layout.line[part]);
        tallest[line] = std::max(tallest[line], heights[part]);
    }
    std::array<int, 3> tops{labelTop, 0, 0};
    for (std::size_t line = 1; line < 3; ++line) tops[line] = tops[line - 1] + tallest[line - 1] + lineGap;
    return tops;
}

}  // namespace

int longestWordWidth(const QLabel* label)
{
    if (!label) return 0;
    const QFontMetricsF metrics(label->font());
    double longest = 0;
    // One pattern for every call: a pattern made anew is compiled anew.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : label->text().split(blanks, Qt::SkipEmptyParts)) {
        longest = std::max(longest, metrics.horizontalAdvance(word));
    }
    // Whole pixels, and one more for the rounding of the label's own layout.
    return longest > 0 ? static_cast<int>(std::ceil(longest)) + 1 : 0;
}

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
    QWidget* columns[3] = {column(0), column(1), column(2)};
    QLabel* labels[3] = {decisionLabel(), typeLabel(), dateLabel()};
    if (!columns[0] || !columns[1] || !columns[2]) {
        return;
    }
    const int height = this->height();
    const HistoryRowLayout layout = layoutFor(this, width());
    const std::array<int, 3> widths = labelWidths(*this, layout);
    std::array<int, 3> heights{};
    for (std::size_t part = 0; part < 3; ++part) heights[part] = labelHeight(labels[part], widths[part]);
    const std::array<int, 3> tops = lineTops(layout, heights);
    std::array<int, 3> labelTops{};
    for (std::size_t part = 0; part < 3; ++part) {
        // A column of the first line starts at the row's top, one of a later
        // line at its labels' top; each reaches down to the next line's
        // column, or to the row's bottom from the last line, so no column
        // covers another.
        const auto line = static_cast<std::size_t>(layout.line[part]);
        const int top = line == 0 ? 0 : tops[line];
        const bool last = static_cast<int>(line) + 1 >= layout.lineCount();
        const int bottom = last ? height : tops[line + 1];
        columns[part]->setGeometry(layout.left[part], top, layout.width(part), std::max(0, bottom - top));
        labelTops[part] = tops[line] - top;
    }

    if (auto* ring = decisionRing()) {
        ring->setGeometry(12, 14, 12, 12);
    }
    if (labels[0]) placeLabel(labels[0], decisionInset, labelTops[0], widths[0]);
    if (labels[1]) placeLabel(labels[1], 0, labelTops[1], widths[1]);
    if (labels[2]) placeLabel(labels[2], 0, labelTops[2], widths[2]);
}

int HistoryCellContainer::neededHeight(int width) const
{
    const HistoryRowLayout layout = layoutFor(this, width);
    const std::array<int, 3> widths = labelWidths(*this, layout);
    const std::array<int, 3> heights{labelHeight(decisionLabel(), widths[0]), labelHeight(typeLabel(), widths[1]),
                                     labelHeight(dateLabel(), widths[2])};
    const std::array<int, 3> tops = lineTops(layout, heights);
    int bottom = 0;
    for (std::size_t part = 0; part < 3; ++part) {
        bottom = std::max(bottom, tops[static_cast<std::size_t>(layout.line[part])] + heights[part]);
    }
    return bottom + (layout.lineCount() > 1 ? stackedBottomGap : labelBottomGap);
}

bool HistoryCellContainer::hasHeightForWidth() const
{
    return true;
}

int HistoryCellContainer::heightForWidth(int width) const
{
    int least = HistoryTable::defaultRowHeight;
    for (const QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (const auto* table = qobject_cast<const HistoryTable*>(up)) {
            least = table->rowHeight();
            break;
        }
    }
    return std::max(least, width > 0 ? neededHeight(width) : 0);
}

QSize HistoryCellContainer::sizeHint() const
{
    return {width(), heightForWidth(width())};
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
        // As tall as a row is until a layout gives it a width.
        cell->resize(cell->width(), rowHeight_);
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

HistoryRowLayout HistoryTable::rowLayout(int width) const
{
    std::array<int, 3> least{};
    for (std::size_t column = 0; column < 3; ++column) {
        least[column] = std::max(leastColumnWidths_[column], rowsLeastWidths_[column]);
    }
    width = std::max(width, 0);
    if (least[0] + least[1] + least[2] <= width) {
        const auto edges = distribute<3>(width, least, columnShares);
        return {{0, edges[0], edges[1]}, {edges[0], edges[1], width}, {0, 0, 0}};
    }
    // The date under the decision and the type, where the decision's text
    // starts.
    if (least[0] + least[1] <= width && least[2] <= width - decisionInset) {
        const auto edges = distribute<2>(width, {least[0], least[1]}, {columnShares[0], columnShares[1]});
        return {{0, edges[0], decisionInset}, {edges[0], width, width}, {0, 0, 1}};
    }
    const int inset = std::min(decisionInset, width);
    return {{0, inset, inset}, {width, width, width}, {0, 1, 2}};
}

void HistoryTable::setRowHeight(int height)
{
    rowHeight_ = height;
    fitRows();
}

void HistoryTable::fitRows()
{
    measureWords();
    // The rows' heights at a width may have changed with their words.
    for (int row = 0; row < numberOfRows(); ++row) {
        if (HistoryCellContainer* container = containerForRow(row)) container->updateGeometry();
    }
    placeRows();
}

void HistoryTable::measureWords()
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
}

void HistoryTable::placeRows()
{
    for (int row = 0; row < numberOfRows(); ++row) {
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
    // The words are as wide as they were: only the places change.
    placeRows();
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
