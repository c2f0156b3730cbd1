// The publisher's own categories and services on the TCF second layer: the
// category card with its service rows, the non-IAB vendor card with its
// detail sections and consent history, and their expand actions.

#include <gtest/gtest.h>

#include <QLabel>
#include <QUrl>
#include <algorithm>
#include <numbers>

#include "TCFCardsFixture.h"
#include "components/CustomSwitch.h"
#include "components/HistoryTable.h"
#include "components/ServiceSectionContainer.h"
#include "containers/TCF/SecondLayerCard.h"
#include "platform/ui/UrlOpener.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ViewStyling.h"

namespace vardenix::tcfcardstest {
namespace {

using components::CustomSwitch;
using components::SwitchKind;
using containers::CategoryCard;
using containers::VendorCard;
using models::ServiceSection;
using services::dataFacade::CONSENT_TYPE;
using services::settings::Category;
using services::settings::Service;

// Builds a service record for the cards under test. Leaving historyEntries at 0 keeps the consent
// history empty, and the vendor card then builds no history table at all.
Service service(const std::string& id, const std::string& name, bool status, int historyEntries = 0)
{
    Service made;
    made.id = id;
    made.name = name;
    made.consent.status = status;
    for (int i = 0; i < historyEntries; ++i) {
        // Entry i gets a true first argument when i is even and a time 3600 * i after the base.
        // With three entries that is true, false, true at offsets 0, 3600 and 7200, so no two
        // entries of one service are equal.
        made.consent.history.push_back(
            screentest::historyEntry(i % 2 == 0, CONSENT_TYPE::EXPLICIT, 1700000000.0 + 3600.0 * i));
    }
    return made;
}

// Builds a category whose texts derive from the slug: "marketing" gives the label "Label
// marketing" and the text "About marketing". The services are taken by value and moved in, so a
// caller can pass a temporary list or keep its own copy.
Category category(const std::string& slug, bool essential, std::vector<Service> services)
{
    Category made;
    made.slug = slug;
    made.label = "Label " + slug;
    // Both description fields get the same text, so the check on the card's description label
    // would hold whichever of the two the card read.
    made.description = made.categoryDescription = "About " + slug;
    made.isEssential = essential;
    made.services = std::move(services);
    return made;
}

// The `checked` value of a case goes into the card as the category's state and comes back as the
// expected state of the category switch. The service rows are compared with their own consent
// status instead, so the two levels are checked independently.
TEST(CategoryCard, SwitchesFollowTheCategoryAndLandInTheMaps)
{
    struct Case {
        const char* name;
        Category category;
        bool checked;
    };
    // The essential case mixes a consented and a refused service on purpose: "s2" has to show off
    // inside a category that is on. Being essential locks a row but does not turn it on.
    const Case cases[] = {
        {"essential", category("essential", true, {service("s1", "One", true), service("s2", "Two", false)}), true},
        {"optional, nothing consented", category("marketing", false, {service("s3", "Three", false)}), false},
    };
    CardsWorld world;
    const auto& theme = world.state.theme();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The card has no parent here, so the test owns it. It is declared after the world and
        // destroyed at the end of the pass, before the next card is built and while the cards
        // object that made it still exists.
        std::unique_ptr<CategoryCard> card(world.cards->getCategoryCardView({c.category, c.checked}, 2));
        CustomSwitch* categorySwitch = card->categorySwitch();
        EXPECT_EQ(categorySwitch->type(), SwitchKind::Category);
        EXPECT_EQ(categorySwitch->switchId(), c.category.slug);
        EXPECT_EQ(categorySwitch->isOn(), c.checked);
        EXPECT_EQ(categorySwitch->isEnabled(), !c.category.isEssential);
        // The identifier is the label with "Radio" directly after it, so the first case expects
        // "Label essentialRadio" with no space between. UI automation that looks up the switch
        // depends on this exact text.
        EXPECT_EQ(categorySwitch->accessibilityIdentifier().toStdString(), c.category.label + "Radio");
        // Essential or not, a switch has the theme's colours; a disabled one draws the grey.
        const QColor onTint = theme.brandSecondaryColor;
        EXPECT_EQ(categorySwitch->onTintColor(), onTint);
        EXPECT_EQ(categorySwitch->disabledTintColor(), theme.fontTertiaryColor);
        EXPECT_EQ(card->titleLabel()->text().toStdString(), c.category.label);
        EXPECT_EQ(card->descriptionLabel()->text().toStdString(), c.category.categoryDescription);
        EXPECT_EQ(world.cards->purposesTabCategorySwitches()[c.category.slug], categorySwitch);

        // The sizes must agree before the loop, which indexes the card's switches with positions
        // of the category's services. Row i belongs to service i, so the order is checked along
        // with the content.
        ASSERT_EQ(card->serviceSwitches().size(), c.category.services.size());
        for (std::size_t i = 0; i < c.category.services.size(); ++i) {
            CustomSwitch* row = card->serviceSwitches()[i];
            const Service& expected = c.category.services[i];
            EXPECT_EQ(row->type(), SwitchKind::Service);
            EXPECT_EQ(row->serviceId(), expected.id);
            EXPECT_EQ(row->categorySlug(), c.category.slug);
            EXPECT_TRUE(row->isChildren());
            EXPECT_EQ(row->isOn(), expected.consent.status);
            EXPECT_EQ(row->isEnabled(), !c.category.isEssential);
            EXPECT_EQ(row->onTintColor(), onTint);
            EXPECT_EQ(world.cards->purposesTabServicesSwitches()[expected.id], row);
            // This is the way back from a row's switch to the card that holds it, which code that
            // receives just the switch can use.
            EXPECT_EQ(CategoryCard::of(row), card.get());
        }
    }
}

// Both cards use slug "a" and service "s1" and are alive at the same time, so the two map checks
// can tell them apart: the entries have to point into the second card, the one built last.
TEST(CategoryCard, LaterCardsReplaceMapEntriesOfTheSameKey)
{
    CardsWorld world;
    const Service shared = service("s1", "Shared", true);
    std::unique_ptr<CategoryCard> first(world.cards->getCategoryCardView({category("a", false, {shared}), true}, 0));
    std::unique_ptr<CategoryCard> second(world.cards->getCategoryCardView({category("a", false, {shared}), true}, 1));
    EXPECT_EQ(world.cards->purposesTabServicesSwitches()["s1"], second->serviceSwitches()[0]);
    EXPECT_EQ(world.cards->purposesTabCategorySwitches()["a"], second->categorySwitch());
    // The first card still lives at this point and has a switch for "s1". The lookup is
    // nevertheless expected to give null: an entry that was replaced does not go back to the older
    // card.
    second.reset();
    // A destroyed card leaves no dangling switch behind.
    EXPECT_EQ(world.cards->purposesTabServicesSwitches()["s1"], nullptr);
}

// Uses two cards side by side, one with services and one without, to show that a tap moves just
// the card it lands on. The cards are raw pointers because the layout gives them a parent, and the
// stage's window deletes them.
TEST(CategoryCard, HeaderAndArrowToggleTheServiceRowsIndependently)
{
    CardsWorld world;
    auto* withRows = world.cards->getCategoryCardView(
        {category("a", false, {service("s1", "One", false), service("s2", "Two", true)}), true}, 0);
    auto* empty = world.cards->getCategoryCardView({category("b", false, {}), false}, 1);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(withRows);
    layout->addWidget(empty);
    // The stage is declared after the world and so goes first, taking the cards with it while the
    // world they report to is still there. It also has to be shown, since isVisible() is false for
    // a child of a hidden window.
    Stage stage(column);

    EXPECT_FALSE(withRows->isExpanded());
    tap(withRows->descriptionLabel());
    EXPECT_TRUE(withRows->isExpanded());
    EXPECT_TRUE(withRows->serviceRows()[1]->isVisible());
    // The rotation is in radians, so an open card's arrow has made half a turn. The comparison
    // allows for rounding here, while the closed state is expected to be exactly 0.
    EXPECT_DOUBLE_EQ(withRows->arrow()->rotation(), std::numbers::pi);
    EXPECT_FALSE(empty->isExpanded());
    tap(withRows->arrow());
    EXPECT_FALSE(withRows->isExpanded());
    EXPECT_EQ(withRows->arrow()->rotation(), 0.0);
    // Opening through the header and closing through the arrow both count, so the callback reports
    // taps and not just openings.
    EXPECT_EQ(world.viewTaps, 2);

    // Without services, opening shows the separator line alone.
    tap(empty->arrow());
    EXPECT_TRUE(empty->isExpanded());
    EXPECT_TRUE(empty->separator()->isVisible());
    EXPECT_TRUE(empty->serviceRows().empty());

    // A flip is the switch's, not the header's.
    QTest::mouseClick(withRows->categorySwitch(), Qt::LeftButton);
    EXPECT_FALSE(withRows->isExpanded());
    ASSERT_EQ(world.flips.size(), 1u);
    EXPECT_FALSE(world.flips[0].on);
}

// Builds a section from its type: "tags" gives the key "Key tags", the type "tags" and the title
// "Title tags". Passing "" as the description yields a present but empty optional, which is not
// the same as std::nullopt.
ServiceSection section(std::string type, std::optional<std::string> description, models::ServiceSectionContent content)
{
    return {"Key " + type, type, "Title " + type, std::move(description), std::move(content)};
}

TEST(VendorCard, HeaderAndSwitchCarryTheServiceAndItsRow)
{
    CardsWorld world;
    // Gives row 2 a section list that exists but is empty. The card is then inside the list and
    // still has no sections, unlike a card whose index lies beyond the end.
    world.expandedServicesInfo.resize(3);
    std::unique_ptr<VendorCard> card(
        world.cards->getVendorsCardView(category("essential", true, {}), service("s9", "", true), 2));
    EXPECT_EQ(card->tag(), 2);
    CustomSwitch* made = card->vendorSwitch();
    EXPECT_EQ(made->type(), SwitchKind::VendorService);
    EXPECT_EQ(made->serviceId(), "s9");
    EXPECT_EQ(made->categorySlug(), "essential");
    // A vendor switch is told apart by its service id and category slug; its own switch id stays
    // empty. Code that handles flips must therefore look at the kind before choosing which id to
    // read.
    EXPECT_TRUE(made->switchId().empty());
    EXPECT_FALSE(made->isChildren());
    EXPECT_TRUE(made->isOn());
    // The service's consent decides whether the switch is on, and the category's essential flag
    // decides whether it can be moved. Here the result is on and locked.
    EXPECT_FALSE(made->isEnabled());
    EXPECT_EQ(made->disabledTintColor(), world.state.theme().fontTertiaryColor);
    // The identifier ends in "Radio" as on the category card. The service was given an empty name,
    // so nothing stands before it.
    EXPECT_EQ(made->accessibilityIdentifier(), QStringLiteral("Radio"));
    EXPECT_EQ(card->categoryLabel()->text(), QStringLiteral("Label essential"));
    EXPECT_EQ(world.cards->vendorsTabServicesSwitches()["s9"], made);
    EXPECT_FALSE(card->isExpanded());
    // No history: the detail holds the separator only.
    EXPECT_EQ(card->historyTable(), nullptr);
    EXPECT_EQ(card->detailView()->layout()->count(), 1);
}

// Each case puts a single section into row 0 of a fresh world, so the number of containers
// directly tells whether that section was kept. A description or title does not save a section
// whose content is empty: the tags cases carry "Explains" and are still dropped.
TEST(VendorCard, SectionsWithNothingToShowAreLeftOut)
{
    struct Case {
        const char* name;
        ServiceSection section;
        bool shown;
    };
    using List = std::vector<std::string>;
    // The close pairs mark the limits. One empty tag counts as nothing while two empty tags are
    // shown; a link of two spaces is treated like an empty one; and a "vertical" section needs a
    // list, so the plain text "Company" is not shown although it is not empty.
    const Case cases[] = {
        {"description with text", section("description", "", std::string("Text")), true},
        {"description with empty text", section("description", "", std::string()), false},
        {"tags with an empty list", section("tags", "Explains", List{}), false},
        {"tags with one empty text", section("tags", "Explains", List{""}), false},
        {"tags with two empty texts", section("tags", "Explains", List{"", ""}), true},
        {"vertical with an empty list", section("vertical", "", List{}), false},
        {"vertical with names", section("vertical", "", List{"Company", "Street 1"}), true},
        {"vertical holding a text", section("vertical", "", std::string("Company")), false},
        {"url with empty text", section("url", "", std::string()), false},
        {"url with blank text", section("url", "", std::string("  ")), false},
        {"url with a link", section("url", "", std::string("https://policy.example")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardsWorld world;
        // The outer list has one entry per service row and the inner one holds that row's
        // sections, so this is one row with one section, matching the row index 0 given to the
        // card below.
        world.expandedServicesInfo = {{c.section}};
        std::unique_ptr<VendorCard> card(
            world.cards->getVendorsCardView(category("a", false, {}), service("s1", "One", false), 0));
        ASSERT_EQ(card->sectionContainers().size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(card->sectionContainers()[0]->type(), c.section.category);
        }
    }
}

TEST(VendorCard, SectionTextsAndLinks)
{
    CardsWorld world;
    world.expandedServicesInfo = {{
        section("description", "", std::string("Content shown")),
        section("url", "", std::string("https://policy.example")),
    }};
    auto* card = world.cards->getVendorsCardView(category("a", false, {}), service("s1", "One", false), 0);
    Stage stage(card);
    tap(card->nameLabel());
    // The test stops here if the card did not open, because the link tapped later sits in the
    // card's detail.
    ASSERT_TRUE(card->isExpanded());
    auto* description = card->sectionContainers()[0]->findChild<QLabel*>(QStringLiteral("expandedServiceDescription"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->text(), QStringLiteral("Content shown"));
    // The description label is found by its object name, but the link is searched by its text
    // among the container's labels. If none matches, `link` stays null and the assertion ends the
    // test before the tap.
    const auto labels = card->sectionContainers()[1]->findChildren<QLabel*>();
    QLabel* link = nullptr;
    for (QLabel* label : labels) {
        if (label->text() == QStringLiteral("https://policy.example")) link = label;
    }
    ASSERT_NE(link, nullptr);
    tap(link);
    // The tap ends in the world's list through the linkTapped signal. The cards object opens
    // nothing itself, so no URL handler is needed in this test.
    EXPECT_EQ(world.links, std::vector<std::string>{"https://policy.example"});
}

TEST(VendorCard, DetailSectionsOutsideTheListAreNotRead)
{
    // The per-service lists were made for other data (a language change
    // that changed the services): a card beyond them has no sections and its
    // expand keeps away from the flags.
    CardsWorld world;
    world.expandedServicesInfo = {{section("description", "", std::string("Text"))}};
    world.toggledServices = {false};
    // Row 5 lies beyond both lists, which hold one entry each. Building the card must not index
    // the section list, and the tap must neither write to the flags nor make that list longer: it
    // is still {false} after the card has opened.
    auto* card = world.cards->getVendorsCardView(category("a", false, {}), service("s5", "Five", false), 5);
    Stage stage(card);
    EXPECT_TRUE(card->sectionContainers().empty());
    tap(card->nameLabel());
    EXPECT_TRUE(card->isExpanded());
    EXPECT_EQ(world.toggledServices, std::vector<bool>{false});
}

TEST(VendorCard, HistoryTableHeightsAndFooter)
{
    struct Case {
        int entries;
        int height;
        bool footer;
    };
    // A 40-point column header, 57-point rows, and the table's one-point border.
    const Case cases[] = {{1, 99, false}, {2, 156, false}, {3, 213, false}, {4, 213, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        CardsWorld world;
        auto* card =
            world.cards->getVendorsCardView(category("a", false, {}), service("s1", "One", true, c.entries), 0);
        Stage stage(card);
        tap(card->nameLabel());
        ASSERT_NE(card->historyTable(), nullptr);
        // The column header and at most three whole rows; the others hidden.
        const components::HistoryTable& table = *card->historyTable();
        EXPECT_EQ(table.height(), c.height);
        EXPECT_EQ(table.shownRows(), std::min(c.entries, 3));
        for (int row = 0; row < table.numberOfRows(); ++row) {
            EXPECT_EQ(table.cellForRow(row)->isVisible(), row < 3) << row;
        }
        EXPECT_EQ(card->tableFooter() != nullptr, c.footer);
        auto* detail = card->detailView()->layout();
        QWidget* last = detail->itemAt(detail->count() - 1)->widget();
        // The history closes the detail view. With up to three entries the table is the last
        // widget, and with four the "Show more" footer comes after it.
        EXPECT_EQ(last, c.footer ? card->tableFooter() : static_cast<QWidget*>(card->historyTable()));
        if (c.footer) {
            EXPECT_EQ(card->showMoreLabel()->text(), QStringLiteral("Show more"));
            EXPECT_TRUE(card->showMoreLabel()->font().underline());
        }
    }
}

TEST(VendorCard, ShowMoreTogglesAFiveEntryHistory)
{
    CardsWorld world;
    auto* card = world.cards->getVendorsCardView(category("a", false, {}), service("s1", "One", true, 5), 0);
    Stage stage(card);
    tap(card->nameLabel());
    // Taken after the tap has settled, so it is the height of the open card with three of its five
    // history rows showing. It is the base for the growth check below.
    const int collapsedCard = card->height();
    auto* table = card->historyTable();
    EXPECT_EQ(table->height(), 213);
    EXPECT_FALSE(table->cellsList()[4]->isVisible());

    tap(card->showMoreLabel());
    // All five rows now count: 40 + 5 * 57 + 2 = 327. That is 114 more than before, two rows of
    // 57, and the card has to grow by the same amount or the added rows would be cut off.
    EXPECT_EQ(table->height(), 327);
    EXPECT_EQ(card->showMoreLabel()->text(), QStringLiteral("Show less"));
    EXPECT_TRUE(table->cellsList()[4]->isVisible());
    EXPECT_EQ(card->height(), collapsedCard + 114);

    tap(card->showMoreLabel());
    EXPECT_EQ(table->height(), 213);
    EXPECT_EQ(card->showMoreLabel()->text(), QStringLiteral("Show more"));
    EXPECT_FALSE(card->showMoreLabel()->font().underline());
    // One tap opened the card and two went to the footer label, so "Show more" and "Show less"
    // report through the same callback as the header.
    EXPECT_EQ(world.viewTaps, 3);
}

TEST(VendorCard, ExpandFlagFollowsWhatTheCardShows)
{
    CardsWorld world;
    world.toggledServices = {false, true};
    // Row 1 was open in a pane that is gone: the new card starts closed.
    auto* card = world.cards->getVendorsCardView(category("a", false, {}), service("s2", "Two", false), 1);
    Stage stage(card);
    EXPECT_FALSE(card->isExpanded());
    EXPECT_EQ(card->arrow()->rotation(), 0.0);

    tap(card->arrow());
    EXPECT_TRUE(card->isExpanded());
    EXPECT_DOUBLE_EQ(card->arrow()->rotation(), std::numbers::pi);
    // The flag for row 1 was already true and stays true. This shows that the card writes its new
    // state instead of inverting the stored flag, which would have turned it false while the card
    // stood open.
    EXPECT_EQ(world.toggledServices, (std::vector<bool>{false, true}));

    tap(card->categoryLabel());
    EXPECT_FALSE(card->isExpanded());
    EXPECT_EQ(card->arrow()->rotation(), 0.0);
    EXPECT_EQ(world.toggledServices, (std::vector<bool>{false, false}));
}

// Runs the vendor card against a real controller, where the tests above use the plain lists of
// CardsWorld. The cards object is built from the controller and has to find the section lists and
// expand flags there.
TEST(VendorCardOnAScreen, ReadsTheControllersListsAndOpensLinksThroughIt)
{
    screentest::ScreenHarness harness(screentest::tcfViewData());
    harness.show();
    auto& controller = harness.controller();
    const auto& categories = controller.data().categories;
    ASSERT_FALSE(categories.empty());
    ASSERT_FALSE(categories[0].services.empty());
    ASSERT_FALSE(controller.expandedServicesInfo().empty());

    std::vector<std::string> opened;
    // While this object lives, http and https URLs go to the lambda, so no browser is started.
    // `opened` is declared first because the lambda writes to it by reference.
    const platform::ui::ScopedUrlHandler handler(
        {"http", "https"}, [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); });
    containers::TCFSecondLayerCards cards(controller);
    // The cards tell of a link; the screen's owner opens it.
    QObject::connect(&cards, &containers::TCFSecondLayerCards::linkTapped, &controller,
                     &controllers::MainViewController::handleGeneralClickUrl);
    auto* card = cards.getVendorsCardView(categories[0], categories[0].services[0], 0);
    Stage stage(card);
    // The sections are the controller's for row 0.
    const auto& sections = controller.expandedServicesInfo()[0];
    ASSERT_FALSE(card->sectionContainers().empty());
    EXPECT_EQ(card->sectionContainers()[0]->type(), sections[0].category);
    tap(card->nameLabel());
    EXPECT_TRUE(card->isExpanded());
    EXPECT_TRUE(controller.toggledServices()[0]);

    // Only labels that start with "http" inside the "Privacy Policy" container are tapped. The
    // final check expects exactly one opened URL, so a second link label there, or a tap reported
    // twice, would fail the test.
    for (auto* container : card->sectionContainers()) {
        if (container->type() != std::optional<std::string>("Privacy Policy")) continue;
        for (QLabel* label : container->findChildren<QLabel*>()) {
            if (label->text().startsWith(QStringLiteral("http"))) tap(label);
        }
    }
    const auto policy =
        std::find_if(sections.begin(), sections.end(), [](const auto& s) { return s.category == "Privacy Policy"; });
    ASSERT_NE(policy, sections.end());
    EXPECT_EQ(opened, std::vector<std::string>{*policy->contentText()});
}

// Draws both card kinds open, with the three section types and a history long enough for the
// footer, and saves a picture for people to look at.
TEST(NonIABCardGallery, RendersCategoryAndVendorCards)
{
    CardsWorld world;
    world.expandedServicesInfo = {{
        section("description", "", std::string("Collects statistics about visits.")),
        section("tags", "Purposes of the processing", std::vector<std::string>{"Analytics", "Optimization"}),
        section("url", "", std::string("https://policy.example")),
    }};
    auto* categoryCard = world.cards->getCategoryCardView(
        {category("marketing", false, {service("s1", "Analytics", true), service("s2", "Ads", false)}), true}, 0);
    auto* vendorCard =
        world.cards->getVendorsCardView(category("marketing", false, {}), service("s1", "Analytics", true, 5), 0);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    layout->addWidget(categoryCard);
    layout->addWidget(vendorCard);
    utils::setBackgroundColor(*column, world.state.theme().brandQuaternaryColor);
    Stage stage(column);
    tap(categoryCard->arrow());
    tap(vendorCard->arrow());
    // The height is read after both cards have opened, so the picture covers the whole column and
    // not the stage's initial 900 points. Settling once more lets the new size reach the layout
    // before the window is saved.
    stage.window.resize(375, column->sizeHint().height());
    Stage::settle();
    screentest::saveToGallery(stage.window, "tcf-non-iab-cards");
}

}  // namespace
}  // namespace vardenix::tcfcardstest
