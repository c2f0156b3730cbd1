#pragma once

// The consent history of an expanded service card: one row per recorded
// decision with three columns - a coloured ring beside the decision text,
// the consent type, and the date and time in UTC.

#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "services/dataFacade/ConsentHistory.h"
#include "utils/ScreenValues.h"

namespace vardenix::components {

// The width of the longest word of `label`'s text in its font (0 for no
// label or no text): what the label needs so as not to break a word inside.
int longestWordWidth(const QLabel* label);

// Where the three parts of a history row (the decision with its ring, the
// consent type, the date) stand in a row of some width: each part's left
// and right edge and the line it is on. While every part's longest word fits
// side by side, the three stand on one line as three columns; else the date
// goes to a line of its own under the other two; else each part gets its
// own line. A part on a later line starts where the decision's text starts.
struct HistoryRowLayout {
    std::array<int, 3> left{};
    std::array<int, 3> right{};
    std::array<int, 3> line{};

    int lineCount() const { return std::max({line[0], line[1], line[2]}) + 1; }
    int width(std::size_t part) const { return right[part] - left[part]; }
};

// The view that fills one row and remembers the row's decision, so that the
// panes can re-text the row after a language change. Its children stand in
// a fixed order that the panes may rely on: column 1 (the ring, then the
// decision label), column 2 (the type label), column 3 (the date label); the
// accessors below name the same widgets.
//
// The columns take the places their table gives them (see
// HistoryTable::rowLayout; 0.324, 0.3297 and 0.3463 of the row's width
// while every word fits those). Inside them: the 12 x 12 ring 12 points
// from column 1's left edge and 14 from the top; the decision label 8
// points right of the ring, 12 from the top, up to the column's right edge;
// the type label 12 from the top across its column; the date label 12 from
// the top, ending 30 points before its column's right edge (fewer when the
// column is too narrow for the date on one line with them). A part on a
// later line stands 4 points under the tallest label of the line above.
// Labels wrap between words onto as many lines as they need (a word longer
// than a whole row inside itself); the row's height comes from the table,
// which makes it tall enough for them.
class HistoryCellContainer : public QWidget {
    Q_OBJECT

public:
    explicit HistoryCellContainer(QWidget* parent = nullptr);

    // True when the row shows a given consent.
    bool status() const { return status_; }
    void setStatus(bool status) { status_ = status; }

    QWidget* column(int index) const;
    QWidget* decisionRing() const;
    QLabel* decisionLabel() const;
    QLabel* typeLabel() const;
    QLabel* dateLabel() const;

    // The height the row's labels need at `width`: 12 above the first line,
    // and for more than one line 12 under the last.
    int neededHeight(int width) const;
    // The row's height at `width`: what its labels need, and at least its
    // table's row height (57 points outside a table). The layouts above ask
    // for it, so a row is as tall at a width as it will be once laid out
    // there.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Places the columns and their contents at the row's current size.
    void placeColumns();
    // The widths the row's longest words need in each column, with the
    // insets before them, so that no word is broken inside.
    std::array<int, 3> leastColumnWidths() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool status_ = false;
};

// The table of a service's consent history. Every row is built once, in the
// constructor, in the order of `entries` (no sorting); the number of rows
// never changes afterwards, only the panes' re-texting changes label texts.
//
// Each row shows:
//   - a ring in green (23, 133, 94) and `consentGiven` for an entry whose
//     status is true, in red (221, 46, 68) and `consentNotGiven` otherwise;
//   - the implicit label of the localized settings' general labels for an
//     IMPLICIT entry and the explicit label for every other type (the
//     non-TCF labels for TCF settings); empty when no settings are set;
//   - the entry's time as "dd.MM.yyyy, HH:mm" in UTC, whatever the host's
//     time zone (empty for a time no calendar can show).
// Backgrounds take the theme's background colour, texts the theme's font
// colour and the regular body font; `state` must hold both themes.
//
// Rows are 57 points high, the height their layout is made for, or taller
// when their labels need more at the table's width (long texts, a large
// font): each row asks its table's layout for its height at a width, so the
// table tells the panes above it how tall it is at any width before it is
// laid out there. The pane that embeds the table may change the 57 (setRowHeight)
// and sets the table's border and visibility. The table is as tall as its
// shown rows (and whatever else the pane adds to its column): `showRows`
// hides the rows beyond a count, so that a collapsed history shows its
// first rows whole and nothing of the others. Main thread only.
class HistoryTable : public QFrame {
    Q_OBJECT

public:
    using Entries = std::vector<services::dataFacade::ConsentHistory>;

    static constexpr int defaultRowHeight = 57;

    HistoryTable(const utils::ScreenState& state, Entries entries, std::string consentGiven,
                 std::string consentNotGiven, QWidget* parent = nullptr);

    const Entries& entries() const { return entries_; }
    const std::string& consentGiven() const { return consentGiven_; }
    const std::string& consentNotGiven() const { return consentNotGiven_; }

    // The prebuilt row widgets, one per entry, same order. Each holds one
    // HistoryCellContainer as its only child.
    const std::vector<QWidget*>& cellsList() const { return cellsList_; }

    // The number of entries.
    int numberOfRows() const { return static_cast<int>(entries_.size()); }
    // The prebuilt row at `row`, with zero margins; never a new one. Null
    // for a row outside the table.
    QWidget* cellForRow(int row) const;
    // The container of the row at `row`, or null.
    HistoryCellContainer* containerForRow(int row) const;

    // The least height of a row.
    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height);
    // Measures the rows' words again, tells the layouts that the rows'
    // heights may have changed and places the rows' parts. Call it after
    // re-texting the rows; a resize places the rows again without measuring
    // words.
    void fitRows();

    // Where the parts of a row `width` wide stand. Each column is at least as
    // wide as its longest word needs (in the rows, and in what the embedding
    // pane adds with setLeastColumnWidths, such as column titles), so that
    // words break only between them; the room left goes to the columns that
    // are below their 0.324 / 0.3297 / 0.3463 share. When the needs do not
    // fit side by side, parts move to lines of their own (HistoryRowLayout).
    HistoryRowLayout rowLayout(int width) const;
    const std::array<int, 3>& leastColumnWidths() const { return leastColumnWidths_; }
    void setLeastColumnWidths(const std::array<int, 3>& widths);

    // Shows the first `count` rows and hides the others.
    void showRows(int count);
    int shownRows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void measureWords();
    void placeRows();

    Entries entries_;
    std::string consentGiven_;
    std::string consentNotGiven_;
    std::vector<QWidget*> cellsList_;
    std::array<int, 3> leastColumnWidths_{};
    // What the rows' own words need; fitRows measures it.
    std::array<int, 3> rowsLeastWidths_{};
    int rowHeight_ = defaultRowHeight;
};

// A service card's show-more label as the switch of its history table: a
// left-button press and release both inside the label emit `tapped` with
// this recognizer, whose pane then expands or collapses `table()` (the
// number of `entries()` decides the height). The recognizer watches the
// label (an event filter) and is its child, so it lives as long as the
// label; it consumes the press and release of a tap. Main thread only.
class ToggleHistoryTable : public QObject {
    Q_OBJECT

public:
    ToggleHistoryTable(QLabel* label, HistoryTable* table, HistoryTable::Entries entries);

    QLabel* label() const { return label_; }
    HistoryTable* table() const { return table_; }
    const HistoryTable::Entries& entries() const { return entries_; }

signals:
    void tapped(vardenix::components::ToggleHistoryTable* recognizer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QLabel> label_;
    QPointer<HistoryTable> table_;
    HistoryTable::Entries entries_;
    bool pressed_ = false;
};

}  // namespace vardenix::components
