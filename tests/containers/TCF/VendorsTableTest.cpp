// The vendors table: its two sections as a data source, rows built when
// reached and the cards they keep, the header collapse at its boundaries,
// and rows that follow their cards' height (expanding a vendor, lengthening
// a history, a rebuild).

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <numbers>

#include "TCFCardsFixture.h"
#include "components/HistoryTable.h"
#include "containers/TCF/SecondLayerCard.h"
#include "containers/TCF/VendorsTableView.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ViewStyling.h"

namespace vardenix::tcfcardstest {
namespace {

using components::TopConstraint;
using containers::SecondLayerCard;
using containers::VendorCard;
using containers::VendorsTableView;
using services::dataFacade::CONSENT_TYPE;

std::vector<services::tcf::interfaces::TCFVendor> vendors(int count)
{
    std::vector<services::tcf::interfaces::TCFVendor> made;
    for (int i = 1; i <= count; ++i) {
        services::tcf::interfaces::TCFVendor vendor;
        vendor.id = i;
        vendor.name = "Vendor " + std::to_string(i);
        vendor.purposes = names({"Store and/or access information on a device", "Measure content performance"});
        vendor.showConsentToggle = true;
        vendor.policyUrl = "https://vendor" + std::to_string(i) + ".example/privacy";
        made.push_back(std::move(vendor));
    }
    return made;
}

// One category holding `count` services.
std::vector<services::settings::Category> serviceCategories(int count, int historyEntries = 0)
{
    services::settings::Category category;
    category.slug = "marketing";
    category.label = "Marketing";
    for (int i = 0; i < count; ++i) {
        services::settings::Service service;
        service.id = "s" + std::to_string(i);
        service.name = "Service " + std::to_string(i);
        for (int e = 0; e < historyEntries; ++e) {
            service.consent.history.push_back(screentest::historyEntry(true, CONSENT_TYPE::EXPLICIT, 1.7e9 + e));
        }
        category.services.push_back(std::move(service));
    }
    return {category};
}

struct TableWorld {
    CardsWorld world;
    QWidget header;
    std::shared_ptr<TopConstraint> top = std::make_shared<TopConstraint>();
    VendorsTableView* table = nullptr;
    std::unique_ptr<Stage> stage;

    TableWorld(int vendorCount, int serviceCount, int historyEntries = 0)
    {
        world.toggledServices.assign(static_cast<std::size_t>(serviceCount), false);
        world.expandedServicesInfo.resize(static_cast<std::size_t>(serviceCount));
        build(vendorCount, serviceCount, historyEntries);
    }
    void build(int vendorCount, int serviceCount, int historyEntries)
    {
        stage.reset();
        world.cards = std::make_unique<TCFSecondLayerCards>(
            containers::TCFCardsEnvironment{&world.state, &world.global, &world.toggledServices,
                                            &world.expandedServicesInfo, [this] { ++world.viewTaps; }});
        // The table reads its rows from the working copy.
        world.global.tcfData.emplace();
        world.global.tcfData->vendors = vendors(vendorCount);
        world.global.categories = serviceCategories(serviceCount, historyEntries);
        table = new VendorsTableView("IAB vendors", "Other vendors", *world.cards, world.state, &header, top);
        stage = std::make_unique<Stage>(table);
        table->setFixedHeight(700);
        Stage::settle();
    }
};

TEST(VendorsTable, AnswersItsTwoSectionsAsADataSource)
{
    struct Case {
        int vendors;
        int services;
    };
    for (const Case c : {Case{3, 2}, Case{0, 2}, Case{3, 0}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.vendors) + " vendors, " + std::to_string(c.services) + " services");
        TableWorld tw(c.vendors, c.services);
        VendorsTableView& table = *tw.table;
        EXPECT_EQ(table.numberOfSections(), 2);
        EXPECT_EQ(table.numberOfRowsInSection(0), c.vendors);
        EXPECT_EQ(table.numberOfRowsInSection(1), c.services);
        EXPECT_EQ(table.numberOfRowsInSection(2), 0);
        EXPECT_EQ(table.titleForHeaderInSection(0), "IAB vendors");
        EXPECT_EQ(table.titleForHeaderInSection(1), "Other vendors");
        EXPECT_EQ(table.titleForHeaderInSection(7), "Other vendors");
        // Empty sections keep their titles.
        EXPECT_TRUE(table.headerLabel(0)->isVisible());
        EXPECT_TRUE(table.headerLabel(1)->isVisible());
        EXPECT_EQ(table.cellForRow(0, c.vendors), nullptr);
        EXPECT_EQ(table.cellForRow(1, -1), nullptr);
        EXPECT_EQ(table.builtRowCount(), c.vendors + c.services);
    }
}

TEST(VendorsTable, RowsAreBuiltWhenReachedAndKeptWithTheirState)
{
    TableWorld tw(300, 3);
    VendorsTableView& table = *tw.table;
    const int builtAtFirst = table.builtRowCount();
    EXPECT_GT(builtAtFirst, 0);
    EXPECT_LT(builtAtFirst, 40);
    EXPECT_FALSE(table.isRowBuilt(0, 299));
    EXPECT_FALSE(table.isRowBuilt(1, 0));

    // Each row's card comes from the builder given the row's position.
    auto* first = qobject_cast<SecondLayerCard*>(table.cardForRow(0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->titleLabel()->text(), QStringLiteral("Vendor 1"));
    EXPECT_EQ(first->consentSwitch()->switchId(), "1");
    QWidget* firstCell = table.cellForRow(0, 0);
    // A card scrolled past carries no details until it is opened.
    EXPECT_FALSE(first->isDetailBuilt());
    tap(first->titleLabel());
    ASSERT_TRUE(first->isExpanded());
    EXPECT_TRUE(first->isDetailBuilt());
    auto* second = qobject_cast<SecondLayerCard*>(table.cardForRow(0, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->isDetailBuilt());

    table.scrollToRow(1, 2);
    Stage::settle();
    ASSERT_TRUE(table.isRowBuilt(1, 2));
    auto* service = qobject_cast<VendorCard*>(table.cardForRow(1, 2));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->tag(), 2);
    EXPECT_EQ(service->nameLabel()->text(), QStringLiteral("Service 2"));
    EXPECT_LT(table.builtRowCount(), 80);

    table.verticalScrollBar()->setValue(0);
    Stage::settle();
    EXPECT_EQ(table.cellForRow(0, 0), firstCell);
    EXPECT_EQ(table.cardForRow(0, 0), first);
    EXPECT_TRUE(first->isExpanded());
    EXPECT_EQ(table.cellForRow(0, 150), table.cellForRow(0, 150));

    // Rows stand one under the other at their measured heights, the list's gap apart.
    EXPECT_EQ(table.rowTop(0, 1), table.rowTop(0, 0) + table.rowHeight(0, 0) + VendorsTableView::rowGap);
    EXPECT_EQ(table.rowHeight(0, 0), firstCell->height());
}

// A press that began on a vendor's switch ends on that vendor, however far
// the table scrolled in between: no card is handed on while it is held.
TEST(VendorsTable, APressScrolledFarAwayEndsOnTheVendorItBeganOn)
{
    TableWorld tw(300, 0);
    VendorsTableView& table = *tw.table;
    auto* card = qobject_cast<SecondLayerCard*>(table.cardForRow(0, 0));
    ASSERT_NE(card, nullptr);
    components::CustomSwitch* pressed = card->consentSwitch();
    const QPoint middle = pressed->rect().center();
    QTest::mousePress(pressed, Qt::LeftButton, {}, middle);
    // Held by the press alone, not by the focus it took.
    pressed->clearFocus();
    QScrollBar* bar = table.verticalScrollBar();
    for (int value = 0; value < bar->maximum(); value += table.viewport()->height()) {
        bar->setValue(value);
        Stage::settle();
    }
    EXPECT_EQ(table.cardForRow(0, 0), card);
    EXPECT_EQ(pressed->switchId(), "1");
    // The finger is far from the switch by now: whatever the release does,
    // it does to vendor 1.
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, middle);
    for (const auto& flip : tw.world.flips) EXPECT_EQ(flip.source->switchId(), "1");
    // Released, the scroll's next step hands it on.
    bar->setValue(bar->maximum());
    Stage::settle();
    EXPECT_FALSE(table.isRowBuilt(0, 0));
}

// The table holds only ids: a row built after the working copy lost its
// vendor or service (a language change dropped it) is built empty, and its
// neighbours still show their own items.
TEST(VendorsTable, ARowWhoseItemTheWorkingCopyDroppedIsBuiltEmpty)
{
    TableWorld tw(300, 3);
    VendorsTableView& table = *tw.table;
    ASSERT_FALSE(table.isRowBuilt(0, 250));
    ASSERT_FALSE(table.isRowBuilt(1, 1));
    auto& vendors = tw.world.global.tcfData->vendors;
    vendors.erase(vendors.begin() + 250);  // vendor 251, row 250
    auto& services = tw.world.global.categories->front().services;
    services.erase(services.begin() + 1);  // s1, row 1

    struct Case {
        int section;
        int row;
        bool shown;
        const char* switchId;
    };
    for (const Case c :
         {Case{0, 250, false, ""}, Case{0, 251, true, "252"}, Case{1, 1, false, ""}, Case{1, 2, true, "s2"}}) {
        SCOPED_TRACE(std::to_string(c.section) + "/" + std::to_string(c.row));
        ASSERT_NE(table.cellForRow(c.section, c.row), nullptr);
        QWidget* card = table.cardForRow(c.section, c.row);
        ASSERT_NE(card, nullptr);
        if (c.section == 0) {
            auto* vendor = qobject_cast<SecondLayerCard*>(card);
            ASSERT_EQ(vendor != nullptr, c.shown);
            if (vendor) {
                EXPECT_EQ(vendor->consentSwitch()->switchId(), c.switchId);
            }
        } else {
            EXPECT_EQ(qobject_cast<VendorCard*>(card) != nullptr, c.shown);
        }
    }
    table.remeasure();
    Stage::settle();
    EXPECT_EQ(table.rowHeight(0, 250), 0);
}

TEST(VendorsTable, HeaderCollapseAtItsBoundaries)
{
    // H = 100, C = 100 before each step; the new height is C - y.
    struct Case {
        const char* name;
        double offset;
        double alpha;
        double top;
        double constant;
        int offsetAfter;
    };
    const Case cases[] = {
        {"new height 0 closes", 100, 0.0, -100, 0, 100},
        {"new height exactly H stays partly open at alpha 1", 0, 1.0, 20, 100, 0},
        {"half way", 50, 0.5, -30, 50, 0},
        {"beyond H opens fully", -10, 1.0, 20, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableWorld tw(40, 0);
        tw.world.state.setHeaderOriginalHeight(100);
        tw.world.state.setHeaderHeightConstraintConstant(100);
        tw.top->setConstant(20);
        tw.table->scrollContentTo(c.offset);
        EXPECT_DOUBLE_EQ(utils::alpha(tw.header), c.alpha);
        EXPECT_DOUBLE_EQ(tw.top->constant(), c.top);
        EXPECT_DOUBLE_EQ(tw.world.state.headerHeightConstraintConstant(), c.constant);
        EXPECT_EQ(tw.table->verticalScrollBar()->value(), std::max(c.offsetAfter, 0));
    }

    TableWorld tw(40, 0);
    tw.world.state.setHeaderOriginalHeight(100);
    tw.world.state.setHeaderHeightConstraintConstant(100);
    tw.table->scrollContentTo(50);
    tw.table->endDragging();
    EXPECT_DOUBLE_EQ(utils::alpha(tw.header), 0.0);
    EXPECT_DOUBLE_EQ(tw.top->constant(), -100);

    // Before the header is measured nothing collapses.
    TableWorld unmeasured(40, 0);
    unmeasured.top->setConstant(20);
    unmeasured.table->scrollContentTo(300);
    unmeasured.table->endDragging();
    EXPECT_DOUBLE_EQ(utils::alpha(unmeasured.header), 1.0);
    EXPECT_DOUBLE_EQ(unmeasured.top->constant(), 20);
    EXPECT_EQ(unmeasured.table->verticalScrollBar()->value(), 300);
}

TEST(VendorsTable, RowsFollowExpandingCardsAndHistories)
{
    TableWorld tw(2, 2, 5);
    VendorsTableView& table = *tw.table;
    auto* vendor = qobject_cast<SecondLayerCard*>(table.cardForRow(0, 0));
    auto* service = qobject_cast<VendorCard*>(table.cardForRow(1, 0));
    ASSERT_NE(vendor, nullptr);
    ASSERT_NE(service, nullptr);

    const int vendorClosed = table.rowHeight(0, 0);
    tap(vendor->titleLabel());
    EXPECT_GT(table.rowHeight(0, 0), vendorClosed + 40);
    EXPECT_EQ(table.rowHeight(0, 0), table.cellForRow(0, 0)->height());
    EXPECT_EQ(table.rowTop(0, 1), table.rowTop(0, 0) + table.rowHeight(0, 0) + VendorsTableView::rowGap);

    tap(service->nameLabel());
    ASSERT_TRUE(service->isExpanded());
    EXPECT_EQ(tw.world.toggledServices, (std::vector<bool>{true, false}));
    const int serviceOpen = table.rowHeight(1, 0);
    EXPECT_EQ(serviceOpen, service->height());

    // The longer history makes the row taller by two whole rows: nothing clipped.
    const int collapsedHistory = service->historyTable()->height();
    tap(service->showMoreLabel());
    const auto& cells = service->historyTable()->cellsList();
    ASSERT_EQ(cells.size(), 5U);
    const int twoRows = cells[3]->height() + cells[4]->height();
    EXPECT_GE(twoRows, 2 * components::HistoryTable::defaultRowHeight);
    ASSERT_EQ(service->historyTable()->height(), collapsedHistory + twoRows);
    EXPECT_EQ(table.rowHeight(1, 0), serviceOpen + twoRows);
    EXPECT_EQ(table.rowHeight(1, 0), service->height());
    EXPECT_EQ(table.rowTop(1, 1), table.rowTop(1, 0) + table.rowHeight(1, 0) + VendorsTableView::rowGap);
    EXPECT_EQ(table.contentHeight(), table.widget()->height());
}

TEST(VendorsTable, ExpansionAfterARebuildStartsFromWhatTheCardShows)
{
    TableWorld tw(1, 2);
    auto* service = qobject_cast<VendorCard*>(tw.table->cardForRow(1, 1));
    ASSERT_NE(service, nullptr);
    tap(service->arrow());
    ASSERT_EQ(tw.world.toggledServices, (std::vector<bool>{false, true}));

    // A new pane (a language change, a layer change) builds the table again.
    tw.build(1, 2, 0);
    auto* rebuilt = qobject_cast<VendorCard*>(tw.table->cardForRow(1, 1));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_FALSE(rebuilt->isExpanded());
    EXPECT_EQ(rebuilt->arrow()->rotation(), 0.0);

    tap(rebuilt->nameLabel());
    EXPECT_TRUE(rebuilt->isExpanded());
    EXPECT_DOUBLE_EQ(rebuilt->arrow()->rotation(), std::numbers::pi);
    EXPECT_EQ(tw.world.toggledServices, (std::vector<bool>{false, true}));
    EXPECT_EQ(tw.table->rowHeight(1, 1), rebuilt->height());
}

// Every built row stands in the content where the table counts it, in
// whatever page holds it: after rows far apart are built, after a card above
// them opens, and after a scroll from the top to the bottom; and what shows
// at a point of the screen is the card of the row counted there.
TEST(VendorsTable, EveryBuiltRowStandsWhereItIsCounted)
{
    TableWorld tw(100, 3);
    VendorsTableView& table = *tw.table;
    QWidget* content = table.widget();
    const auto rowsStandWhereCounted = [&] {
        for (int section = 0; section < 2; ++section) {
            for (int row = 0; row < table.numberOfRowsInSection(section); ++row) {
                // Asks without building or holding: rows scrolled past hand
                // their cards on.
                QWidget* cell = table.cardForRow(section, row);
                if (!cell) continue;
                SCOPED_TRACE(std::to_string(section) + "/" + std::to_string(row));
                EXPECT_TRUE(cell->isVisible());
                EXPECT_EQ(cell->mapTo(content, QPoint(0, 0)),
                          QPoint(VendorsTableView::sideRoom, table.rowTop(section, row)));
                EXPECT_EQ(cell->height(), table.rowHeight(section, row));
                EXPECT_EQ(cell->width(), content->width() - 2 * VendorsTableView::sideRoom);
                // A list's gap under the row before it.
                if (row > 0) {
                    EXPECT_EQ(
                        table.rowTop(section, row),
                        table.rowTop(section, row - 1) + table.rowHeight(section, row - 1) + VendorsTableView::rowGap);
                }
            }
        }
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"rows far apart built", [&] { table.cellForRow(0, 70), table.cellForRow(0, 33), table.cellForRow(1, 2); }},
        {"a card above them opened",
         [&] {
             const int below = table.rowTop(0, 70);
             tap(qobject_cast<SecondLayerCard*>(table.cardForRow(0, 0))->titleLabel());
             EXPECT_GT(table.rowTop(0, 70), below + 40);
         }},
        {"scrolled to the bottom",
         [&] {
             QScrollBar* bar = table.verticalScrollBar();
             for (int value = 0; value < bar->maximum(); value += table.viewport()->height()) {
                 bar->setValue(value);
                 Stage::settle();
             }
             bar->setValue(bar->maximum());
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        Stage::settle();
        rowsStandWhereCounted();
    }
    // The rows handed out and the open card keep their cards; the rest of
    // the hundred gave theirs on to the rows in reach.
    for (const auto& [section, row] : {std::pair{0, 70}, {0, 33}, {1, 2}, {0, 0}}) {
        EXPECT_TRUE(table.isRowBuilt(section, row)) << section << "/" << row;
    }
    EXPECT_LT(table.builtRowCount(), 40);
    EXPECT_LT(table.cardsMade(), 40);

    // What a person sees at the middle of the screen at the bottom: the
    // card of the row counted there.
    const QPoint middle(table.viewport()->width() / 2, table.viewport()->height() / 2);
    const int y = table.verticalScrollBar()->value() + middle.y();
    QWidget* under = table.viewport()->childAt(middle);
    ASSERT_NE(under, nullptr);
    bool found = false;
    for (int section = 0; section < 2; ++section) {
        for (int row = 0; row < table.numberOfRowsInSection(section); ++row) {
            if (y < table.rowTop(section, row) || y >= table.rowTop(section, row) + table.rowHeight(section, row))
                continue;
            found = true;
            QWidget* card = table.cardForRow(section, row);
            EXPECT_TRUE(under == card || card->isAncestorOf(under)) << section << "/" << row;
        }
    }
    EXPECT_TRUE(found);
}

TEST(VendorsTable, FooterStandsUnderTheLastRow)
{
    TableWorld tw(2, 1);
    auto* footer = new QLabel(QStringLiteral("Controller ID"));
    footer->setFixedHeight(50);
    tw.table->setTableFooterView(footer);
    Stage::settle();
    EXPECT_EQ(footer->parentWidget(), tw.table->widget());
    EXPECT_EQ(footer->y(), tw.table->rowTop(1, 0) + tw.table->rowHeight(1, 0));
    EXPECT_EQ(tw.table->contentHeight(), footer->y() + 50);
    QPointer<QWidget> old(footer);
    tw.table->setTableFooterView(nullptr);
    EXPECT_TRUE(old.isNull());
}

TEST(VendorsTableGallery, OneVendorExpanded)
{
    TableWorld tw(6, 2, 4);
    utils::setBackgroundColor(*tw.table->viewport(), tw.world.state.theme().brandQuaternaryColor);
    tw.table->setFixedHeight(812);
    Stage::settle();
    auto* vendor = qobject_cast<SecondLayerCard*>(tw.table->cardForRow(0, 1));
    ASSERT_NE(vendor, nullptr);
    tap(vendor->titleLabel());
    screentest::saveToGallery(tw.stage->window, "tcf-vendors-table");
}

}  // namespace
}  // namespace vardenix::tcfcardstest
