#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "components/CustomButton.h"
#include "containers/BottomBar.h"
#include "controllers/MainViewController.h"
#include "tests/containers/GPDR/GPDRFixture.h"

namespace vardenix::gpdrtest {
namespace {

using screentest::ScreenHarness;
using Decisions = std::vector<sdk::UserDecision>;

// One flip of a person, on either tab.
struct Flip {
    enum Kind { Child, ServiceCard, Category } kind;
    std::string serviceId;          // Child, ServiceCard
    std::size_t categoryIndex = 0;  // Category
};

Flip child(std::string id)
{
    return {Flip::Child, std::move(id), 0};
}
Flip card(std::string id)
{
    return {Flip::ServiceCard, std::move(id), 0};
}
Flip category(std::size_t index)
{
    return {Flip::Category, {}, index};
}

void perform(GPDRTabsContent& pane, const Flip& flip)
{
    switch (flip.kind) {
    case Flip::Child:
        selectTab(pane, 0);
        openCategoryCard(pane, categoryIndexOf(pane, flip.serviceId));
        tap(childSwitch(pane, flip.serviceId).second);
        break;
    case Flip::ServiceCard:
        selectTab(pane, 1);
        tap(serviceCard(pane, flip.serviceId).serviceSwitch);
        break;
    case Flip::Category:
        selectTab(pane, 0);
        tap(pane.categoryCards().at(flip.categoryIndex).categorySwitch);
        break;
    }
}

// Every service's two switches agree, the pending decisions hold exactly the
// services whose switches differ from their consent status, and the switch
// of a category with services is on when one of them is. Opens every
// category card: rows built only now must show what happened before.
void expectScreenMatchesPending(GPDRTabsContent& pane, const Decisions& pending)
{
    openEveryCategoryCard(pane);
    for (const auto& card : pane.categoryCards()) {
        if (card.rows.empty() || !card.categorySwitch->isEnabled()) continue;
        const bool anyOn =
            std::any_of(card.rows.begin(), card.rows.end(), [](const auto& row) { return row.childSwitch->isOn(); });
        EXPECT_EQ(card.categorySwitch->isOn(), anyOn) << "category " << card.categoryIndex;
    }
    std::map<std::string, bool> pendingById;
    for (const auto& decision : pending) {
        EXPECT_TRUE(pendingById.emplace(decision.serviceId, decision.status).second) << "twice: " << decision.serviceId;
    }
    for (const auto& card : pane.serviceCards()) {
        const std::string& id = card.serviceSwitch->serviceId();
        EXPECT_EQ(childSwitch(pane, id).second->isOn(), card.serviceSwitch->isOn()) << id;
        bool status = false;
        for (const auto& category : pane.data().categories) {
            for (const auto& service : category.services) {
                if (service.id == id) status = service.consent.status;
            }
        }
        const bool shown = card.serviceSwitch->isOn();
        const auto entry = pendingById.find(id);
        if (shown == status) {
            EXPECT_EQ(entry, pendingById.end()) << id;
        } else {
            ASSERT_NE(entry, pendingById.end()) << id;
            EXPECT_EQ(entry->second, shown) << id;
        }
    }
}

TEST(GPDRSwitchCouplingTest, ACategoryFlipMovesItsChildrenAndEveryServiceSwitchOfItsCategory)
{
    ScreenHarness screen(threeCategories());
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    const auto& marketing = pane.categoryCards().at(2);

    openCategoryCard(pane, 2);
    tap(marketing.categorySwitch);
    EXPECT_FALSE(marketing.categorySwitch->isOn());
    for (const auto& row : marketing.rows) EXPECT_FALSE(row.childSwitch->isOn());
    for (const char* id : {"A", "B", "C"}) EXPECT_FALSE(serviceCard(pane, id).serviceSwitch->isOn()) << id;
    for (const char* id : {"E1", "E2"}) EXPECT_TRUE(serviceCard(pane, id).serviceSwitch->isOn()) << id;
    EXPECT_EQ(screen.controller().servicesUpdated(), (Decisions{{"A", false}, {"B", false}, {"C", false}}));

    tap(marketing.categorySwitch);
    for (const auto& row : marketing.rows) EXPECT_TRUE(row.childSwitch->isOn());
    for (const char* id : {"A", "B", "C"}) EXPECT_TRUE(serviceCard(pane, id).serviceSwitch->isOn()) << id;
    EXPECT_TRUE(screen.controller().servicesUpdated().empty());

    // The empty category's switch moves nothing and records nothing.
    tap(pane.categoryCards().at(1).categorySwitch);
    EXPECT_TRUE(pane.categoryCards().at(1).categorySwitch->isOn());
    EXPECT_TRUE(screen.controller().servicesUpdated().empty());
    for (const auto& card : pane.serviceCards()) EXPECT_TRUE(card.serviceSwitch->isOn());
}

TEST(GPDRSwitchCouplingTest, ServiceFlipsMoveTheirTwinAndRecomputeTheCategorySwitch)
{
    models::ViewData data = threeCategories();
    // Only A is consented, so the category switch follows A alone.
    data.categories[2].services[1].consent.status = false;
    data.categories[2].services[2].consent.status = false;
    ScreenHarness screen(data);
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    const auto& marketing = pane.categoryCards().at(2);
    ASSERT_TRUE(marketing.categorySwitch->isOn());

    // Off on the services tab: the category goes off, and the child, built
    // when its card first opens, shows the flip.
    perform(pane, card("A"));
    EXPECT_FALSE(marketing.categorySwitch->isOn());
    selectTab(pane, 0);
    openCategoryCard(pane, 2);
    EXPECT_FALSE(childSwitch(pane, "A").second->isOn());
    EXPECT_EQ(screen.controller().servicesUpdated(), (Decisions{{"A", false}}));

    // On as a child on the categories tab: the service card follows, the
    // category comes back on.
    perform(pane, child("B"));
    EXPECT_TRUE(serviceCard(pane, "B").serviceSwitch->isOn());
    EXPECT_TRUE(marketing.categorySwitch->isOn());
    EXPECT_EQ(screen.controller().servicesUpdated(), (Decisions{{"A", false}, {"B", true}}));

    perform(pane, child("B"));
    EXPECT_FALSE(serviceCard(pane, "B").serviceSwitch->isOn());
    EXPECT_FALSE(marketing.categorySwitch->isOn());
    EXPECT_EQ(screen.controller().servicesUpdated(), (Decisions{{"A", false}}));
}

TEST(GPDRSwitchCouplingTest, DisabledChildSwitchesNeverMove)
{
    models::ViewData data = threeCategories();
    // A listed under the essential category too: service cards 2 (essential,
    // disabled) and 3 carry the same id.
    data.categories[0].services.push_back(data.categories[2].services[0]);
    ScreenHarness screen(data);
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    const auto& essential = pane.categoryCards().at(0);
    const auto& marketing = pane.categoryCards().at(2);
    ASSERT_EQ(pane.serviceCards().at(2).serviceSwitch->serviceId(), "A");
    ASSERT_EQ(pane.serviceCards().at(3).serviceSwitch->serviceId(), "A");
    EXPECT_FALSE(pane.serviceCards().at(2).serviceSwitch->isEnabled());

    selectTab(pane, 1);
    tap(pane.serviceCards().at(3).serviceSwitch);
    // The rows are built after the flip, and show it.
    selectTab(pane, 0);
    openCategoryCard(pane, 0);
    openCategoryCard(pane, 2);
    ASSERT_EQ(essential.rows.size(), 3U);
    EXPECT_FALSE(essential.rows[2].childSwitch->isEnabled());
    EXPECT_FALSE(marketing.rows[0].childSwitch->isOn());
    EXPECT_TRUE(essential.rows[2].childSwitch->isOn());
    EXPECT_TRUE(essential.categorySwitch->isOn());
    EXPECT_TRUE(marketing.categorySwitch->isOn());
    EXPECT_EQ(screen.controller().servicesUpdated(), (Decisions{{"A", false}}));

    // A child flip moves every service card of its id, one entry per id.
    tap(marketing.rows[0].childSwitch);
    EXPECT_TRUE(pane.serviceCards().at(2).serviceSwitch->isOn());
    EXPECT_TRUE(pane.serviceCards().at(3).serviceSwitch->isOn());
    EXPECT_TRUE(screen.controller().servicesUpdated().empty());
}

// The three categories and a fourth, "Retargeting" (R1, R2, consented),
// that shares the "marketing" slug with category 2.
models::ViewData twoMarketingCategories()
{
    models::ViewData data = threeCategories();
    const Service& model = data.categories[2].services[0];
    data.categories.push_back(Category::make("Ads that follow you", false, false, "Retargeting",
                                             {serviceLike(model, "R1", "Follower", "marketing", true, false),
                                              serviceLike(model, "R2", "Pixel", "marketing", true, false)},
                                             "marketing"));
    for (const Service& service : data.categories.back().services) data.services.push_back(service);
    return data;
}

struct SequenceCase {
    const char* name;
    std::vector<Flip> flips;
    Decisions pending;
    models::ViewData (*data)() = threeCategories;
};

TEST(GPDRSwitchCouplingTest, SaveSendsWhatTheScreenShows)
{
    const std::vector<SequenceCase> cases{
        {"child off", {child("B")}, {{"B", false}}},
        {"child off and on", {child("B"), child("B")}, {}},
        {"category off", {category(2)}, {{"A", false}, {"B", false}, {"C", false}}},
        {"category off and on", {category(2), category(2)}, {}},
        // A category flip after a service flip keeps the service's decision.
        {"child, then category", {child("B"), category(2)}, {{"B", false}, {"A", false}, {"C", false}}},
        {"child, category, category", {child("B"), category(2), category(2)}, {}},
        {"service card, then category", {card("A"), category(2)}, {{"A", false}, {"B", false}, {"C", false}}},
        {"category, then a service card back on", {category(2), card("B")}, {{"A", false}, {"C", false}}},
        {"category off, child back on, category off again",
         {category(2), child("C"), category(2)},
         {{"A", false}, {"B", false}, {"C", false}}},
        // Rows built only after flips made on the services tab.
        {"two service cards", {card("A"), card("B")}, {{"A", false}, {"B", false}}},
        {"every service card of a category",
         {card("A"), card("B"), card("C")},
         {{"A", false}, {"B", false}, {"C", false}}},
        // Two categories with one slug: each switch moves its own services.
        {"category off beside another of its slug",
         {category(2)},
         {{"A", false}, {"B", false}, {"C", false}},
         twoMarketingCategories},
        {"the other category of the slug off", {category(3)}, {{"R1", false}, {"R2", false}}, twoMarketingCategories},
        {"both off, one back on",
         {category(2), category(3), category(2)},
         {{"R1", false}, {"R2", false}},
         twoMarketingCategories},
        {"a service card of one, then the other category",
         {card("R1"), category(2)},
         {{"R1", false}, {"A", false}, {"B", false}, {"C", false}},
         twoMarketingCategories},
    };
    for (const SequenceCase& sequence : cases) {
        SCOPED_TRACE(sequence.name);
        ScreenHarness screen(sequence.data());
        screen.show();
        GPDRTabsContent& pane = paneOf(screen);
        for (const Flip& flip : sequence.flips) perform(pane, flip);

        EXPECT_EQ(screen.controller().servicesUpdated(), sequence.pending);
        expectScreenMatchesPending(pane, screen.controller().servicesUpdated());

        if (sequence.pending.empty()) continue;
        tap(screen.controller().bottomBar()->saveChangesButton());
        ASSERT_EQ(screen.decisions.size(), 1U);
        EXPECT_EQ(screen.decisions[0].callback, "updateServices");
        EXPECT_EQ(screen.decisions[0].gdprUserDecisions, sequence.pending);
    }
}

// The services tab is built when first needed: flips made on the categories
// tab before then must show on its cards once it exists.
TEST(GPDRSwitchCouplingTest, AServicesTabBuiltAfterFlipsShowsThem)
{
    const std::vector<SequenceCase> cases{
        {"child off", {child("B")}, {{"B", false}}},
        {"child off and on", {child("B"), child("B")}, {}},
        {"category off", {category(2)}, {{"A", false}, {"B", false}, {"C", false}}},
        {"category off, child back on", {category(2), child("C")}, {{"A", false}, {"B", false}}},
    };
    for (const SequenceCase& sequence : cases) {
        SCOPED_TRACE(sequence.name);
        ScreenHarness screen(sequence.data());
        screen.show();
        GPDRTabsContent& pane = paneOf(screen);
        ASSERT_FALSE(pane.isServicesTabBuilt());
        for (const Flip& flip : sequence.flips) perform(pane, flip);
        ASSERT_FALSE(pane.isServicesTabBuilt());

        EXPECT_EQ(screen.controller().servicesUpdated(), sequence.pending);
        selectTab(pane, 1);
        ASSERT_TRUE(pane.isServicesTabBuilt());
        expectScreenMatchesPending(pane, screen.controller().servicesUpdated());
    }
}

}  // namespace
}  // namespace vardenix::gpdrtest
