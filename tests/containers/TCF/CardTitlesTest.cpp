// Card titles and addresses with real data, in every card of both panes: a
// title of several words shows all its lines in the room its switch and arrow
// leave (never under them), and a long address wraps inside its card.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TCFCardsFixture.h"
#include "components/HistoryTable.h"
#include "containers/TCF/SecondLayerCard.h"
#include "services/tcf/interfaces/TCFData.h"
#include "tests/containers/GPDR/GPDRFixture.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::tcfcardstest {
namespace {

using services::settings::Category;
using services::settings::Service;
using services::tcf::interfaces::TCFSpecialPurpose;

constexpr const char* longTitle = "Functional cookies and similar technologies of our partners";
// 25 characters in three words, as vendor names are.
constexpr const char* vendorName = "Audience Measurement GmbH";
constexpr const char* longAddress =
    "https://privacy.partner-network.example/policies/consent-management/vendor-privacy-statement?lang=en";

// What a row looks at: a text of a card, the card it must stay inside and
// the controls of its header, which it must not run under.
struct Shown {
    const QLabel* text = nullptr;
    const QWidget* card = nullptr;
    std::vector<const QWidget*> controls;
    // An address is one word and wraps inside it; titles wrap between words.
    bool wholeWords = true;
};

QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Each row builds what it shows in a world it keeps alive for the checks.
using Keep = std::vector<std::shared_ptr<void>>;
struct Row {
    const char* name;
    std::function<Shown(Keep& keep)> show;
};

Service namedService(const std::string& id, const std::string& name)
{
    Service made;
    made.id = id;
    made.name = name;
    return made;
}

Category namedCategory(const std::string& label, std::vector<Service> services)
{
    Category made;
    made.slug = "functional";
    made.label = label;
    made.categoryDescription = "What these services do for the site";
    made.services = std::move(services);
    return made;
}

// A TCF card on a stage as wide as a card of the vendors table.
template <class CardType>
CardType* staged(CardType* card, Keep& keep)
{
    keep.push_back(std::make_shared<Stage>(card, 343));
    return card;
}

// A GDPR screen with a category and a service of long multi-word names.
std::shared_ptr<screentest::ScreenHarness> gdprScreen()
{
    models::ViewData data = gpdrtest::threeCategories();
    data.categories[2].label = longTitle;
    data.categories[2].services[0].name = longTitle;
    data.services.clear();
    for (const Category& category : data.categories) {
        for (const Service& service : category.services) data.services.push_back(service);
    }
    auto screen = std::make_shared<screentest::ScreenHarness>(data);
    screen->show();
    return screen;
}

TEST(CardTitles, ShowEveryLineBesideTheirControlsAndAddressesWrap)
{
    const std::vector<Row> rows{
        {"GDPR category title of several words",
         [](Keep& keep) {
             auto screen = gdprScreen();
             keep.push_back(screen);
             const auto& card = gpdrtest::paneOf(*screen).categoryCards().at(2);
             return Shown{card.titleLabel, card.card, {card.categorySwitch, card.expandArrow}};
         }},
        {"GDPR service name of several words",
         [](Keep& keep) {
             auto screen = gdprScreen();
             keep.push_back(screen);
             auto& pane = gpdrtest::paneOf(*screen);
             gpdrtest::selectTab(pane, 1);
             const auto& card = pane.serviceCards().at(2);
             return Shown{card.nameLabel, card.card, {card.serviceSwitch, card.expandArrow}};
         }},
        {"TCF category title of several words",
         [](Keep& keep) {
             auto world = std::make_shared<CardsWorld>();
             keep.push_back(world);
             auto* card = staged(world->cards->getCategoryCardView({namedCategory(longTitle, {}), false}, 0), keep);
             return Shown{card->titleLabel(), card, {card->categorySwitch(), card->arrow()}};
         }},
        {"TCF non-IAB vendor name of 25 characters",
         [](Keep& keep) {
             auto world = std::make_shared<CardsWorld>();
             keep.push_back(world);
             const Service service = namedService("s1", vendorName);
             auto* card =
                 staged(world->cards->getVendorsCardView(namedCategory("Functional", {service}), service, 0), keep);
             return Shown{card->nameLabel(), card, {card->vendorSwitch(), card->arrow()}};
         }},
        {"TCF header-only card title beside its arrow",
         [](Keep& keep) {
             auto world = std::make_shared<CardsWorld>();
             keep.push_back(world);
             auto* card = staged(
                 world->cards->getIABHeaderOnlyCardView(TCFSpecialPurpose("Description", "Legal", 1, longTitle), 0),
                 keep);
             return Shown{card->titleLabel(), card, {card->arrow()}};
         }},
        {"TCF non-IAB vendor policy address",
         [](Keep& keep) {
             auto world = std::make_shared<CardsWorld>();
             keep.push_back(world);
             world->expandedServicesInfo = {
                 {models::ServiceSection("Privacy Policy", "url", "Privacy policy", "", std::string(longAddress))}};
             const Service service = namedService("s1", vendorName);
             auto* card =
                 staged(world->cards->getVendorsCardView(namedCategory("Functional", {service}), service, 0), keep);
             tap(card->nameLabel());
             const QLabel* address = nullptr;
             for (const QLabel* label : card->findChildren<QLabel*>()) {
                 if (label->text() == QString::fromLatin1(longAddress)) address = label;
             }
             return Shown{address, card, {}, false};
         }},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(row.name);
        Keep keep;
        const Shown shown = row.show(keep);
        ASSERT_NE(shown.text, nullptr);
        ASSERT_TRUE(shown.text->isVisible());
        const QRect text = inWindow(shown.text);
        // Every line of the text, every word whole; a label that does not
        // wrap has its whole text on its one line.
        EXPECT_GE(text.height(), shown.text->heightForWidth(text.width()));
        if (!shown.text->wordWrap()) {
            EXPECT_LE(QFontMetrics(shown.text->font()).horizontalAdvance(shown.text->text()),
                      shown.text->contentsRect().width());
        }
        if (shown.wholeWords) {
            EXPECT_GE(text.width() + 1, components::longestWordWidth(shown.text)) << text.width();
        }
        EXPECT_TRUE(inWindow(shown.card).contains(text)) << text.right() << " past " << inWindow(shown.card).right();
        for (const QWidget* control : shown.controls) {
            ASSERT_NE(control, nullptr);
            EXPECT_FALSE(text.intersects(inWindow(control))) << control->metaObject()->className();
        }
        screentest::saveToGallery(*shown.card->window(), QStringLiteral("card-titles-%1").arg(index));
    }
}

}  // namespace
}  // namespace vardenix::tcfcardstest
