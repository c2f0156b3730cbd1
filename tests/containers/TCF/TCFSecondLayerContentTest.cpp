/*
 * Drives the TCF second layer, a pane with a purposes tab and a vendors tab, inside a test screen
 * and checks what it shows and what it writes. The harness owns the controller, whose
 * TCFGlobalState is the working copy: a pane is built from it, its switches write back to it, and
 * the tests read the result there. Edits meant to shape a pane therefore come before that pane is
 * built, and a layer or language change replaces the pane, so pointers into the old one must not
 * be used afterwards. Rows of the vendors table are built lazily, so tests that need a vendors-tab
 * switch first build its row or scroll to it. The later tests swap panes, change the language,
 * save, and scroll the full vendor list to check that cards passed between rows show the right
 * vendor.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/Accessibility.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/Select.h"
#include "containers/BottomBar.h"
#include "containers/Content.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/SecondLayerCard.h"
#include "containers/TCF/TCFFirstLayerContent.h"
#include "containers/TCF/TCFPaneSupport.h"
#include "containers/TCF/TCFSecondLayerCards.h"
#include "containers/TCF/TCFSecondLayerContent.h"
#include "containers/TCF/VendorsTableView.h"
#include "models/TCFGlobalState.h"
#include "services/iabtcf/core/model/gvl/Declarations.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ScreenValues.h"

namespace vardenix::containers {
namespace {

using components::CustomSwitch;
using components::SwitchKind;
using controllers::Layer;
using screentest::ScreenHarness;
using screentest::widgetsOf;
using services::settings::Category;
using services::tcf::interfaces::TCFData;

// One entry of the purposes tab's column: a section title ("title 1") or a
// card ("iab 0 Purpose one", "header 1 Feature two", "category 2 Label").
std::string describe(QWidget& widget)
{
    // The casts double as the type test: qobject_cast gives null for a widget of another class,
    // and control falls through to the next kind.
    if (auto* card = qobject_cast<SecondLayerCard*>(&widget)) {
        const char* kind = card->kind() == SecondLayerCard::Kind::IAB ? "iab " : "header ";
        return kind + std::to_string(card->tag()) + " " + card->titleLabel()->text().toStdString();
    }
    if (auto* card = qobject_cast<CategoryCard*>(&widget)) {
        return "category " + std::to_string(card->tag()) + " " + card->titleLabel()->text().toStdString();
    }
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        return "title " + std::to_string(tcfpane::tag(*label)) + " " + label->text().toStdString();
    }
    // No expected list contains this word, so a widget of an unforeseen class in the column makes
    // a comparison fail instead of passing unnoticed.
    return "other";
}

// Describes the widgets in the order widgetsOf() returns them, so comparing the result with an
// expected list checks order, tags and texts in one go and shows the whole column when it fails.
std::vector<std::string> column(TCFSecondLayerContent& pane)
{
    std::vector<std::string> entries;
    for (QWidget* widget : widgetsOf(*pane.purposesStackView())) entries.push_back(describe(*widget));
    return entries;
}

// The sample TCF screen with its language picker on.
models::ViewData tcfWithPicker()
{
    // A copy by value, changed before the harness gets it. Without the selector the header would
    // have no language button to open, which IABSwitchesSetTheirOwnFlag needs.
    models::ViewData data = screentest::tcfViewData();
    data.tcfUI->language.isSelectorEnabled = true;
    data.tcfUI->language.available = {"en", "de"};
    return data;
}

// GoogleTest makes a new fixture object for each test, so edits to the working copy never reach
// the next test. A test may change working() freely before it opens or constructs a pane.
class TCFSecondLayerContentTest : public ::testing::Test {
protected:
    TCFSecondLayerContentTest() : screen(tcfWithPicker()) {}

    controllers::MainViewController& controller() { return screen.controller(); }
    // Hands out the controller's own state by reference, not a snapshot: writes shape panes built
    // later, and reads after a click see what the click wrote.
    models::TCFGlobalState& working() { return controller().tcfGlobalState(); }
    // Shows the screen, switches the layer and lets events run before the pane is fetched, since
    // the switch puts a new pane in place. Pass one of the second layers, as the pane pointer is
    // dereferenced unchecked. The reference dies with the next layer or language change.
    TCFSecondLayerContent& open(Layer layer)
    {
        screen.show();
        controller().setCurrentLayer(layer);
        ScreenHarness::settle();
        return *controller().content()->tcfSecondLayerPane();
    }
    // Builds every row of the vendors table.
    static void buildAllRows(VendorsTableView& table)
    {
        // Section 0 holds the IAB vendors and section 1 the services outside the IAB list.
        // cellForRow() builds a missing row as a side effect, which is all that is wanted here, so
        // its result is dropped.
        for (int section = 0; section < 2; ++section) {
            for (int row = 0; row < table.numberOfRowsInSection(section); ++row) table.cellForRow(section, row);
        }
    }

    ScreenHarness screen;
};

TEST_F(TCFSecondLayerContentTest, OpensOnTheTabOfTheLayer)
{
    // One row per second layer: the tab it must open on, that tab's index in the bar, and whether
    // the purposes view is the visible one of the two.
    struct Case {
        Layer layer;
        TCFTab tab;
        int index;
        bool purposesShown;
    };
    // Both cases run on the same screen, so the second pass also covers going straight from one
    // second layer to the other. The vendors pane is the one left when the loop ends.
    for (const Case& c : {Case{Layer::SECOND_PURPOSE, TCFTab::PURPOSES, 0, true},
                          Case{Layer::SECOND_VENDORLIST, TCFTab::VENDORS, 1, false}}) {
        SCOPED_TRACE(static_cast<int>(c.layer));
        TCFSecondLayerContent& pane = open(c.layer);
        EXPECT_EQ(pane.currentTab(), c.tab);
        EXPECT_EQ(pane.segmentedControl()->currentIndex(), c.index);
        EXPECT_EQ(pane.purposesScrollView()->isVisible(), c.purposesShown);
        EXPECT_EQ(pane.vendorContainer()->isVisible(), !c.purposesShown);
        // 375 points wide, 16 points of margin on either side: one segment
        // is (375 - 32) / 2 wide.
        const double offset = c.index * (375 - 32) * 0.5;
        // For index 1 the offset is 343 * 0.5 = 171.5. The stored constant can hold the half,
        // while widget geometry is in whole pixels, hence the wider tolerance of 1 for the
        // position and width below.
        EXPECT_NEAR(pane.segmentedUnderlineLeftConstant(), offset, 0.5);
        EXPECT_NEAR(pane.segmentedUnderline()->x() - pane.segmentedControl()->x(), offset, 1.0);
        EXPECT_NEAR(pane.segmentedUnderline()->width(), (375 - 32) * 0.5, 1.0);
        // 20 for the tabs (a line of their font when taller), 7 to the line, 2 of it.
        EXPECT_EQ(pane.segmentedControlContainer()->height(),
                  std::max(20, pane.segmentedControl()->fontMetrics().height()) + 9);
        // The tab bar sits 20 points below the header.
        EXPECT_EQ(pane.segmentedControlContainer()->y(),
                  controller().header()->container()->geometry().bottom() + 1 + 20);
        // The tabs start right under the strip and end at the bottom bar.
        EXPECT_EQ(pane.scrollViewContainer()->y(), pane.segmentedControlContainer()->geometry().bottom() + 1);
        // QRect::bottom() is y + height - 1, so the next free line is one further: a widget at y 0
        // with height 20 has bottom 19 and its neighbour starts at 20. The header and strip checks
        // above add 1 for the same reason.
        EXPECT_EQ(pane.scrollViewContainer()->geometry().bottom() + 1, controller().bottomBar()->container()->y());
    }
    const models::ViewData data = screentest::tcfViewData();
    const auto& tabs = data.tcfUI->secondLayer.tabs;
    // Fetched again because the loop's references ended with it, and the pane of its first pass
    // has been replaced. The texts are compared with a newly made sample, not with what the pane
    // itself reports.
    TCFSecondLayerContent& pane = *controller().content()->tcfSecondLayerPane();
    EXPECT_EQ(pane.segmentedControl()->tabText(0).toStdString(), tabs.purposes.label);
    EXPECT_EQ(pane.segmentedControl()->tabText(1).toStdString(), tabs.vendors.label);
    screentest::saveToGallery(*controller().view(), QStringLiteral("tcf-second-layer-vendors"));
}

TEST_F(TCFSecondLayerContentTest, ChoosingATabOnlyShowsItAndSlidesTheUnderline)
{
    TCFSecondLayerContent& pane = open(Layer::SECOND_PURPOSE);
    QTabBar& tabs = *pane.segmentedControl();
    // Entry 0 of the column is the title of the first section, so the first card stands at index
    // 1. The tests further down rely on the same position.
    auto* firstCard = qobject_cast<SecondLayerCard*>(widgetsOf(*pane.purposesStackView()).at(1));
    ASSERT_NE(firstCard, nullptr);
    // The open card serves as a marker: a rebuilt column would start with its cards collapsed,
    // which the last expectation would catch.
    pane.cards().handleClickExpand(firstCard);
    ASSERT_TRUE(firstCard->isExpanded());
    // A QPointer turns null when its widget is destroyed, so a column that was deleted and made
    // again cannot be mistaken for the old one, even if the new one got the same address.
    const QPointer<QWidget> stack = pane.purposesStackView();

    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_FALSE(pane.purposesScrollView()->isVisible());
    EXPECT_TRUE(pane.vendorContainer()->isVisible());
    // Measured from the bar itself, so the check holds for whatever width the screen gives it.
    // With two tabs, half the width is both the length of one segment and the left edge of the
    // second.
    const double segment = tabs.width() * 0.5;
    // The target is exact as soon as the click returns. The widget only gets there as the
    // animation runs, so its position is polled for up to two seconds instead of being compared
    // once.
    EXPECT_DOUBLE_EQ(pane.segmentedUnderlineLeftConstant(), segment);
    // The underline slides there in 0.3 s.
    QTRY_COMPARE_WITH_TIMEOUT(pane.segmentedUnderline()->x() - tabs.x(), static_cast<int>(segment), 2000);

    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(0).center());
    EXPECT_TRUE(pane.purposesScrollView()->isVisible());
    EXPECT_FALSE(pane.vendorContainer()->isVisible());
    // Going back is checked the same way: the target is 0 at once, and the line then slides until
    // its left edge meets that of the bar.
    EXPECT_DOUBLE_EQ(pane.segmentedUnderlineLeftConstant(), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(pane.segmentedUnderline()->x(), tabs.x(), 2000);
    // Nothing was rebuilt: the same column, the card still open.
    EXPECT_EQ(stack.data(), pane.purposesStackView());
    EXPECT_TRUE(firstCard->isExpanded());
    screentest::saveToGallery(*controller().view(), QStringLiteral("tcf-second-layer-purposes"));
}

TEST_F(TCFSecondLayerContentTest, PurposesTabListsSectionsInOrderWithIndexesPerList)
{
    screen.show();
    // The edits below go into the working copy after the screen is up, and the pane under test is
    // constructed separately afterwards. It is that second pane which must reflect them.
    TCFData& data = *working().tcfData;
    // Purposes stored out of id order; two special purposes and two
    // features; special features out of order.
    std::swap(data.purposes[0], data.purposes[2]);
    // The appended copy has the same id and name as the original, so both are changed next.
    // Otherwise the two cards would read alike and their order could not be checked. The features
    // get the same treatment.
    data.specialPurposes.push_back(data.specialPurposes[0]);
    data.specialPurposes[1].id = 2;
    data.specialPurposes[1].name = "Special purpose two";
    data.features.push_back(data.features[0]);
    data.features[1].id = 2;
    data.features[1].name = "Feature two";
    std::swap(data.specialFeatures[0], data.specialFeatures[1]);
    // Takes away the labels, so the section titles have to come from the pane's fallback texts,
    // the literals in the expected list. The card titles are unaffected, as they come from the TCF
    // data and the categories.
    working().tcfUI.reset();
    const std::vector<Category> categories = *working().categories;

    // Built on the stack beside the one the content holds, and destroyed at the end of the test.
    // Constructing it directly lets the test choose the tab and the moment at which the working
    // copy is read.
    TCFSecondLayerContent pane(controller(), TCFTab::PURPOSES);
    // Purposes stored as 3, 2, 1 must come out as 1, 2, 3. The number in a card's entry is its
    // place in its own sorted list and starts again at 0 for each list, so "header 0" appears
    // under both the first and the second title.
    std::vector<std::string> expected = {"title 0 Purposes",
                                         "iab 0 Purpose one",
                                         "iab 1 Purpose two",
                                         "iab 2 Purpose three",
                                         "header 0 Special purpose one",
                                         "header 1 Special purpose two",
                                         "title 1 Features",
                                         "header 0 Feature one",
                                         "header 1 Feature two",
                                         "iab 0 Special feature one",
                                         "iab 1 Special feature two",
                                         "title 2 Non-IAB Purposes"};
    // Categories are expected in stored order, unlike the sorted TCF lists, with the tag equal to
    // the index in the vector.
    for (std::size_t i = 0; i < categories.size(); ++i) {
        expected.push_back("category " + std::to_string(i) + " " + categories[i].label);
    }
    EXPECT_EQ(column(pane), expected);
    const std::vector<QLabel*> titles = pane.purposesSectionTitles();
    ASSERT_EQ(titles.size(), 3u);
    // Every section title wraps: a long one is never cut to one line.
    for (const QLabel* title : titles) EXPECT_TRUE(title->wordWrap());
}

TEST_F(TCFSecondLayerContentTest, PurposesTabLeavesOutEmptySections)
{
    screen.show();
    // Kept in a named variable because the labels reference below points into it and is used to
    // build the cases.
    const models::ViewData data = screentest::tcfViewData();
    const auto& labels = data.tcfUI->labels.general;
    // Each case empties lists in the working copy and names the section titles that must remain.
    // An edit gets both the TCF data and the categories, since the third section depends on the
    // latter alone.
    struct Case {
        const char* name;
        std::function<void(TCFData&, std::vector<Category>&)> edit;
        std::vector<std::string> titles;
    };
    // A title's tag belongs to its section and does not move up when an earlier section is
    // missing: without purposes the first title is still "title 1", not "title 0". The first two
    // cases clear both lists of a section, because one filled list is enough reason to show its
    // title.
    const std::vector<Case> cases = {
        {"no purposes, no special purposes",
         [](TCFData& d, auto&) { d.purposes.clear(), d.specialPurposes.clear(); },
         {"title 1 " + labels.features, "title 2 " + labels.nonIabPurposes}},
        {"no features, no special features",
         [](TCFData& d, auto&) { d.features.clear(), d.specialFeatures.clear(); },
         {"title 0 " + labels.purposes, "title 2 " + labels.nonIabPurposes}},
        {"no categories",
         [](TCFData&, auto& c) { c.clear(); },
         {"title 0 " + labels.purposes, "title 1 " + labels.features}},
        {"nothing", [](TCFData& d, auto& c) { d = TCFData(), c.clear(); }, {}},
    };
    // Snapshots taken before the loop and written back at the start of each pass, so the cases do
    // not add up. Without them the second case would run with the purposes already gone.
    const TCFData original = *working().tcfData;
    const std::vector<Category> categories = *working().categories;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *working().tcfData = original;
        *working().categories = categories;
        c.edit(*working().tcfData, *working().categories);
        TCFSecondLayerContent pane(controller(), TCFTab::PURPOSES);
        std::vector<std::string> titles;
        // Collects titles and leaves the cards aside. When everything is cleared the list must be
        // empty, which also shows that no title is left standing alone.
        for (QLabel* title : pane.purposesSectionTitles()) titles.push_back(describe(*title));
        EXPECT_EQ(titles, c.titles);
    }
}

TEST_F(TCFSecondLayerContentTest, VendorsTabRowsAndFooter)
{
    screen.show();
    TCFData& data = *working().tcfData;
    // Stores the vendors as 12, 11, 10, so the expected 10, 11, 12 can only come from sorting by
    // id.
    std::swap(data.vendors[0], data.vendors[2]);
    std::vector<Category>& categories = *working().categories;
    ASSERT_GE(categories.size(), 2u);
    // A service listed in two categories gives two rows; a category without
    // services none.
    categories[1].services.push_back(categories[0].services.at(0));
    // A full copy apart from its slug and services. The new slug keeps it distinct from the
    // category it was copied from, should it wrongly produce a row.
    Category empty = categories[0];
    empty.slug = "empty";
    empty.services.clear();
    categories.push_back(empty);

    TCFSecondLayerContent pane(controller(), TCFTab::VENDORS);
    VendorsTableView& table = *pane.vendorsTableView();
    // Reads the table's data, not its cells, so the row order is checked without building any row.
    const std::vector<std::int32_t> vendorIds = table.sections().vendorIds;
    EXPECT_EQ(vendorIds, (std::vector<std::int32_t>{10, 11, 12}));
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& row : table.sections().services) rows.emplace_back(row.categorySlug, row.serviceId);
    for (const Category& category : categories) {
        // The same nested walk the rows must follow: categories in stored order, then their
        // services. A service listed twice yields two pairs that differ in the slug, and the empty
        // category adds nothing.
        for (const auto& service : category.services) expected.emplace_back(category.slug, service.id);
    }
    EXPECT_EQ(rows, expected);
    // Refers into tcfUI, which is reset further down, so it must not be read past that point. The
    // later panes are compared with literals instead.
    const auto& labels = working().tcfUI->labels.general;
    EXPECT_EQ(table.titleForHeaderInSection(0), labels.iabVendors);
    EXPECT_EQ(table.titleForHeaderInSection(1), labels.nonIabVendors);

    // The controller-id row: shown for an id, also for an absent one (empty
    // value), left out for an empty one.
    ASSERT_NE(pane.controllerIdFooter(), nullptr);
    EXPECT_EQ(table.tableFooterView(), pane.controllerIdFooter());
    EXPECT_EQ(pane.controllerIdValueLabel()->text().toStdString(), *working().controllerId);
    // The row's title is taken from the localized settings, not from the labels in the working
    // copy used for the section headers, so the two have to be looked up in different places.
    const auto* settings = controller().screenState().localizedSettings().tcfUISettings();
    EXPECT_EQ(pane.controllerIdTitleLabel()->text().toStdString(), settings->labels.nonTCFLabels.general.controllerId);

    // Clears two things at once: the missing id must still give a footer with an empty value, and
    // the missing labels must give the fallback section headers.
    working().controllerId.reset();
    working().tcfUI.reset();
    {
        TCFSecondLayerContent absent(controller(), TCFTab::VENDORS);
        ASSERT_NE(absent.controllerIdFooter(), nullptr);
        EXPECT_EQ(absent.controllerIdValueLabel()->text(), QString());
        EXPECT_EQ(absent.vendorsTableView()->titleForHeaderInSection(0), "Vendors who are part of the IAB TCF");
        EXPECT_EQ(absent.vendorsTableView()->titleForHeaderInSection(1), "Vendors who are not part of the IAB TCF");
    }
    working().controllerId = "";
    TCFSecondLayerContent none(controller(), TCFTab::VENDORS);
    EXPECT_EQ(none.controllerIdFooter(), nullptr);
    EXPECT_EQ(none.vendorsTableView()->tableFooterView(), nullptr);
}

TEST_F(TCFSecondLayerContentTest, CopyShowsTheAlertAndPutsTheIdOnTheClipboard)
{
    TCFSecondLayerContent& pane = open(Layer::SECOND_VENDORLIST);
    // Puts a different text there first, so finding the id afterwards proves that the click copied
    // it and that it was not left over from something earlier.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    VendorsTableView& table = *pane.vendorsTableView();
    // std::max keeps the row at 0 if the section is empty. Scrolling to the last row and then to
    // the bar's maximum brings up the end of the table, including the footer that follows the
    // rows, so that the icon can take a real mouse click.
    table.scrollToRow(1, std::max(0, table.numberOfRowsInSection(1) - 1));
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
    ScreenHarness::settle();
    ASSERT_TRUE(pane.copyIcon()->isVisible());

    QTest::mouseClick(pane.copyIcon(), Qt::LeftButton);
    QMessageBox* alert = pane.copyAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    // The alert has to be shown without blocking. One run with exec() would spin its own event
    // loop inside the click above, and the test would not get to press the button.
    EXPECT_FALSE(alert->isModal());
    EXPECT_EQ(alert->windowTitle(), "Copied to clipboard");
    EXPECT_EQ(alert->text(), "Your controllerId was copied to the clipboard");
    // Checked while the alert is still open: the copy happens on the click itself and does not
    // wait for the button.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), *working().controllerId);

    // Closing may delete the message box, so it is tracked by a QPointer. In the check after the
    // click, isNull() is tested first, so a deleted box is never dereferenced.
    const QPointer<QMessageBox> shown(alert);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), "Ok");
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    ScreenHarness::settle();
    EXPECT_TRUE(shown.isNull() || !shown->isVisible());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), *working().controllerId);
}

TEST_F(TCFSecondLayerContentTest, RefreshReloadsNothing)
{
    TCFSecondLayerContent& pane = open(Layer::SECOND_VENDORLIST);
    VendorsTableView& table = *pane.vendorsTableView();
    // Asked for before the count is taken, because this call may itself build the row. The other
    // way round, the count could rise by one without any refresh.
    QWidget* cell = table.cellForRow(0, 0);
    const int built = table.builtRowCount();
    const TCFData before = *working().tcfData;

    // The table, the cell and the row count show that no widget was remade, and the comparison
    // with the copy shows that the data was not loaded again.
    pane.handleRefreshControl();
    EXPECT_EQ(pane.vendorsTableView(), &table);
    EXPECT_EQ(table.cellForRow(0, 0), cell);
    EXPECT_EQ(table.builtRowCount(), built);
    EXPECT_EQ(*working().tcfData, before);
}

// The switches of the IAB cards each set one flag of one record.
TEST_F(TCFSecondLayerContentTest, IABSwitchesSetTheirOwnFlag)
{
    TCFSecondLayerContent& pane = open(Layer::SECOND_PURPOSE);
    // The screen opens on the purposes tab, so the vendor rows have not been needed yet. Without
    // this step the search below would find no switch for vendor 12.
    buildAllRows(*pane.vendorsTableView());
    TCFData& data = *working().tcfData;
    // flag is what the switch must invert. untouched is its closest neighbour: the other legal
    // basis of the same record or, for a special feature, the consent of another record. Both look
    // the record up again on each call.
    struct Case {
        SwitchKind kind;
        std::string id;
        std::function<bool&()> flag;
        std::function<bool&()> untouched;
    };
    const std::vector<Case> cases = {
        {SwitchKind::Purpose, "2", [&]() -> bool& { return data.purposes[1].consent; },
         [&]() -> bool& { return data.purposes[1].legitimateInterestConsent; }},
        {SwitchKind::PurposeLegInt, "2", [&]() -> bool& { return data.purposes[1].legitimateInterestConsent; },
         [&]() -> bool& { return data.purposes[1].consent; }},
        {SwitchKind::Vendor, "12", [&]() -> bool& { return data.vendors[2].consent; },
         [&]() -> bool& { return data.vendors[2].legitimateInterestConsent; }},
        {SwitchKind::VendorLegInt, "12", [&]() -> bool& { return data.vendors[2].legitimateInterestConsent; },
         [&]() -> bool& { return data.vendors[2].consent; }},
        {SwitchKind::SpecialFeature, "2", [&]() -> bool& { return data.specialFeatures[1].consent; },
         [&]() -> bool& { return data.specialFeatures[0].consent; }},
    };
    // The kind has to match as well as the id, because ids repeat between lists: "2" is a purpose
    // and also a special feature, and the purpose has two switches under that id. Children of the
    // hidden tab are searched too.
    const auto switchOf = [&](SwitchKind kind, const std::string& id) -> CustomSwitch* {
        for (auto* candidate : controller().contentContainer()->findChildren<CustomSwitch*>()) {
            if (candidate->type() == kind && candidate->switchId() == id) return candidate;
        }
        return nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(components::switchKindText(c.kind)));
        CustomSwitch* aSwitch = switchOf(c.kind, c.id);
        // Stops before the dereference below. An id with no switch would otherwise crash the test
        // instead of naming the case in the trace.
        ASSERT_NE(aSwitch, nullptr);
        const bool before = c.flag();
        const bool other = c.untouched();
        // An open language picker closes first.
        components::Select* picker = controller().header()->languageButton();
        ASSERT_NE(picker, nullptr);
        // Opened anew in each case, as the click on the switch closes it again. The check in
        // between makes sure there was something to close.
        picker->showInputView();
        ASSERT_TRUE(picker->isInputViewShown());
        aSwitch->click();
        EXPECT_FALSE(picker->isInputViewShown());
        EXPECT_EQ(c.flag(), !before);
        EXPECT_EQ(c.untouched(), other);
        // The second click brings the flag back to where it was, which shows that the switch works
        // in both directions and leaves the data unchanged for the next case.
        aSwitch->click();
        EXPECT_EQ(c.flag(), before);
    }
}

TEST_F(TCFSecondLayerContentTest, SpecialFeatureCaptionFollowsTheSwitch)
{
    TCFSecondLayerContent& pane = open(Layer::SECOND_PURPOSE);
    // A reference into tcfUI, valid until the reset near the end, after which the test compares
    // with an empty text instead.
    const auto& toggle = working().tcfUI->toggles.specialFeaturesToggle;
    SecondLayerCard* card = nullptr;
    for (QWidget* widget : widgetsOf(*pane.purposesStackView())) {
        auto* candidate = qobject_cast<SecondLayerCard*>(widget);
        // Cards without a consent switch return null here, so that is ruled out before the type is
        // read. The first match is the card of specialFeatures[0], whose flag the last expectation
        // reads.
        if (candidate && candidate->consentSwitch() &&
            candidate->consentSwitch()->type() == SwitchKind::SpecialFeature) {
            card = candidate;
            break;
        }
    }
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->consentLabel()->text().toStdString(), toggle.offLabel);
    card->consentSwitch()->click();
    EXPECT_EQ(card->consentLabel()->text().toStdString(), toggle.onLabel);
    card->consentSwitch()->click();
    EXPECT_EQ(card->consentLabel()->text().toStdString(), toggle.offLabel);

    // Without settings the caption empties; the consent still changes.
    working().tcfUI.reset();
    // The third click overall. The first two went on and off again, so this one ends at on and the
    // consent must be true although there is no caption left to show it.
    card->consentSwitch()->click();
    EXPECT_EQ(card->consentLabel()->text(), QString());
    EXPECT_TRUE(working().tcfData->specialFeatures[0].consent);
}

// The non-IAB twins: category and service switches of the purposes tab and
// the service switches of the vendors tab show one decision.
class TwinSwitchesTest : public TCFSecondLayerContentTest {
protected:
    // Prepares one category with all its services off and finds its switches on both tabs. The
    // data is edited before open(), because the pane takes its switch states from the working copy
    // when it is built. A fatal failure here makes GoogleTest skip the test body.
    void SetUp() override
    {
        auto& categories = *working().categories;
        const auto found = std::find_if(categories.begin(), categories.end(), [](const Category& category) {
            return !category.isEssential && !category.services.empty();
        });
        ASSERT_NE(found, categories.end()) << "the fixture needs a category that is not essential";
        // Points into the vector in the working copy, so it holds as long as no category is added
        // or removed. Adding a service below changes only the inner vector.
        category = &*found;
        // Two services, all off, with some history to keep.
        if (category->services.size() < 2) {
            // Two services are needed to tell "one on" from "all on". The id is changed because
            // the switch maps are looked up by service id, and a second entry under the same id
            // could not be told apart.
            auto twin = category->services[0];
            twin.id += "-twin";
            twin.name += " twin";
            category->services.push_back(twin);
        }
        // All off means the category starts off too. Cutting or padding the history to one entry
        // gives a known length, so a switch that appended to it or cleared it would be noticed.
        for (auto& service : category->services) {
            service.consent.status = false;
            service.consent.history.resize(1);
        }
        pane = &open(Layer::SECOND_PURPOSE);
        // Needed before vendorsTab() is used: the map of vendors-tab switches has no entry for a
        // service whose row does not exist yet.
        buildAllRows(*pane->vendorsTableView());
        card = nullptr;
        for (QWidget* widget : widgetsOf(*pane->purposesStackView())) {
            auto* candidate = qobject_cast<CategoryCard*>(widget);
            if (candidate && candidate->categorySwitch()->switchId() == category->slug) card = candidate;
        }
        ASSERT_NE(card, nullptr);
        // The tests pair serviceSwitches()[i] with services[i], so a missing or extra switch has
        // to stop them here.
        ASSERT_EQ(card->serviceSwitches().size(), category->services.size());
        EXPECT_FALSE(card->categorySwitch()->isOn());
        for (const auto& service : category->services) ASSERT_FALSE(vendorsTab(service.id)->isOn());
    }

    CustomSwitch* vendorsTab(const std::string& serviceId)
    {
        // at() throws for an id without a switch, so a row that was never built ends the test with
        // an error instead of yielding a switch that is merely off.
        return pane->vendorsTabServicesSwitches().at(serviceId).data();
    }
    // In stored order, one entry per service, so one comparison with a filled vector checks that
    // all of them moved together.
    std::vector<bool> statuses() const
    {
        std::vector<bool> made;
        for (const auto& service : category->services) made.push_back(service.consent.status);
        return made;
    }

    // Set by SetUp and owned elsewhere. The pane and the card go away when the layer changes, so
    // the tests of this class stay on the layer SetUp opened.
    TCFSecondLayerContent* pane = nullptr;
    Category* category = nullptr;
    CategoryCard* card = nullptr;
};

TEST_F(TwinSwitchesTest, ACategoryMovesItsServicesOnBothTabs)
{
    // One click while all services are off must turn every one on in three places: the working
    // copy, the rows of the vendors tab and the service switches inside the card.
    card->categorySwitch()->click();
    EXPECT_EQ(statuses(), std::vector<bool>(category->services.size(), true));
    for (const auto& service : category->services) {
        EXPECT_EQ(service.consent.history.size(), 1u);
        EXPECT_TRUE(vendorsTab(service.id)->isOn()) << service.id;
    }
    for (CustomSwitch* aSwitch : card->serviceSwitches()) EXPECT_TRUE(aSwitch->isOn());

    card->categorySwitch()->click();
    EXPECT_EQ(statuses(), std::vector<bool>(category->services.size(), false));
    for (const auto& service : category->services) EXPECT_FALSE(vendorsTab(service.id)->isOn()) << service.id;
}

TEST_F(TwinSwitchesTest, AServiceFollowsTheAnyOnRule)
{
    // With the services written as first, second, the clicks lead from off, off to on, off. The
    // category turns on with the first of them and does not wait for the second.
    CustomSwitch* first = card->serviceSwitches()[0];
    CustomSwitch* second = card->serviceSwitches()[1];
    first->click();
    EXPECT_TRUE(category->services[0].consent.status);
    EXPECT_TRUE(card->categorySwitch()->isOn());
    EXPECT_TRUE(vendorsTab(category->services[0].id)->isOn());
    EXPECT_FALSE(vendorsTab(category->services[1].id)->isOn());

    // These two clicks go through on, on to off, on. Ending with the other service than the one
    // that began shows that the rule looks at all services and not just at the one last clicked.
    second->click();
    first->click();
    // One service still on: the category stays on.
    EXPECT_TRUE(card->categorySwitch()->isOn());
    // Off, off: the last service to go takes the category with it.
    second->click();
    EXPECT_FALSE(card->categorySwitch()->isOn());
    EXPECT_EQ(statuses(), std::vector<bool>(category->services.size(), false));
    // History never grows.
    for (const auto& service : category->services) EXPECT_EQ(service.consent.history.size(), 1u);
}

TEST_F(TwinSwitchesTest, AVendorsTabServiceMovesThePurposesTab)
{
    const std::string id = category->services[1].id;
    CustomSwitch* vendorSwitch = vendorsTab(id);
    // A service id can occur in more than one category, as VendorsTabRowsAndFooter sets up, so the
    // switch carries the slug beside the id to tell which listing it stands for.
    EXPECT_EQ(vendorSwitch->categorySlug(), category->slug);
    // The other service is off from SetUp, so this one click decides the category: it turns on
    // here and must turn off again with the second click.
    vendorSwitch->click();
    EXPECT_TRUE(category->services[1].consent.status);
    EXPECT_TRUE(pane->purposesTabServicesSwitches().at(id)->isOn());
    EXPECT_TRUE(pane->purposesTabCategorySwitches().at(category->slug)->isOn());
    vendorSwitch->click();
    EXPECT_FALSE(pane->purposesTabServicesSwitches().at(id)->isOn());
    EXPECT_FALSE(pane->purposesTabCategorySwitches().at(category->slug)->isOn());
}

TEST_F(TwinSwitchesTest, UnknownKindsThrowAndStrayIdsChangeNothing)
{
    const TCFData before = *working().tcfData;
    const std::vector<Category> categoriesBefore = *working().categories;
    // Belongs to no pane and is handed straight to handleSwitch(), which allows combinations of
    // kind and id that no built switch has. It is on while the services are off, so a write to the
    // wrong record would show up as a difference.
    CustomSwitch stray;
    stray.setOn(true);
    stray.setType(SwitchKind::VendorService);
    stray.setCategorySlug("no-such-category");
    stray.setServiceId("no-such-service");
    pane->handleSwitch(&stray);
    stray.setType(SwitchKind::Vendor);
    // The sample's vendors are 10, 11 and 12, so 999 matches none. An id that is not found must
    // end quietly, unlike a kind that is not handled.
    stray.setSwitchId("999");
    pane->handleSwitch(&stray);
    EXPECT_EQ(*working().tcfData, before);
    EXPECT_EQ(*working().categories, categoriesBefore);

    // This kind stands for no record that could be set, so the handler reports it as a programming
    // error. The text is compared exactly, as it names the kind that got through.
    stray.setType(SwitchKind::Stack);
    try {
        pane->handleSwitch(&stray);
        FAIL() << "no error for a stack switch";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "TCFSecondLayerContent(handleSwitch): Cannot match with type: stack");
    }
}

// A vendors-tab row that did not exist when a purposes-tab switch moved
// shows the working copy once it is built: the table is lazy, so no test
// above that builds every row first can see this.
TEST_F(TCFSecondLayerContentTest, ARowBuiltLaterShowsFlipsMadeBeforeIt)
{
    // Two choices each for what is flipped and for when the row is built give four runs. Rows
    // built before the flip must be updated by it, rows built afterwards must read the new state,
    // and both have to end up the same.
    enum class Flip { Service, Category };
    enum class Built { BeforeTheFlip, AfterTheFlip };
    for (const Flip flip : {Flip::Service, Flip::Category}) {
        for (const Built built : {Built::BeforeTheFlip, Built::AfterTheFlip}) {
            SCOPED_TRACE(std::string(flip == Flip::Service ? "service" : "category") +
                         (built == Built::BeforeTheFlip ? ", row built before" : ", row built after"));
            // A new screen for each combination, since rows built in one run would still exist in
            // the next. The fixture's own screen is not used here.
            ScreenHarness fresh(tcfWithPicker());
            models::TCFGlobalState& copy = fresh.controller().tcfGlobalState();
            auto& categories = *copy.categories;
            const auto found = std::find_if(categories.begin(), categories.end(), [](const Category& category) {
                return !category.isEssential && !category.services.empty();
            });
            ASSERT_NE(found, categories.end());
            const std::string slug = found->slug;
            // Off before the screen is shown, so the flip always turns something on, whatever
            // state the sample data gives its services.
            for (auto& service : found->services) service.consent.status = false;

            fresh.show();
            fresh.controller().setCurrentLayer(Layer::SECOND_PURPOSE);
            ScreenHarness::settle();
            TCFSecondLayerContent& pane = *fresh.controller().content()->tcfSecondLayerPane();
            VendorsTableView& table = *pane.vendorsTableView();
            std::vector<int> rows;
            // Gathers the section 1 rows of the chosen category. They come out in the order of its
            // services, so rows[i] belongs to service i, which the comparison at the end depends
            // on.
            for (std::size_t row = 0; row < table.sections().services.size(); ++row) {
                if (table.sections().services[row].categorySlug == slug) rows.push_back(static_cast<int>(row));
            }
            ASSERT_FALSE(rows.empty());
            for (int row : rows) ASSERT_FALSE(table.isRowBuilt(1, row)) << "the tab must not build its rows ahead";
            // In the other runs the rows stay unbuilt until after the click, the state in which a
            // change has no widget to update.
            if (built == Built::BeforeTheFlip) {
                for (int row : rows) table.cellForRow(1, row);
            }

            // Either the category's switch, which moves all its services, or the switch of its
            // first service, which moves that one alone. Both are taken from the purposes tab.
            CustomSwitch* flipped = flip == Flip::Category
                                        ? pane.purposesTabCategorySwitches().at(slug).data()
                                        : pane.purposesTabServicesSwitches().at(found->services[0].id).data();
            ASSERT_NE(flipped, nullptr);
            flipped->click();

            // Builds what is still missing. In the runs that built the rows earlier, it asks for
            // rows that already exist.
            for (int row : rows) table.cellForRow(1, row);
            const Category* live = tcfpane::categoryWithSlug(copy.categories, slug);
            ASSERT_NE(live, nullptr);
            for (const auto& service : live->services) {
                // The distance from the start of the vector is the service's index: for the second
                // service it is 1, which picks rows[1].
                auto* twin = qobject_cast<VendorCard*>(
                    table.cardForRow(1, rows[static_cast<std::size_t>(&service - live->services.data())]));
                ASSERT_NE(twin, nullptr);
                // Compared with each service's own status instead of with true, because after a
                // service flip just the first one is on and the rest must still show off.
                EXPECT_EQ(twin->vendorSwitch()->isOn(), service.consent.status) << service.id;
            }
            // Keeps the comparison above from passing for nothing: had the click changed no data,
            // switch and status would agree on off in every row.
            EXPECT_TRUE(live->services[0].consent.status);
        }
    }
}

// Every root view of a pane goes with it: after any number of swaps the
// content container holds the header, the bottom bar and the live pane's
// views only, and every switch in it belongs to the live pane.
TEST_F(TCFSecondLayerContentTest, OnlyTheLivePaneIsLeftAfterSwaps)
{
    screen.show();
    QWidget& content = *controller().contentContainer();
    // Collects the views of every pane so far. The list is never emptied, so each round also
    // checks again that the earlier panes are still gone.
    std::vector<QPointer<QObject>> gone;
    // Has to run before the layer changes, while the views still exist. Which of the two panes is
    // live shows in which getter returns a pointer.
    const auto remember = [&] {
        if (auto* first = controller().content()->tcfFirstLayerPane()) {
            gone.emplace_back(first->container());
            gone.emplace_back(first);
        }
        if (auto* second = controller().content()->tcfSecondLayerPane()) {
            gone.emplace_back(second->segmentedControlContainer());
            gone.emplace_back(second->scrollViewContainer());
            gone.emplace_back(second->vendorContainer());
            gone.emplace_back(second->copyIcon());
            gone.emplace_back(second);
        }
    };
    // Covers both directions between the layers, a move from one second layer to the other, and
    // the vendors layer set twice in a row, where the old pane must be replaced as well.
    for (Layer layer : {Layer::SECOND_PURPOSE, Layer::SECOND_VENDORLIST, Layer::FIRST, Layer::SECOND_VENDORLIST,
                        Layer::SECOND_VENDORLIST, Layer::FIRST, Layer::SECOND_PURPOSE}) {
        remember();
        controller().setCurrentLayer(layer);
        ScreenHarness::settle();
        for (const auto& old : gone) EXPECT_TRUE(old.isNull());

        std::vector<QWidget*> roots;
        if (auto* first = controller().content()->tcfFirstLayerPane()) {
            roots = {first->container()};
        } else {
            auto* second = controller().content()->tcfSecondLayerPane();
            // Two roots, although four views are remembered above: the vendors view and the copy
            // icon sit deeper, so they must not turn up as direct children of the content.
            roots = {second->segmentedControlContainer(), second->scrollViewContainer()};
        }
        std::set<QWidget*> expected(roots.begin(), roots.end());
        expected.insert(controller().header()->container());
        expected.insert(controller().bottomBar()->container());
        const auto children = content.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        std::set<QWidget*> actual;
        for (QWidget* child : children) {
            // A popup or dialog parented to the container is also its direct child but floats as a
            // window of its own, so it does not count as left behind.
            if (!child->isWindow()) actual.insert(child);
        }
        EXPECT_EQ(actual, expected);
        // Compared as vectors, so the layout must list the pane's views in this order, with none
        // from an earlier pane among them.
        EXPECT_EQ(controller().screenLayout()->paneWidgets(), roots);
        // Looks for stray switches at any depth. A switch outside the live roots could still be
        // found by id and would stand for a pane that is no longer there.
        for (CustomSwitch* aSwitch : content.findChildren<CustomSwitch*>()) {
            EXPECT_TRUE(
                std::any_of(roots.begin(), roots.end(), [&](QWidget* root) { return root->isAncestorOf(aSwitch); }));
        }
    }
    // The live pane's switches still reach the working copy.
    auto* second = controller().content()->tcfSecondLayerPane();
    ASSERT_NE(second, nullptr);
    SecondLayerCard* card = qobject_cast<SecondLayerCard*>(widgetsOf(*second->purposesStackView()).at(1));
    ASSERT_NE(card, nullptr);
    // The first card after the title stands for the purpose stored first, as the sample keeps its
    // purposes in id order. The new value is compared with the inverse of the old one, so the
    // check does not depend on the starting state.
    const bool before = working().tcfData->purposes[0].consent;
    QTest::mouseClick(card->consentSwitch(), Qt::LeftButton);
    EXPECT_EQ(working().tcfData->purposes[0].consent, !before);
}

TEST_F(TCFSecondLayerContentTest, ALanguageChangeBuildsANewPaneFromTheWorkingCopy)
{
    TCFSecondLayerContent& pane = open(Layer::SECOND_VENDORLIST);
    // Taken because the plain reference is dead after the language change. The QPointer can still
    // be asked whether the pane is gone.
    const QPointer<TCFSecondLayerContent> old(&pane);
    // Another tab chosen, a card opened, a choice made.
    pane.segmentedControlAction(0);
    auto* card = qobject_cast<SecondLayerCard*>(widgetsOf(*pane.purposesStackView()).at(1));
    ASSERT_NE(card, nullptr);
    pane.cards().handleClickExpand(card);
    // The choice that has to survive. Right after it the working copy is checked, so a failure
    // further down points to the language change and not to the click.
    card->consentSwitch()->click();
    ASSERT_TRUE(working().tcfData->purposes[0].consent);

    // Set before the change is requested, since the harness answers it straight away. The suffix
    // marks all texts of the new data, which makes old and new labels easy to tell apart.
    screen.answerLanguagesAtOnce = [](const std::string&) {
        return std::optional<models::ViewData>(screentest::tcfViewData(" [de]"));
    };
    controller().header()->handleLanguageChange(QStringLiteral("DE"));
    ScreenHarness::settle();

    EXPECT_TRUE(old.isNull());
    TCFSecondLayerContent& fresh = *controller().content()->tcfSecondLayerPane();
    // The tab of the layer, not the one last chosen; every card collapsed.
    EXPECT_EQ(fresh.currentTab(), TCFTab::VENDORS);
    // Tab 0 was chosen by hand before the change, so index 1 shows that the new pane takes its tab
    // from the layer.
    EXPECT_EQ(fresh.segmentedControl()->currentIndex(), 1);
    EXPECT_TRUE(fresh.vendorContainer()->isVisible());
    auto* freshCard = qobject_cast<SecondLayerCard*>(widgetsOf(*fresh.purposesStackView()).at(1));
    ASSERT_NE(freshCard, nullptr);
    EXPECT_FALSE(freshCard->isExpanded());
    // New texts, the choice kept.
    EXPECT_EQ(freshCard->titleLabel()->text(), "Purpose one [de]");
    // This switch was off until the click made before the change, so on here means the choice was
    // carried over while the title beside it is new.
    EXPECT_TRUE(freshCard->consentSwitch()->isOn());
    VendorsTableView& table = *fresh.vendorsTableView();
    ASSERT_GT(table.numberOfRowsInSection(0), 0);
    // cardForRow() gives null for a row that is not built. In that case the comma expression has
    // cellForRow() build the row first and then asks for the card again.
    auto* vendorCard = qobject_cast<SecondLayerCard*>(
        table.cardForRow(0, 0) ? table.cardForRow(0, 0) : (table.cellForRow(0, 0), table.cardForRow(0, 0)));
    ASSERT_NE(vendorCard, nullptr);
    EXPECT_EQ(vendorCard->titleLabel()->text(), "Vendor 10 [de]");
    // Its switches still write the working copy.
    freshCard->consentSwitch()->click();
    EXPECT_FALSE(working().tcfData->purposes[0].consent);
}

// A language change may bring more services than the screen had flags for:
// the rows past the old count still open, close and switch.
TEST_F(TCFSecondLayerContentTest, RowsBeyondTheOldDataAfterALanguageChange)
{
    open(Layer::SECOND_VENDORLIST);
    // The count before the new data arrives. It is compared with the new row count below, so the
    // test cannot go on unless there are rows the old flags did not cover.
    const std::size_t flags = controller().toggledServices().size();
    screen.answerLanguagesAtOnce = [](const std::string&) {
        models::ViewData data = screentest::tcfViewData(" [de]");
        Category& last = data.categories.back();
        for (int i = 0; i < 3; ++i) {
            // Copies of an existing service under the ids extra-0 to extra-2, placed at the end of
            // the last category so that they become the last rows. Neither they nor their category
            // are essential, so that a click can change them.
            auto extra = data.categories.front().services.at(0);
            extra.id = "extra-" + std::to_string(i);
            extra.name = "Extra " + std::to_string(i);
            extra.isEssential = false;
            last.services.push_back(extra);
        }
        last.isEssential = false;
        return std::optional<models::ViewData>(data);
    };
    controller().header()->handleLanguageChange(QStringLiteral("DE"));
    ScreenHarness::settle();

    TCFSecondLayerContent& pane = *controller().content()->tcfSecondLayerPane();
    VendorsTableView& table = *pane.vendorsTableView();
    const int rows = table.numberOfRowsInSection(1);
    ASSERT_GT(static_cast<std::size_t>(rows), flags);
    table.scrollToRow(1, rows - 1);
    ScreenHarness::settle();
    auto* card = qobject_cast<VendorCard*>(table.cardForRow(1, rows - 1));
    ASSERT_NE(card, nullptr);
    // Header and arrow are both handed to the same handler: the first opens the card, the second
    // closes it again, so either one must lead to the right row.
    pane.cards().handleClickServiceExpand(card->header());
    EXPECT_TRUE(card->isExpanded());
    pane.cards().handleClickServiceExpand(card->arrow());
    EXPECT_FALSE(card->isExpanded());

    const std::string id = card->vendorSwitch()->serviceId();
    // The last service of the last category is the third one added, counted from 0. This confirms
    // that the row past the old count shows its own service.
    EXPECT_EQ(id, "extra-2");
    const bool before = card->vendorSwitch()->isOn();
    QTest::mouseClick(card->vendorSwitch(), Qt::LeftButton);
    // Looked up after the click, in the category that received the extra services. The row's
    // switch, the stored record and the twin on the purposes tab must all agree.
    const auto& services = working().categories->back().services;
    const auto service = std::find_if(services.begin(), services.end(), [&](const auto& s) { return s.id == id; });
    ASSERT_NE(service, services.end());
    EXPECT_EQ(service->consent.status, !before);
    EXPECT_EQ(pane.purposesTabServicesSwitches().at(id)->isOn(), !before);
}

// What a person changes on either tab is what the bottom bar's save sends.
TEST_F(TCFSecondLayerContentTest, SaveSendsTheSwitchesOfBothTabs)
{
    auto& categories = *working().categories;
    const auto found = std::find_if(categories.begin(), categories.end(), [](const Category& category) {
        return !category.isEssential && !category.services.empty();
    });
    ASSERT_NE(found, categories.end());
    // Copied before the screen opens, so the later steps need neither the iterator nor the state
    // the service had at the start.
    const std::string serviceId = found->services[0].id;
    const bool serviceBefore = found->services[0].consent.status;

    TCFSecondLayerContent& pane = open(Layer::SECOND_PURPOSE);
    const auto switchOf = [&](SwitchKind kind, const std::string& id) -> CustomSwitch* {
        for (auto* candidate : controller().contentContainer()->findChildren<CustomSwitch*>()) {
            // Services are matched by their service id, the other kinds by their switch id. The
            // switch must also be visible, since the clicks below are real mouse clicks and a
            // switch on the hidden tab could not take one.
            const std::string& key = kind == SwitchKind::VendorService ? candidate->serviceId() : candidate->switchId();
            if (candidate->type() == kind && key == id && candidate->isVisible()) return candidate;
        }
        return nullptr;
    };
    CustomSwitch* purposeThree = switchOf(SwitchKind::Purpose, "3");
    ASSERT_NE(purposeThree, nullptr);
    QTest::mouseClick(purposeThree, Qt::LeftButton);

    QTest::mouseClick(pane.segmentedControl(), Qt::LeftButton, {}, pane.segmentedControl()->tabRect(1).center());
    VendorsTableView& table = *pane.vendorsTableView();
    // Vendors are listed by id, 10, 11, 12, so row 2 is vendor 12. Its switch can be found only
    // once the row has been built, hence the scroll and the settling before the search.
    table.scrollToRow(0, 2);
    ScreenHarness::settle();
    CustomSwitch* vendorLegInt = switchOf(SwitchKind::VendorLegInt, "12");
    ASSERT_NE(vendorLegInt, nullptr);
    QTest::mouseClick(vendorLegInt, Qt::LeftButton);
    table.scrollToRow(1, 0);
    ScreenHarness::settle();
    CustomSwitch* service = switchOf(SwitchKind::VendorService, serviceId);
    ASSERT_NE(service, nullptr);
    QTest::mouseClick(service, Qt::LeftButton);

    QTest::mouseClick(controller().bottomBar()->saveChangesButton(), Qt::LeftButton);
    ASSERT_FALSE(screen.decisions.empty());
    const screentest::RecordedDecision& saved = screen.decisions.back();
    EXPECT_EQ(saved.callback, "updateServices");
    ASSERT_TRUE(saved.tcfUserDecisions.has_value());
    const auto& purposes = *saved.tcfUserDecisions->purposes;
    const auto purpose = std::find_if(purposes.begin(), purposes.end(), [](const auto& p) { return p.id == 3; });
    ASSERT_NE(purpose, purposes.end());
    // The consent was clicked and the legitimate interest was not, while for vendor 12 below it is
    // the other way round. Checking both flags in each record would expose a swap between the two.
    EXPECT_TRUE(purpose->consent);
    EXPECT_FALSE(purpose->legitimateInterestConsent);
    const auto& vendors = *saved.tcfUserDecisions->vendors;
    const auto vendor = std::find_if(vendors.begin(), vendors.end(), [](const auto& v) { return v.id == 12; });
    ASSERT_NE(vendor, vendors.end());
    EXPECT_FALSE(vendor->consent);
    EXPECT_TRUE(vendor->legitimateInterestConsent);
    ASSERT_TRUE(saved.gdprUserDecisions.has_value());
    const auto decision = std::find_if(saved.gdprUserDecisions->begin(), saved.gdprUserDecisions->end(),
                                       [&](const sdk::UserDecision& d) { return d.serviceId == serviceId; });
    ASSERT_NE(decision, saved.gdprUserDecisions->end());
    // The service travels in the separate list of decisions outside the TCF, and its new status is
    // the opposite of what it was at the start.
    EXPECT_EQ(decision->status, !serviceBefore);
}

// The real vendor list, every vendor selected.
TCFData realListData()
{
    // Opened in binary mode so that the bytes reach the parser as they are in the fixture, without
    // any translation of line ends.
    std::ifstream in(std::filesystem::path(VARDENIX_FIXTURES_DIR) / "tcf2/en.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const auto list = services::iabtcf::core::model::gvl::readVendorList(text.str());
    // Vendors refer to purposes by number alone, while the cards show names, so the names are
    // collected first and looked up for each vendor.
    std::map<std::int32_t, std::string> purposeNames;
    for (const auto& [key, purpose] : *list->purposes()) purposeNames[purpose.id] = purpose.name;
    // The small sample supplies everything apart from the vendors, which are cleared and replaced.
    // The purposes tab therefore stays small while the vendors tab gets the long list.
    TCFData data = screentest::smallTCFData();
    data.vendors.clear();
    for (const auto& [key, gvlVendor] : *list->vendors()) {
        services::tcf::interfaces::TCFVendor vendor;
        vendor.id = gvlVendor.id;
        vendor.name = gvlVendor.name;
        vendor.policyUrl = gvlVendor.policyUrl;
        // A switch is shown for a legal basis only if the vendor declares at least one purpose on
        // it. The real list thus gives cards with both switches and cards lacking one, which the
        // hand-over of cards has to cope with.
        vendor.showConsentToggle = !gvlVendor.purposes.empty();
        vendor.showLegitimateInterestConsentToggle = !gvlVendor.legIntPurposes.empty();
        // operator[] adds an empty name for a number missing from the map, so an unknown purpose
        // leads to a blank entry and not to an exception.
        for (std::int32_t id : gvlVendor.purposes) vendor.purposes.push_back({id, purposeNames[id]});
        for (std::int32_t id : gvlVendor.legIntPurposes)
            vendor.legitimateInterestPurposes.push_back({id, purposeNames[id]});
        data.vendors.push_back(std::move(vendor));
    }
    return data;
}

TEST_F(TCFSecondLayerContentTest, TheWholeRealListOnTheVendorsTab)
{
    screen.show();
    // Replaces the data while another layer is up. The pane made by the layer change below is then
    // the first vendors pane to see the long list.
    working().initializeTcfData(realListData());
    const std::size_t count = working().tcfData->vendors.size();
    // Makes the limits below mean something: fewer than 100 built rows says little about a short
    // list.
    ASSERT_GT(count, 1000u);

    controller().setCurrentLayer(Layer::SECOND_VENDORLIST);
    ScreenHarness::settle();
    TCFSecondLayerContent& pane = *controller().content()->tcfSecondLayerPane();
    VendorsTableView& table = *pane.vendorsTableView();
    ASSERT_EQ(static_cast<std::size_t>(table.numberOfRowsInSection(0)), count);
    EXPECT_TRUE(std::is_sorted(table.sections().vendorIds.begin(), table.sections().vendorIds.end()));
    // Only what is in reach is built.
    EXPECT_LT(table.builtRowCount(), 100);

    // The last vendor, reached by scrolling, switches its own record.
    const int last = table.numberOfRowsInSection(0) - 1;
    table.scrollToRow(0, last);
    ScreenHarness::settle();
    auto* card = qobject_cast<SecondLayerCard*>(table.cardForRow(0, last));
    ASSERT_NE(card, nullptr);
    const std::int32_t id = table.sections().vendorIds.back();
    // The highest id is in the last row, so its switch must carry that id. This ties the widget,
    // the row and the record together before the click.
    EXPECT_EQ(card->consentSwitch()->switchId(), std::to_string(id));
    QTest::mouseClick(card->consentSwitch(), Qt::LeftButton);
    const auto& vendors = working().tcfData->vendors;
    const auto vendor = std::find_if(vendors.begin(), vendors.end(), [&](const auto& v) { return v.id == id; });
    ASSERT_NE(vendor, vendors.end());
    EXPECT_TRUE(vendor->consent);
    // A looser limit than the 100 above, because the end of the list is now in use as well as the
    // start. Building the rows passed over on the way would exceed it by far.
    EXPECT_LT(table.builtRowCount(), 200);
}

// Scrolling the whole real list hands the cards of rows gone far out of
// sight to the rows coming into it. Every row with a card shows its own
// vendor at every step: its name, its switches' ids and the working copy's
// states, a legitimate-interest switch exactly when the vendor has one, and
// its own details when opened. A flip made on a row shows again when the row
// comes back; an open card and a card holding the keyboard focus stay with
// their rows.
TEST_F(TCFSecondLayerContentTest, CardsHandedOnAcrossTheRealListShowTheirOwnRows)
{
    QWidget& window = screen.show();
    working().initializeTcfData(realListData());
    controller().setCurrentLayer(Layer::SECOND_VENDORLIST);
    ScreenHarness::settle();
    VendorsTableView& table = *controller().content()->tcfSecondLayerPane()->vendorsTableView();
    const auto& vendors = working().tcfData->vendors;
    // Goes from the row to its id in the sorted table and from there to the record, as the vendors
    // may be stored in another order. The result is dereferenced unchecked, so the row has to
    // exist.
    const auto vendorOf = [&](int row) {
        const std::int32_t id = table.sections().vendorIds[static_cast<std::size_t>(row)];
        return &*std::find_if(vendors.begin(), vendors.end(), [id](const auto& v) { return v.id == id; });
    };
    const auto cardOf = [&](int row) { return qobject_cast<SecondLayerCard*>(table.cardForRow(0, row)); };
    // Rows without a card are skipped, since most of a long list has none. For the rest the whole
    // card is compared with the record, so anything left from the row it served before shows up at
    // once.
    const auto everyCardShowsItsRow = [&] {
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            SecondLayerCard* card = cardOf(row);
            if (!card) continue;
            const auto* vendor = vendorOf(row);
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_TRUE(card->isVisible());
            EXPECT_EQ(card->tag(), row);
            EXPECT_EQ(card->titleLabel()->text().toStdString(), vendor->name);
            // A switch exactly where the vendor declares purposes on its basis.
            ASSERT_EQ(card->consentSwitch() != nullptr, vendor->showConsentToggle);
            // Checked in both directions: a missing switch is as wrong as one left over from
            // another vendor. An ASSERT inside a lambda leaves only the lambda, not the test.
            ASSERT_EQ(card->legIntSwitch() != nullptr, vendor->showLegitimateInterestConsentToggle);
            if (card->consentSwitch()) {
                EXPECT_EQ(card->consentSwitch()->switchId(), std::to_string(vendor->id));
                EXPECT_EQ(card->consentSwitch()->isOn(), vendor->consent);
                // Its name for a screen reader is its row's.
                EXPECT_TRUE(components::accessibleNameOf(*card->consentSwitch())
                                .startsWith(QString::fromStdString(vendor->name).trimmed()));
            }
            if (card->legIntSwitch()) {
                EXPECT_EQ(card->legIntSwitch()->switchId(), std::to_string(vendor->id));
                EXPECT_EQ(card->legIntSwitch()->isOn(), vendor->legitimateInterestConsent);
            }
            EXPECT_EQ(card->isExpanded(), card->arrow()->isTurned());
        }
    };
    QScrollBar* bar = table.verticalScrollBar();
    // Moves by one viewport height, checks at each stop and then sets the end exactly, as the
    // steps rarely land on it. With a maximum of 1000 and a step of 300 it stops at 0, 300, 600,
    // 900 and 1000 going down, and at 1000, 700, 400, 100 and 0 going up.
    const auto scrollThrough = [&](bool down) {
        const int step = table.viewport()->height();
        for (int value = down ? 0 : bar->maximum(); down ? value < bar->maximum() : value > 0;
             value += down ? step : -step) {
            bar->setValue(value);
            ScreenHarness::settle();
            everyCardShowsItsRow();
            // Ends the run at the first bad stop. Without it a single fault would be reported
            // again at every following stop.
            if (::testing::Test::HasFailure()) return;
        }
        bar->setValue(down ? bar->maximum() : 0);
        ScreenHarness::settle();
        everyCardShowsItsRow();
    };

    // Row 1 flipped, row 2 opened, row 3 opened and closed again (its
    // details built), row 4's switch holding the keyboard focus.
    ASSERT_TRUE(cardOf(1) && cardOf(2) && cardOf(3) && cardOf(4));
    const bool flippedTo = !vendorOf(1)->consent;
    QTest::mouseClick(cardOf(1)->consentSwitch(), Qt::LeftButton);
    ASSERT_EQ(vendorOf(1)->consent, flippedTo);
    SecondLayerCard* open = cardOf(2);
    QTest::mouseClick(open->titleLabel(), Qt::LeftButton);
    ScreenHarness::settle();
    ASSERT_TRUE(open->isExpanded());
    SecondLayerCard* openedOnce = cardOf(3);
    // The two clicks open the card and close it again. Its details stay built while it is
    // collapsed, the state in which a card handed on could bring along another vendor's details.
    QTest::mouseClick(openedOnce->titleLabel(), Qt::LeftButton);
    QTest::mouseClick(openedOnce->titleLabel(), Qt::LeftButton);
    ScreenHarness::settle();
    ASSERT_TRUE(openedOnce->isDetailBuilt());
    ASSERT_FALSE(openedOnce->isExpanded());
    SecondLayerCard* focused = cardOf(4);
    // Focus has to sit on a control inside the card. Were that card given to another row, the
    // keyboard user would suddenly be acting on a different vendor.
    focused->consentSwitch()->setFocus(Qt::TabFocusReason);
    ScreenHarness::settle();
    ASSERT_TRUE(focused->consentSwitch()->hasFocus());

    scrollThrough(true);
    // A screenful of cards served the thousand rows.
    EXPECT_LT(table.cardsMade(), 60);
    EXPECT_LT(table.builtRowCount(), 60);
    // Compares pointers: the very same card must still serve the row, although the row is far out
    // of sight by now.
    EXPECT_EQ(cardOf(2), open);
    EXPECT_EQ(cardOf(4), focused);
    EXPECT_TRUE(focused->consentSwitch()->hasFocus());
    // Closed and without focus, row 3 has no claim on its card, so having been opened once must
    // not keep it.
    EXPECT_FALSE(table.isRowBuilt(0, 3));

    // A card handed on has dropped the details of the rows it showed
    // before; opened, it shows its new row's.
    const auto opensToItsOwnDetails = [&](int row) {
        SecondLayerCard* card = cardOf(row);
        ASSERT_NE(card, nullptr);
        SCOPED_TRACE("row " + std::to_string(row));
        // Checked before the click: details that already exist here would be those of a row the
        // card showed earlier.
        EXPECT_FALSE(card->isDetailBuilt());
        QTest::mouseClick(card->titleLabel(), Qt::LeftButton);
        ScreenHarness::settle();
        ASSERT_TRUE(card->isExpanded());
        CollapsedContainer* detail = card->detailView();
        ASSERT_NE(detail, nullptr);
        const auto* vendor = vendorOf(row);
        if (vendor->policyUrl.empty()) {
            EXPECT_EQ(detail->linkLabel(), nullptr);
        } else {
            ASSERT_NE(detail->linkLabel(), nullptr);
            // Searches for the address within the label's text instead of comparing the whole, so
            // any text around the link does not matter.
            EXPECT_NE(detail->linkLabel()->text().toStdString().find(vendor->policyUrl), std::string::npos);
        }
        // The first block is expected to be the consent purposes, which holds only if the vendor
        // has some. Without them another list may come first, so the check is left out.
        if (!vendor->purposes.empty()) {
            ASSERT_FALSE(detail->blocks().empty());
            EXPECT_EQ(detail->blocks().front().list->text().toStdString(),
                      TCFSecondLayerCards::bulletList(vendor->purposes));
        }
        // Closes the card again. An open card stays with its row, so leaving it open would take it
        // out of circulation and raise the number of cards made.
        QTest::mouseClick(card->titleLabel(), Qt::LeftButton);
        ScreenHarness::settle();
    };
    const int last = table.numberOfRowsInSection(0) - 1;
    // Eight rows from the bottom upwards. Their cards now have built details, which the way back
    // up has to shed before the cards serve other rows.
    for (int row = last; row > last - 8; --row) opensToItsOwnDetails(row);
    table.scrollToRow(0, 500);
    ScreenHarness::settle();
    everyCardShowsItsRow();
    screentest::saveToGallery(window, "tcf-vendors-real-list-middle");

    // Back at the top, the rows get the cards opened at the bottom.
    scrollThrough(false);
    EXPECT_EQ(cardOf(2), open);
    EXPECT_TRUE(open->isExpanded());
    // Row 1 may have been given a different card by now, so its switch can be right only if the
    // state was read from the record. Row 2 is left out of the loop below because it is still open
    // with its details built.
    ASSERT_NE(cardOf(1), nullptr);
    EXPECT_EQ(cardOf(1)->consentSwitch()->isOn(), flippedTo);
    // (The rows in reach of the top: the cards stand the list's gap apart.)
    for (int row : {0, 1, 3, 5, 6}) opensToItsOwnDetails(row);
    // The same limit as after the way down, so the way back and the opened cards were served
    // mostly by cards already made.
    EXPECT_LT(table.cardsMade(), 60);
}

}  // namespace
}  // namespace vardenix::containers
