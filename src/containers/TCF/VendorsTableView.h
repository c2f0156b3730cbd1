#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/Card.h"
#include "components/CustomScrollView.h"

class QLabel;

namespace vardenix::models {
struct VendorProps;
}
namespace vardenix::utils {
class ScreenState;
}

namespace vardenix::containers {

class SecondLayerCard;
class TCFSecondLayerCards;
class VendorsTableContent;

// The vendors tab's list: two titled sections, the IAB vendors (section 0)
// and then the publisher's own services (section 1), one card per row.
//
// Rows are made lazily: a row's card is built (by the pane's
// TCFSecondLayerCards: getIABCardView with the row's position in section 0,
// getVendorsCardView with its position in section 1) when it comes within
// reach of the visible area, or when `cellForRow` asks for it. A row not
// built yet counts `estimatedRowHeight`; a built row counts its card's
// height for the table's width, measured again after every `remeasure` and
// whenever the card's layout changes (a detail view or a history table
// opening), so a card that grows is never clipped.
//
// A vendor's card (section 0) that leaves reach by more than `overscan` is
// handed to the next vendor row that comes into reach, which shows its own
// vendor on it (TCFSecondLayerCards::reuseIABCardView), so scrolling a
// thousand vendors makes a screenful of cards, not a thousand. A card is
// kept by its row while it is open, while it holds the keyboard focus, while
// a mouse button is held, and for good once `cellForRow` has handed it out. What a vendor card shows
// besides being open lives in the working copy, where its switches write,
// so a row that gets a card again shows what it showed. The row keeps its
// measured height meanwhile. A service's card (section 1) is kept by its
// row from when it is built.
//
// Scrolling collapses and fades the header by the rule of
// components::HeaderCollapse, as every scrolling pane does.
//
// The table registers itself with `cards` as the table its expand actions
// re-measure; `cards` must outlive the table (the pane deletes its views
// before the cards object). Main thread only.
class VendorsTableView : public components::CustomScrollView {
    Q_OBJECT

public:
    static constexpr int estimatedRowHeight = 90;
    // Between two rows of a section: the gap between the cards of a list.
    static constexpr int rowGap = components::Card::listGap;
    // Rows, titles and the footer stand this far in from either side of the
    // table, clear of its edges. The rows' cards draw no drop shadow (their
    // outline and the gap between them show their bounds): a shadow around
    // every card that scrolls by costs more than the rest of the card.
    static constexpr int sideRoom = 5;
    // Rows within this many points beyond the visible area are built ahead;
    // a vendor row's card further away than twice this is handed on.
    static constexpr int overscan = 300;

    // A non-IAB row: a service under the category it is listed in (a
    // service listed under two categories gives two rows).
    struct ServiceRow {
        std::string categorySlug;
        std::string serviceId;
        bool operator==(const ServiceRow&) const = default;
    };
    // What the rows show, by id: the vendors in the order of their ids, then
    // the services category by category.
    struct Sections {
        std::vector<std::int32_t> vendorIds;
        std::vector<ServiceRow> services;
    };

    // The rows are those of the working copy `cards` reads
    // (TCFCardsEnvironment::global) when the table is made: its TCF vendors
    // and its categories' services. The table keeps only their ids; a row
    // reads its vendor or service from the working copy when it is built, so
    // it shows every change made before it exists. A row whose item the
    // working copy no longer holds is built empty.
    VendorsTableView(std::string vendorTitle, std::string serviceTitle, TCFSecondLayerCards& cards,
                     utils::ScreenState& state, QWidget* headerContainer,
                     std::shared_ptr<components::TopConstraint> topConstraint, QWidget* parent = nullptr);
    ~VendorsTableView() override;

    const Sections& sections() const { return sections_; }
    // Always 2.
    int numberOfSections() const { return 2; }
    // Rows of section 0 (vendors) or 1 (services); 0 for any other section.
    int numberOfRowsInSection(int section) const;
    // The vendors' title for section 0, the services' title for any other.
    const std::string& titleForHeaderInSection(int section) const;
    QLabel* headerLabel(int section) const;

    // The row's cell (its card itself), built now if it is not yet; the
    // row keeps it while the table lives, so it is the same widget on every
    // call. Null for a row outside the table.
    QWidget* cellForRow(int section, int row);
    // The row's card (a SecondLayerCard in section 0, a VendorCard in
    // section 1) when the row has one now, else null; builds nothing.
    QWidget* cardForRow(int section, int row) const;
    bool isRowBuilt(int section, int row) const;
    // Rows that have a card now.
    int builtRowCount() const;
    // Vendor cards made so far, those handed from row to row counted once.
    int cardsMade() const { return cardsMade_; }
    // The width of every row (and title and footer): the table's less its
    // side room.
    int rowWidth() const;
    // The row's top in the content and its height as the table counts them;
    // consecutive rows of a section stand `rowGap` apart.
    int rowTop(int section, int row) const;
    int rowHeight(int section, int row) const;
    // Scrolls so that the row is at the top, as a person's scroll would
    // (the header collapses by the usual rule once it is measured).
    void scrollToRow(int section, int row);

    // The view under the last row (the controller-id row); the table takes it
    // over and deletes an earlier one. Null removes it.
    void setTableFooterView(QWidget* footer);
    QWidget* tableFooterView() const { return footer_; }

    // Measures every built row again and lays the rows out (the form of
    // "begin updates, end updates").
    void remeasure();

    int contentHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class VendorsTableContent;
    struct Row {
        QWidget* cell = nullptr;
        QWidget* card = nullptr;
        int height = estimatedRowHeight;
        int top = 0;
        // The card's height must be measured again before the next layout.
        bool dirty = false;
        // Handed out by cellForRow: the row keeps its card.
        bool held = false;
        // Where the cell was last placed (moving cells that stay where they
        // are costs a scroll step more than building its rows).
        QRect placed;
    };

    Row* rowAt(int section, int row);
    const Row* rowAt(int section, int row) const;
    void build(int section, int row);
    // A vendor card for the row's `item`: a spare card of its shape showing
    // it, else a new one.
    QWidget* vendorCard(const models::VendorProps& item, int row);
    // The vendor row's card when it may be handed on now (held or not), else null.
    SecondLayerCard* lendableCard(const Row& row) const;
    // Vendor rows entirely outside [top, bottom] hand their cards to the spares.
    void letGoOutside(int top, int bottom);
    void markAllDirty();
    void layoutRows();
    void buildVisibleRows();
    // One layout after the events at hand, however many cells asked for it.
    void scheduleLayout();

    Sections sections_;
    std::string vendorTitle_;
    std::string serviceTitle_;
    TCFSecondLayerCards& cards_;
    utils::ScreenState& state_;
    VendorsTableContent* content_ = nullptr;
    QLabel* headerLabels_[2] = {nullptr, nullptr};
    std::vector<Row> vendorRows_;
    std::vector<Row> serviceRows_;
    // The vendor rows that have a card they may hand on.
    std::vector<int> lendingRows_;
    // Vendor cards no row has, by the switches they show
    // (SecondLayerCard::switches); shown until a pass of buildVisibleRows
    // ends without them.
    std::vector<SecondLayerCard*> spareCards_[4];
    int cardsMade_ = 0;
    QPointer<QWidget> footer_;
    bool laying_ = false;
    bool layoutAgain_ = false;
    bool layoutScheduled_ = false;
    // The row of each built cell.
    std::unordered_map<const QObject*, Row*> rowOfCell_;
    int width_ = -1;
};

}  // namespace vardenix::containers
