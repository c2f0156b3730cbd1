#pragma once

// The consent history at the end of an opened service card, the same in the
// GDPR services tab and the TCF vendor cards: a separator line, a heading
// (the history's title and description), the history table under a strip of
// column titles, and - from four entries on - a show-more toggle under it.

#include <QBoxLayout>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstddef>

#include "components/HistoryTable.h"
#include "services/settings/Labels.h"
#include "utils/ScreenValues.h"

namespace vardenix::components {

// Builds its parts at the end of a card's column (`column`, the layout of
// `parent`) as that column's own items, so that they keep the column's
// spacing. The table shows its rows whole, each at least 57 points high,
// under a column-title strip of 40 points (taller when a title wraps). Up to
// three entries it shows them all; from four on it starts collapsed at the
// first three - the rows beyond them hidden - and the toggle expands it to
// all rows and collapses it again. The toggle reads the labels' "show more"
// while collapsed (underlined until the first tap) and "Show less" while
// expanded.
//
// The view belongs to its table and goes with it; the pane keeps pointers
// to the parts it lays out or reads. A tap on the toggle emits the
// recognizer's `tapped`; the pane, which knows what else has to move, calls
// `toggle`. Main thread only.
class HistoryView : public QObject {
    Q_OBJECT

public:
    static constexpr int rowHeight = 57;
    static constexpr int headerHeight = 40;
    static constexpr std::size_t collapsedEntries = 3;
    // The toggle's least height; a taller font or a text of several lines
    // gets the height its lines take.
    static constexpr int toggleHeight = 22;
    static constexpr const char* showLessText = "Show less";

    // The height of a table showing `entries` rows of the least height: 97
    // for one entry collapsed, 154 for two, 211 for any other count.
    static int collapsedHeight(std::size_t entries);
    static int expandedHeight(std::size_t entries);

    HistoryView(const utils::ScreenState& state, HistoryTable::Entries entries,
                const services::settings::Labels& labels, QWidget* parent, QBoxLayout& column);

    // The view of `table`, or null when it has none.
    static HistoryView* of(const HistoryTable* table);

    QWidget* separator() const { return separator_; }
    QWidget* heading() const { return heading_; }
    QLabel* headingTitle() const { return headingTitle_; }
    QLabel* headingText() const { return headingText_; }
    HistoryTable* table() const { return table_; }
    QWidget* tableHeader() const { return tableHeader_; }
    QLabel* columnTitle(std::size_t column) const { return column < 3 ? columnTitles_[column] : nullptr; }
    // Present from four entries on, else null.
    QWidget* toggle() const { return toggle_; }
    QLabel* toggleLabel() const { return toggleLabel_; }
    ToggleHistoryTable* recognizer() const { return recognizer_; }

    bool isExpanded() const;
    // Shows every row or only the first three; the toggle's text follows,
    // and the layouts up to the window take the new height at once.
    void setExpanded(bool expanded);
    // A person's tap on the toggle: expands a collapsed table, collapses an
    // expanded one.
    void toggleExpanded();

    // Re-texts the heading, the column titles, the rows and the toggle from
    // `labels` after a language change. Each row keeps the entry it was built
    // for; rows grow when their new texts need it.
    void retext(const services::settings::Labels& labels);

private:
    void setToggleText();

    services::settings::Labels labels_;
    QPointer<QWidget> separator_;
    QPointer<QWidget> heading_;
    QPointer<QLabel> headingTitle_;
    QPointer<QLabel> headingText_;
    QPointer<HistoryTable> table_;
    QPointer<QWidget> tableHeader_;
    std::array<QPointer<QLabel>, 3> columnTitles_;
    QPointer<QWidget> toggle_;
    QPointer<QLabel> toggleLabel_;
    QPointer<ToggleHistoryTable> recognizer_;
};

}  // namespace vardenix::components
