/*
 * Checks which cards the TCF first layer pane builds, what their rows show, and how a flipped
 * switch changes the controller's working copy. The helper cardsOf reads a pane's widget tree into
 * plain rows, which the tests compare with expected lists. The fixture owns a screen harness, and
 * its controller holds the working copy shared by the shown pane and any pane a test builds
 * itself. The view must exist before the shown pane or the working copy is used. Tests that edit
 * the data build a new pane afterwards, because the shown one was made from the earlier data.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "containers/Content.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/TCFFirstLayerContent.h"
#include "containers/TCF/TCFPaneSupport.h"
#include "models/TCFGlobalState.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ScreenValues.h"

namespace vardenix::containers {
namespace {

using components::CustomSwitch;
using components::SwitchKind;
using screentest::ScreenHarness;
using screentest::widgetsOf;
using services::tcf::interfaces::TCFData;

// One row of a card as a person sees it.
struct Row {
    std::string title;
    SwitchKind kind;
    std::string id;
    bool on;
    bool enabled;
    bool operator==(const Row&) const = default;
};

// Lets GoogleTest print rows in readable form when a comparison fails. It is found through the
// namespace of Row, so it has to stay beside that type.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.title << ", " << components::switchKindText(row.kind) << ", " << row.id << ", " << row.on
               << ", " << row.enabled << "}";
}

struct CardView {
    QLabel* title = nullptr;
    // Filled together with `switches`, so rows[i] describes switches[i]. The pointers belong to
    // the pane and are valid only as long as it lives.
    std::vector<Row> rows;
    std::vector<CustomSwitch*> switches;
    // Widgets of the row column in order: row, separator, row, separator...
    std::vector<QWidget*> column;
};

// Relies on the card's structure: the title label first, the column of rows second. A change in
// that order breaks the helper, and a missing part throws from at() instead of reading past the
// end.
std::vector<CardView> cardsOf(TCFFirstLayerContent& pane)
{
    std::vector<CardView> cards;
    for (QWidget* card : widgetsOf(*pane.stackView())) {
        CardView view;
        const std::vector<QWidget*> parts = widgetsOf(*card);
        view.title = qobject_cast<QLabel*>(parts.at(0));
        view.column = widgetsOf(*parts.at(1));
        for (QWidget* row : view.column) {
            // A separator has no switch inside, which is how it is told from a row. It is skipped
            // here but stays in `column`, where its place and height can still be checked.
            auto* aSwitch = row->findChild<CustomSwitch*>();
            if (!aSwitch) continue;
            view.switches.push_back(aSwitch);
            view.rows.push_back({row->findChild<QLabel*>()->text().toStdString(), *aSwitch->type(), aSwitch->switchId(),
                                 aSwitch->isOn(), aSwitch->isEnabled()});
        }
        cards.push_back(view);
    }
    return cards;
}

class TCFFirstLayerContentTest : public ::testing::Test {
protected:
    // Creates the screen without showing it. The tests do that themselves, because one of them
    // needs a view that was never shown.
    TCFFirstLayerContentTest() : screen(screentest::tcfViewData()) {}

    controllers::MainViewController& controller() { return screen.controller(); }
    models::TCFGlobalState& working() { return controller().tcfGlobalState(); }
    // Dereferences the content and its pane, so the view must have been created before, by
    // screen.show() or by asking the controller for its view.
    TCFFirstLayerContent& shownPane() { return *controller().content()->tcfFirstLayerPane(); }

    ScreenHarness screen;
};

TEST_F(TCFFirstLayerContentTest, CardsListTheRowsOfTheWorkingCopy)
{
    screen.show();
    const models::ViewData data = screentest::tcfViewData();
    const std::vector<CardView> cards = cardsOf(shownPane());
    ASSERT_EQ(cards.size(), 3u);

    const auto& labels = data.tcfUI->labels.general;
    EXPECT_EQ(cards[0].title->text().toStdString(), labels.purposes);
    EXPECT_EQ(cards[1].title->text().toStdString(), labels.features);
    EXPECT_EQ(cards[2].title->text().toStdString(), labels.nonIabPurposes);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tcfpane::tag(*cards[i].title), i);

    // Purposes 1 and 2 belong to the selected stack, which is listed in their
    // place; special feature 1 is switched through that stack as well.
    EXPECT_EQ(cards[0].rows, (std::vector<Row>{{"Purpose three", SwitchKind::Purpose, "3", false, true},
                                               {"Stack one", SwitchKind::Stack, "1", false, true}}));
    EXPECT_EQ(cards[1].rows, (std::vector<Row>{{"Special feature two", SwitchKind::SpecialFeature, "2", false, true}}));

    std::vector<Row> categoryRows;
    for (const auto& category : data.categories) {
        // A category row is on when the category is essential or at least one of its services is
        // consented. One consented service out of three is enough, and an essential category is on
        // even if its services are all refused.
        bool on = category.isEssential;
        for (const auto& service : category.services) on = on || service.consent.status;
        categoryRows.push_back({category.label, SwitchKind::Category, category.slug, on, !category.isEssential});
    }
    EXPECT_EQ(cards[2].rows, categoryRows);
    ASSERT_TRUE(std::any_of(data.categories.begin(), data.categories.end(), [](const auto& category) {
        return category.isEssential;
    })) << "the fixture needs an essential category";

    // Every row is followed by a separator, the last one included.
    for (const CardView& card : cards) {
        // Two rows make four widgets, with separators at positions 1 and 3. The loop therefore
        // starts at 1 and moves in steps of two.
        ASSERT_EQ(card.column.size(), 2 * card.rows.size());
        for (std::size_t i = 1; i < card.column.size(); i += 2) {
            EXPECT_EQ(card.column[i]->height(), 1);
            EXPECT_EQ(card.column[i]->findChild<CustomSwitch*>(), nullptr);
        }
    }
    screentest::saveToGallery(*controller().view(), QStringLiteral("tcf-first-layer"));
}

// Each case edits the working copy and then builds a new pane from it. The title tags are fixed
// per kind of card, 0 for purposes, 1 for features and 2 for categories, so a missing card leaves
// a gap and the others are not renumbered.
TEST_F(TCFFirstLayerContentTest, WhichCardsAreBuiltFollowsTheSourceLists)
{
    screen.show();
    TCFData& data = *working().tcfData;
    const auto stack = [](std::int32_t id, std::vector<std::int32_t> purposes, std::vector<std::int32_t> features) {
        services::tcf::interfaces::TCFStack made;
        made.id = id;
        made.name = "Stack " + std::to_string(id);
        made.purposeIds = std::move(purposes);
        made.specialFeatureIds = std::move(features);
        return made;
    };

    struct Case {
        const char* name;
        std::function<void(TCFData&, models::TCFGlobalState&)> edit;
        // Title tags of the built cards, then the rows' titles per card.
        std::vector<int> tags;
        std::vector<std::vector<std::string>> rows;
    };
    const std::vector<Case> cases = {
        {"no purposes: no purposes card even with a stack of purposes",
         [](TCFData& d, models::TCFGlobalState& w) {
             // The stack that names purposes 1 and 2 is still in the data. The purposes card is
             // left out all the same, since it depends on the list of purposes and not on the
             // stacks.
             d.purposes.clear();
             w.categories->clear();
         },
         {1},
         {{"Special feature two"}}},
        {"every purpose in a stack and no stack of purposes: a title without rows",
         [&](TCFData& d, models::TCFGlobalState& w) {
             for (auto& purpose : d.purposes) purpose.isPartOfASelectedStack = true;
             // Stack 4 names a special feature and no purpose, so it is listed in the features
             // card, after the feature that stands alone. The purposes card keeps its title
             // because the source list is not empty, though all its purposes are covered by
             // stacks.
             d.stacks = {stack(4, {}, {1})};
             w.categories->clear();
         },
         {0, 1},
         {{}, {"Special feature two", "Stack 4"}}},
        {"a stack with purposes and special features lists in the purposes card only; one with neither nowhere",
         [&](TCFData& d, models::TCFGlobalState& w) {
             for (auto& feature : d.specialFeatures) feature.isPartOfASelectedStack = true;
             // Stack 1 names both kinds and appears once, under the purposes. With both special
             // features covered by stacks, the features card is left with a title and no rows.
             d.stacks = {stack(2, {}, {}), stack(1, {1, 2}, {1, 2})};
             w.categories->clear();
         },
         {0, 1},
         {{"Purpose three", "Stack 1"}, {}}},
        {"nothing at all: an empty column",
         [](TCFData& d, models::TCFGlobalState& w) {
             d = TCFData();
             w.categories->clear();
         },
         {},
         {}},
    };
    const TCFData original = data;
    const auto categories = *working().categories;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's edits, so the cases do not depend on their order. The values
        // are assigned into the existing objects, which keeps the reference `data` valid.
        data = original;
        *working().categories = categories;
        c.edit(data, working());
        TCFFirstLayerContent pane(controller());
        const std::vector<CardView> cards = cardsOf(pane);
        std::vector<int> tags;
        std::vector<std::vector<std::string>> rows;
        for (const CardView& card : cards) {
            tags.push_back(tcfpane::tag(*card.title));
            // Added before the titles, so a card without rows gives an empty list instead of
            // vanishing from the result.
            rows.emplace_back();
            for (const Row& row : card.rows) rows.back().push_back(row.title);
        }
        EXPECT_EQ(tags, c.tags);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(TCFFirstLayerContentTest, TitlesFallBackToLiteralsOnlyWithoutSettings)
{
    screen.show();
    working().tcfUI.reset();
    {
        TCFFirstLayerContent pane(controller());
        const std::vector<CardView> cards = cardsOf(pane);
        ASSERT_EQ(cards.size(), 3u);
        EXPECT_EQ(cards[0].title->text(), "Purposes");
        EXPECT_EQ(cards[1].title->text(), "Special Features");
        EXPECT_EQ(cards[2].title->text(), "Non-IAB Purposes");
    }
    // The settings are back, but one label is empty. The title must then be empty as well: the
    // literals stand in for missing settings, not for a text that was left blank.
    working().initializeUISettings(screentest::tcfViewData().tcfUI);
    working().tcfUI->labels.general.features.clear();
    TCFFirstLayerContent pane(controller());
    EXPECT_EQ(cardsOf(pane)[1].title->text(), QString());
}

TEST_F(TCFFirstLayerContentTest, SwitchesWriteTheWorkingCopyOnly)
{
    screen.show();
    std::vector<CardView> cards = cardsOf(shownPane());
    CustomSwitch* purposeThree = cards[0].switches[0];
    CustomSwitch* stackOne = cards[0].switches[1];
    CustomSwitch* featureTwo = cards[1].switches[0];

    QTest::mouseClick(stackOne, Qt::LeftButton);
    // A reference into the working copy, so the later checks see the later clicks. Ids start at 1
    // and positions at 0: purposes[0] is purpose 1.
    const TCFData& data = *working().tcfData;
    // Stack 1 names purposes 1, 2 and special feature 1.
    EXPECT_TRUE(data.purposes[0].consent);
    EXPECT_TRUE(data.purposes[1].consent);
    EXPECT_FALSE(data.purposes[2].consent);
    EXPECT_TRUE(data.specialFeatures[0].consent);
    EXPECT_FALSE(data.specialFeatures[1].consent);
    EXPECT_FALSE(data.purposes[1].legitimateInterestConsent);
    // No other switch moves.
    EXPECT_FALSE(purposeThree->isOn());
    EXPECT_FALSE(featureTwo->isOn());

    QTest::mouseClick(purposeThree, Qt::LeftButton);
    QTest::mouseClick(featureTwo, Qt::LeftButton);
    EXPECT_TRUE(data.purposes[2].consent);
    EXPECT_TRUE(data.specialFeatures[1].consent);
    // Turning the stack off clears the purposes it names and leaves purpose 3 on, which was given
    // through its own switch. A stack must not touch anything outside its own lists.
    QTest::mouseClick(stackOne, Qt::LeftButton);
    EXPECT_FALSE(data.purposes[0].consent);
    EXPECT_TRUE(data.purposes[2].consent);

    // A pane built afterwards shows the working copy.
    TCFFirstLayerContent later(controller());
    EXPECT_TRUE(cardsOf(later)[0].rows[0].on);
}

TEST_F(TCFFirstLayerContentTest, ACategoryRowGivesEveryServiceANewStatusWithTheSameHistory)
{
    screen.show();
    std::vector<CardView> cards = cardsOf(shownPane());
    auto& categories = *working().categories;
    // Finds the first category that can be switched and has services. Its position also serves as
    // the index into the third card's switches, because that card lists the categories in their
    // order.
    std::size_t index = 0;
    while (index < categories.size() && (categories[index].isEssential || categories[index].services.empty())) ++index;
    ASSERT_LT(index, categories.size());
    auto& category = categories[index];
    // Some history to keep.
    category.services[0].consent.history.resize(2);
    category.services[0].consent.history[0].status = true;
    const auto history = category.services[0].consent.history;
    // Read before the click, since the expected status is the opposite of what the row showed and
    // not of each service's own status. If a row is on because one of two services is consented, a
    // click turns both off.
    const bool before = cards[2].switches[index]->isOn();

    QTest::mouseClick(cards[2].switches[index], Qt::LeftButton);
    for (const auto& service : category.services) {
        EXPECT_EQ(service.consent.status, !before) << service.id;
    }
    EXPECT_EQ(category.services[0].consent.history, history);

    // The essential row cannot be flipped.
    std::size_t essential = 0;
    while (!categories[essential].isEssential) ++essential;
    // A copy of the whole record, so the comparison after the click covers the services and their
    // history as well as the switch.
    const auto essentialBefore = categories[essential];
    QTest::mouseClick(cards[2].switches[essential], Qt::LeftButton);
    EXPECT_TRUE(cards[2].switches[essential]->isOn());
    EXPECT_EQ(categories[essential], essentialBefore);
}

TEST_F(TCFFirstLayerContentTest, RecordsThatMatchNoSwitchAreLeftAloneAndUnknownKindsThrow)
{
    screen.show();
    TCFFirstLayerContent& pane = shownPane();
    const TCFData before = *working().tcfData;

    // This switch is not part of the pane; it is passed to the handler directly to try ids and
    // kinds that no built row has. It is on, so a wrong match would show up as a consent being
    // set.
    CustomSwitch stray;
    stray.setType(SwitchKind::Purpose);
    stray.setSwitchId("99");
    stray.setOn(true);
    pane.handleSwitch(&stray);
    // "01" is not the decimal text of 1.
    stray.setSwitchId("01");
    pane.handleSwitch(&stray);
    EXPECT_EQ(*working().tcfData, before);

    working().tcfData.reset();
    // "1" is the id of an existing purpose, so the earlier mismatch no longer explains why nothing
    // happens. Here the data itself is missing, and the handler has to accept that without an
    // error.
    stray.setSwitchId("1");
    EXPECT_NO_THROW(pane.handleSwitch(&stray));

    // The kind is checked even though there is still no data: a vendor switch throws, where a
    // purpose switch was quietly ignored. FAIL is reached just when nothing was thrown.
    stray.setType(SwitchKind::Vendor);
    try {
        pane.handleSwitch(&stray);
        FAIL() << "no error for a vendor switch";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "TCFFirstLayerContent(handleSwitch): Cannot match with type: vendor");
    }
}

TEST_F(TCFFirstLayerContentTest, ScrollingBeforeTheHeaderIsMeasuredChangesNothing)
{
    // The view exists but was never shown: the header has no measured height.
    controller().view();
    TCFFirstLayerContent& pane = shownPane();
    ASSERT_FALSE(controller().screenState().headerOriginalHeight().has_value());

    // Scrolls by 60 points and ends the drag, which goes through both scroll callbacks. With no
    // measured header height there is nothing to shrink, so the pane's top distance stays at 20
    // and the header's height constant at 0.
    pane.scrollView()->scrollContentTo(60);
    pane.scrollView()->endDragging();
    EXPECT_EQ(pane.topConstraint()->constant(), 20.0);
    EXPECT_EQ(controller().screenState().headerHeightConstraintConstant(), 0.0);
    // The screen layout has to hold the pane's own constraint, not a copy, so that a change made
    // through one is seen through the other.
    EXPECT_EQ(controller().screenLayout()->paneTop(), pane.topConstraint());
}

}  // namespace
}  // namespace vardenix::containers
