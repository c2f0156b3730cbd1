/*
 * Pushes a marked translation into a GDPR pane and checks which labels, links and states follow
 * it. retextFixture gives service A one section of each shape and gives A, B and C histories of 2,
 * 4 and 5 entries; translated returns a copy whose texts carry the mark, and updateUI hands that
 * copy over. The tests differ in when it arrives: after the views are built, before the services
 * tab exists, or with data that no longer fits the built cards. Service cards are indexed across
 * categories, so E1 and E2 are 0 and 1, and A, B and C are 2, 3 and 4.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QUrl>
#include <string>
#include <vector>

#include "components/HistoryTable.h"
#include "controllers/MainViewController.h"
#include "controllers/TagLabelsViewController.h"
#include "platform/ui/UrlOpener.h"
#include "tests/containers/GPDR/GPDRFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::gpdrtest {
namespace {

using models::ServiceSection;
using screentest::ScreenHarness;
using services::dataFacade::CONSENT_TYPE;
using Texts = std::vector<std::string>;

// The mark goes at the end of a text, so one suffix check tells a new text from an old one
// whatever the text says.
const std::string de = " [de]";

// Service A with one section of each shape, in the language marked by `tag`.
void describe(Service& service, const std::string& tag)
{
    service.serviceDescription = "Shows ads" + tag;
    service.description = service.serviceDescription;
    service.processingCompany.name = "Acme" + tag;
    service.processingCompany.address = "Street 1" + tag;
    service.dataPurposes = {"Purpose one" + tag, "Purpose two" + tag};
    // Emptied so that the sample template adds no sections of its own: description, company,
    // purposes, recipients and privacy link remain, the five sections the tests index by position.
    service.technologiesUsed.clear();
    service.dataCollected.clear();
    service.legalBasis.clear();
    service.dataDistribution = {};
    service.retentionPeriodDescription.clear();
    service.dataRecipients = {"R1" + tag, "R2" + tag};
    service.urls = {};
    // The address takes "-de" instead of the mark, whose space and brackets do not belong in a
    // URL. An empty tag gives ".../privacy", any other gives ".../privacy-de".
    service.urls.privacyPolicy = "https://example.com/privacy" + std::string(tag.empty() ? "" : "-de");
}

// Only the first entry is a given, implicit consent; the later ones are refused and explicit. Rows
// 0 and 1 therefore differ in both decision and type, and two entries are enough to check all four
// labels.
std::vector<services::dataFacade::ConsentHistory> entries(std::size_t count)
{
    std::vector<services::dataFacade::ConsentHistory> made;
    for (std::size_t i = 0; i < count; ++i) {
        made.push_back(screentest::historyEntry(i == 0, i == 0 ? CONSENT_TYPE::IMPLICIT : CONSENT_TYPE::EXPLICIT,
                                                1700000000.0 + static_cast<double>(i) * 60));
    }
    return made;
}

models::ViewData retextFixture()
{
    models::ViewData data = threeCategories();
    // Index 2 is Marketing, after Essential and Empty. Two entries fit a collapsed table of three
    // rows, so A gets no toggle, while four and five entries give B and C one each.
    auto& marketing = data.categories[2].services;
    describe(marketing[0], "");
    marketing[0].consent.history = entries(2);
    marketing[1].consent.history = entries(4);
    marketing[2].consent.history = entries(5);
    return data;
}

// The same publisher in another language: every text the pane shows gets `de`.
models::ViewData translated(models::ViewData data)
{
    // The parameter is a copy, so the caller keeps the untranslated data to build from and compare
    // with.
    for (auto& category : data.categories) {
        category.label += de;
        category.description += de;
        category.categoryDescription += de;
        for (auto& service : category.services) service.name += de;
    }
    // Written anew with the mark rather than appended to, as the lists and the address need it
    // inside. The name is not touched by describe, so "Ads [de]" from the loop above stays.
    describe(data.categories[2].services[0], de);
    auto& ui = *data.gdprUI;
    ui.secondLayer.tabs.categories.label += de;
    ui.secondLayer.tabs.services.label += de;
    auto& general = ui.labels.general;
    for (std::string* text :
         {&general.controllerId, &general.decision, &general.consentType, &general.date, &general.consentGiven,
          &general.consentNotGiven, &general.implicitLabel, &general.explicitLabel, &general.showMore}) {
        *text += de;
    }
    auto& service = ui.labels.service;
    for (std::string* text :
         {&service.history.title, &service.history.description, &service.descriptionTitle,
          &service.processingCompanyTitle, &service.dataPurposes.title, &service.dataPurposes.description,
          &service.dataRecipientsTitle, &service.urls.privacyPolicyTitle}) {
        *text += de;
    }
    return data;
}

// A missing label counts as not translated, so the expectation fails instead of the test crashing
// on a null pointer.
bool endsWithDe(const QLabel* label)
{
    return label && label->text().endsWith(QString::fromStdString(de));
}

// Sets up a state that differs from the initial one, records it, changes the language, then checks
// texts first and state last.
TEST(GPDRRetextTest, ALanguageChangeRetextsEveryTargetAndKeepsEveryState)
{
    const models::ViewData data = retextFixture();
    ScreenHarness screen(data);
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    auto& controller = screen.controller();

    // A state to keep: a flipped child, an open category card, three open
    // service cards, one expanded history, the services tab.
    openCategoryCard(pane, 2);
    // The category card has to be open by now: its rows are built on first opening, and
    // childSwitch throws when no built row has the id. B starts consented, so this tap leaves a
    // change pending.
    tap(childSwitch(pane, "B").second);
    selectTab(pane, 1);
    // These references are read again after updateUI, so the test relies on the pane retexting its
    // card views in place rather than replacing them.
    const auto& ads = pane.serviceCards().at(2);
    const auto& beacon = pane.serviceCards().at(3);
    const auto& counter = pane.serviceCards().at(4);
    for (const auto* card : {&ads, &beacon, &counter}) tap(card->header);
    tap(beacon.history->toggleLabel());
    ASSERT_EQ(beacon.history->table()->shownRows(), 4);
    // Plain auto copies the values, so the comparisons at the end are with the state before the
    // update and not with the controller's current one.
    const auto pending = controller.servicesUpdated();
    const auto toggledCategories = controller.toggledCategories();
    const auto toggledServices = controller.toggledServices();
    // Service switches first, then category switches; the list built after the update has to use
    // the same order.
    std::vector<bool> switches;
    for (const auto& card : pane.serviceCards()) switches.push_back(card.serviceSwitch->isOn());
    for (const auto& card : pane.categoryCards()) switches.push_back(card.categorySwitch->isOn());

    const models::ViewData newData = translated(data);
    controller.updateUI(newData);
    ScreenHarness::settle();
    const auto& general = newData.gdprUI->labels.general;

    for (const auto& card : pane.categoryCards()) {
        EXPECT_TRUE(endsWithDe(card.titleLabel));
        EXPECT_TRUE(endsWithDe(card.descriptionLabel));
    }
    EXPECT_TRUE(pane.segmentedControl()->tabText(0).endsWith(QString::fromStdString(de)));
    EXPECT_TRUE(pane.segmentedControl()->tabText(1).endsWith(QString::fromStdString(de)));
    for (const auto& card : pane.serviceCards()) {
        EXPECT_TRUE(endsWithDe(card.nameLabel));
        // Compared with the whole label, not just its suffix, which also proves the pairing: Empty
        // has no services, so cards 2 to 4 must name category 2, Marketing.
        EXPECT_EQ(card.categoryLabel->text().toStdString(), newData.categories[card.categoryIndex].label);
    }
    EXPECT_TRUE(endsWithDe(pane.controllerIdRow()->titleLabel));

    // The detail sections of A: description, company, purposes, recipients, link.
    ASSERT_EQ(ads.sections.size(), 5U);
    for (const auto& section : ads.sections) EXPECT_TRUE(endsWithDe(section.titleLabel));
    EXPECT_EQ(ads.sections[0].descriptionLabel->text(), QStringLiteral("Shows ads [de]"));
    EXPECT_EQ(ads.sections[1].valueLabels[0]->text(), QStringLiteral("Acme [de]"));
    EXPECT_EQ(ads.sections[1].valueLabels[1]->text(), QStringLiteral("Street 1 [de]"));
    EXPECT_TRUE(endsWithDe(ads.sections[2].descriptionLabel));
    const auto* tags = ads.sections[2].tagsView->findChild<controllers::TagLabelsViewController*>();
    EXPECT_EQ(tags->tagsLabels(), (Texts{"Purpose one [de]", "Purpose two [de]"}));
    EXPECT_EQ(ads.sections[3].descriptionLabel->text(), QStringLiteral("R1 [de]\nR2 [de]"));
    EXPECT_EQ(ads.sections[4].linkLabel->text(), QStringLiteral("https://example.com/privacy-de"));
    // Declared before the handler, whose callback holds a reference to it, so the list outlives
    // the handler when the test ends.
    std::vector<QUrl> opened;
    platform::ui::ScopedUrlHandler handler({QStringLiteral("https")}, [&](const QUrl& url) { opened.push_back(url); });
    tap(ads.sections[4].linkIcon);
    tap(ads.sections[4].linkLabel);
    // Both clicks must open the new address. A link that changed only its text and still opened
    // the old one would put ".../privacy" in this list.
    EXPECT_EQ(opened, (std::vector<QUrl>(2, QUrl("https://example.com/privacy-de"))));

    // History: heading, column titles, rows; the toggles follow their tables.
    for (const auto* card : {&ads, &beacon, &counter}) {
        const components::HistoryView& block = *card->history;
        EXPECT_TRUE(endsWithDe(block.headingTitle()));
        EXPECT_TRUE(endsWithDe(block.headingText()));
        for (std::size_t column = 0; column < 3; ++column) EXPECT_TRUE(endsWithDe(block.columnTitle(column)));
        EXPECT_EQ(block.table()->containerForRow(0)->decisionLabel()->text().toStdString(), general.consentGiven);
        EXPECT_EQ(block.table()->containerForRow(0)->typeLabel()->text().toStdString(), general.implicitLabel);
        EXPECT_EQ(block.table()->containerForRow(1)->decisionLabel()->text().toStdString(), general.consentNotGiven);
        EXPECT_EQ(block.table()->containerForRow(1)->typeLabel()->text().toStdString(), general.explicitLabel);
    }
    // B is expanded, and the label of an expanded table is expected without the mark; C is
    // collapsed and must show the translated text exactly.
    EXPECT_EQ(beacon.history->toggleLabel()->text(), QStringLiteral("Show less"));
    EXPECT_EQ(counter.history->toggleLabel()->text().toStdString(), general.showMore);
    // The toggle must still work after its text changed. C's expansion is not among the states
    // compared below, so opening it here disturbs nothing.
    tap(counter.history->toggleLabel());
    EXPECT_EQ(counter.history->table()->shownRows(), 5);
    EXPECT_EQ(counter.history->toggleLabel()->text(), QStringLiteral("Show less"));

    // Nothing else moved.
    EXPECT_EQ(pane.segmentedControl()->currentIndex(), 1);
    EXPECT_TRUE(pane.secondSwitchScrollView()->isVisible());
    EXPECT_EQ(controller.servicesUpdated(), pending);
    EXPECT_EQ(controller.toggledCategories(), toggledCategories);
    EXPECT_EQ(controller.toggledServices(), toggledServices);
    // isHidden asks for the widget's own state. isVisible would be false here even for an open
    // card, because the services tab is in front.
    EXPECT_FALSE(pane.categoryCards().at(2).serviceList->isHidden());
    for (const auto* card : {&ads, &beacon, &counter}) EXPECT_FALSE(card->detailView->isHidden());
    EXPECT_EQ(beacon.history->table()->shownRows(), 4);
    std::vector<bool> after;
    for (const auto& card : pane.serviceCards()) after.push_back(card.serviceSwitch->isOn());
    for (const auto& card : pane.categoryCards()) after.push_back(card.categorySwitch->isOn());
    EXPECT_EQ(after, switches);
    // The name on the card is now "Beacon [de]", yet the identifier keeps the name it was built
    // with, so lookups by identifier survive a language change.
    EXPECT_EQ(pane.serviceCards().at(3).serviceSwitch->accessibilityIdentifier(), QStringLiteral("BeaconRadio"));
}

// The services tab and a card's details are built when first needed: built
// after a language change, they show the new texts, not the snapshot's.
TEST(GPDRRetextTest, ViewsBuiltAfterALanguageChangeShowTheNewTexts)
{
    const models::ViewData data = retextFixture();
    ScreenHarness screen(data);
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    // Without this guard the test could pass by retexting views that already exist, which the test
    // above covers.
    ASSERT_FALSE(pane.isServicesTabBuilt());

    const models::ViewData newData = translated(data);
    screen.controller().updateUI(newData);
    ScreenHarness::settle();
    selectTab(pane, 1);
    for (const auto& card : pane.serviceCards()) EXPECT_TRUE(endsWithDe(card.nameLabel));

    const auto& ads = pane.serviceCards().at(2);
    const auto& beacon = pane.serviceCards().at(3);
    // Choosing the tab builds the cards but not their details; the sections appear with the first
    // tap on the header, after the update.
    EXPECT_TRUE(ads.sections.empty());
    tap(ads.header);
    tap(beacon.header);
    ASSERT_EQ(ads.sections.size(), 5U);
    for (const auto& section : ads.sections) EXPECT_TRUE(endsWithDe(section.titleLabel));
    EXPECT_EQ(ads.sections[0].descriptionLabel->text(), QStringLiteral("Shows ads [de]"));
    ASSERT_TRUE(beacon.history);
    EXPECT_TRUE(endsWithDe(beacon.history->headingTitle()));
    // B has four entries, one more than a collapsed table shows, so its toggle exists and offers
    // the rest.
    EXPECT_TRUE(beacon.history->toggleLabel()->text().contains(
        QString::fromStdString(newData.gdprUI->labels.general.showMore)));
}

TEST(GPDRRetextTest, DataThatDoesNotMatchTheBuiltViewsLeavesThemAsTheyAre)
{
    models::ViewData data = retextFixture();
    ScreenHarness screen(data);
    // Set before the screen is shown and before any details are built, so card 3, Beacon, builds
    // its single section from this list.
    auto& controller = screen.controller();
    // A section of no known shape still carries its key.
    controller.expandedServicesInfo().at(3) = {{"Odd", "other", "Odd title", std::nullopt, Texts{"x"}}};
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    const auto& ads = pane.serviceCards().at(2);
    const auto& beacon = pane.serviceCards().at(3);
    // Called directly because tap requires a visible widget, and the services tab has not been
    // chosen yet.
    pane.handleClickServiceExpand(2);
    pane.handleClickServiceExpand(3);
    ASSERT_EQ(beacon.sections.size(), 1U);
    EXPECT_EQ(beacon.sections[0].container->type(), "Odd");
    ASSERT_EQ(ads.sections.size(), 5U);

    // Contents of the wrong shape for their keys, a missing key, fewer
    // categories and services than cards.
    auto& info = controller.expandedServicesInfo();
    // A list stands where one text is expected and one text where a list is, the link gets two
    // addresses, and the recipients' key is absent.
    info.at(2) = {{"Service Description", "description", "About", "", Texts{}},
                  {"Processing Company", "vertical", "Company", "", std::string("one text")},
                  {"Data Purposes", "tags", "Purposes", std::nullopt, std::string("a text")},
                  {"Privacy Policy", "url", "Privacy", "", Texts{"https://a.example", "https://b.example"}}};
    info.at(4).clear();
    models::ViewData fewer = translated(data);
    fewer.categories.resize(3);
    fewer.categories[2].services.resize(1);
    // Essential and Marketing remain, now at 0 and 1, with three services in all. The cards built
    // for category 2 and for services 3 and 4 have no counterpart left.
    fewer.categories.erase(fewer.categories.begin() + 1);  // two categories left
    pane.updateUI(fewer);
    pane.updateUI(models::ViewData{});

    // No mark on any of these texts: a part whose new content does not fit keeps its old text
    // instead of being emptied or half filled.
    EXPECT_EQ(ads.sections[1].valueLabels[0]->text(), QStringLiteral("Acme"));
    EXPECT_EQ(ads.sections[3].descriptionLabel->text(), QStringLiteral("R1\nR2"));
    EXPECT_EQ(ads.sections[4].linkLabel->text(), QStringLiteral("https://example.com/privacy"));
    EXPECT_EQ(beacon.nameLabel->text(), QStringLiteral("Beacon"));
    EXPECT_EQ(pane.categoryCards().at(2).titleLabel->text(), QStringLiteral("Marketing"));
    // The screen stays usable.
    selectTab(pane, 1);
    // handleClickServiceExpand already opened this card, so the first tap closes it and the second
    // opens it again.
    tap(beacon.header);
    EXPECT_TRUE(beacon.detailView->isHidden());
    tap(beacon.header);
    EXPECT_FALSE(beacon.detailView->isHidden());
    std::vector<QUrl> opened;
    platform::ui::ScopedUrlHandler handler({QStringLiteral("https")}, [&](const QUrl& url) { opened.push_back(url); });
    tap(ads.sections[4].linkIcon);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.com/privacy")});
}

}  // namespace
}  // namespace vardenix::gpdrtest
