/*
 * Checks how a service is turned into titled sections, and how those are generated and later
 * re-texted for whole category lists. `serviceSections` joins one service with a set of labels;
 * `generateToggledServicesData` picks the labels from the `ScreenState`, then appends one section
 * list and one toggle per service. `updatedToggledServicesData` runs after it on the same lists,
 * matching services by running index and sections by key. Small builders fill labels and services
 * with texts that carry a language prefix, so an assertion can tell where each text came from.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"
#include "utils/ServiceSections.h"

namespace vardenix::utils {
namespace {

using models::ServiceSection;
using models::ServiceSectionContent;
using sdk::UI_VARIANT;
using services::settings::Category;
using services::settings::DescriptionTitle;
using services::settings::Service;
using services::settings::ServiceLabels;
using services::settings::TCFUISettings;
using services::settings::UISettings;
using Texts = std::vector<std::string>;

// Every heading of these labels names itself and the language, so a test can
// tell which label (and which language) a section took.
ServiceLabels labelsIn(const std::string& language)
{
    // The explanation is passed before the title. Swapping the two would exchange heading and
    // explanation in all tag sections.
    const auto tagLabel = [&](const std::string& name) {
        return DescriptionTitle::make(language + " " + name + " explained", language + " " + name);
    };
    ServiceLabels labels;
    labels.descriptionTitle = language + " description";
    labels.processingCompanyTitle = language + " company";
    labels.dataPurposes = tagLabel("purposes");
    labels.technologiesUsed = tagLabel("technologies");
    labels.dataCollected = tagLabel("collected");
    labels.legalBasis = tagLabel("legal");
    labels.dataDistribution.processingLocationTitle = language + " location";
    labels.retentionPeriodTitle = language + " retention";
    labels.dataDistribution.thirdPartyCountriesTitle = language + " third countries";
    labels.dataRecipientsTitle = language + " recipients";
    labels.urls.privacyPolicyTitle = language + " privacy";
    labels.urls.cookiePolicyTitle = language + " cookies";
    labels.urls.optOutTitle = language + " opt out";
    // Filled although no section uses it, so a section that wrongly took this label would show up
    // by name.
    labels.urls.dataProcessingAgreementTitle = language + " agreement";
    return labels;
}

// A state holding plain `UISettings`, the kind that `UI_VARIANT::DEFAULT` reads. For the TCF
// variant it therefore serves as the mismatching state.
ScreenState gdprState(const std::string& language)
{
    UISettings settings;
    settings.labels.service = labelsIn(language);
    ScreenState state;
    state.setLocalizedSettings(settings);
    return state;
}

// Starts from a default service and lets the caller set only what matters, so whatever sections
// appear come from those fields alone.
Service serviceWith(const std::function<void(Service&)>& fill)
{
    Service service;
    fill(service);
    return service;
}

// A service with a value for each of the thirteen sections, plus an agreement link and a middle
// company value that must not produce any. Tests that need gaps start from this and blank out
// single fields.
Service fullService(const std::string& language)
{
    return serviceWith([&](Service& s) {
        s.serviceDescription = language + " what it does";
        // Filled by position: address first, name last. The section lists them the other way
        // round, name before address.
        s.processingCompany = {language + " street 1", "dpo", language + " Company"};
        s.dataPurposes = {language + " analytics"};
        s.technologiesUsed = {language + " cookies"};
        s.dataCollected = {language + " ip"};
        s.legalBasis = {language + " consent"};
        s.dataDistribution = {language + " EU", language + " US"};
        s.retentionPeriodDescription = language + " 30 days";
        s.dataRecipients = {language + " Recipient"};
        // Also by position: cookie policy, agreement, opt-out, privacy policy. This differs from
        // the order of the sections, where privacy comes first and opt-out last.
        s.urls = {language + "/cookies", language + "/agreement", language + "/optout", language + "/privacy"};
    });
}

struct SectionCase {
    const char* name;
    std::function<void(Service&)> fill;
    // Compared as a whole, so a wrong key, type, heading or explanation fails the row just as
    // wrong content does.
    ServiceSection expected;
};

// One table row per section: a service holding only that value yields that
// one section, with the key, type, heading, explanation and content of the row.
const std::vector<SectionCase>& sectionCases()
{
    // Built once on first use and kept for the whole run, so the returned reference stays valid.
    // Content is either one text or a list, and the two are judged differently: a text must be
    // non-blank, while a list only has to have an entry, which is why {""} still yields a section.
    // For the company one non-blank part is enough, and the blank name keeps its place as "" ahead
    // of the address.
    static const std::vector<SectionCase> cases{
        {"service description",
         [](Service& s) { s.serviceDescription = "Tracks"; },
         {"Service Description", "description", "en description", "", "Tracks"}},
        {"processing company",
         [](Service& s) {
             s.processingCompany = {"Street 1", "dpo", "ACME"};
         },
         {"Processing Company", "vertical", "en company", "", Texts{"ACME", "Street 1"}}},
        {"data purposes",
         [](Service& s) {
             s.dataPurposes = {"a", "b"};
         },
         {"Data Purposes", "tags", "en purposes", "en purposes explained", Texts{"a", "b"}}},
        {"technologies used",
         [](Service& s) { s.technologiesUsed = {"c"}; },
         {"Technologies Used", "tags", "en technologies", "en technologies explained", Texts{"c"}}},
        {"data collected",
         [](Service& s) { s.dataCollected = {"d"}; },
         {"Data Collected", "tags", "en collected", "en collected explained", Texts{"d"}}},
        {"legal basis",
         [](Service& s) { s.legalBasis = {"e"}; },
         {"Legal Basis", "tags", "en legal", "en legal explained", Texts{"e"}}},
        {"location of processing",
         [](Service& s) { s.dataDistribution.processingLocation = "EU"; },
         {"Location of Processing", "description", "en location", "", "EU"}},
        {"retention period",
         [](Service& s) { s.retentionPeriodDescription = "1 year"; },
         {"Retention Period", "description", "en retention", "", "1 year"}},
        {"third countries",
         [](Service& s) { s.dataDistribution.thirdPartyCountries = "US"; },
         {"Distribution to Third Countries", "description", "en third countries", "", "US"}},
        {"data recipients (a list under a text type)",
         [](Service& s) {
             s.dataRecipients = {"X", "Y"};
         },
         {"Data Recipients", "description", "en recipients", "", Texts{"X", "Y"}}},
        {"privacy policy",
         [](Service& s) { s.urls.privacyPolicy = "https://p"; },
         {"Privacy Policy", "url", "en privacy", "", "https://p"}},
        {"cookie policy",
         [](Service& s) { s.urls.cookiePolicy = "https://c"; },
         {"Cookie Policy", "url", "en cookies", "", "https://c"}},
        {"opt out", [](Service& s) { s.urls.optOut = "https://o"; }, {"Opt Out", "url", "en opt out", "", "https://o"}},
        // The edge cases of the conditions.
        {"company with a blank name and an address",
         [](Service& s) { s.processingCompany.address = "Street 1"; },
         {"Processing Company", "vertical", "en company", "", Texts{"", "Street 1"}}},
        {"tag list of one empty text",
         [](Service& s) { s.legalBasis = {""}; },
         {"Legal Basis", "tags", "en legal", "en legal explained", Texts{""}}},
    };
    return cases;
}

TEST(ServiceSections, EachConditionAddsItsOwnSection)
{
    const auto labels = labelsIn("en");
    for (const auto& c : sectionCases()) {
        SCOPED_TRACE(c.name);
        const auto sections = serviceSections(serviceWith(c.fill), labels);
        // Fatal, because the next line reads the first element. It also proves that the single
        // value did not bring in a second section.
        ASSERT_EQ(sections.size(), 1U);
        EXPECT_EQ(sections[0], c.expected) << toString(sections[0]);
    }
}

TEST(ServiceSections, BlankOrOnlyIgnoredValuesAddNoSection)
{
    const auto labels = labelsIn("en");
    const std::vector<std::pair<const char*, std::function<void(Service&)>>> cases{
        {"nothing set", [](Service&) {}},
        {"white-space texts",
         [](Service& s) {
             // Blank means white space of several kinds, not just the empty string, so tabs, line
             // feeds and carriage returns are spread over the fields.
             s.serviceDescription = " \t\n";
             s.processingCompany = {"  ", "", "\r"};
             s.dataDistribution = {" ", "\t"};
             s.retentionPeriodDescription = "  ";
             s.urls = {" ", "", "\n", "  "};
         }},
        {"fields that never become sections",
         [](Service& s) {
             // `description` is a separate field from `serviceDescription`; only the latter feeds
             // a section.
             s.description = "only the twin";
             s.urls.dataProcessingAgreement = "https://dpa";
             // The officer alone does not make the company section appear, as only name and
             // address count.
             s.processingCompany.dataProtectionOfficer = "dpo@example.com";
             s.consent.history.resize(2);
             s.subServices.resize(1);
         }},
    };
    for (const auto& [name, fill] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(serviceSections(serviceWith(fill), labels).empty());
    }
}

TEST(ServiceSections, AllThirteenComeInTableOrder)
{
    const auto sections = serviceSections(fullService("en"), labelsIn("en"));
    std::vector<std::string> keys;
    for (const auto& section : sections) {
        keys.push_back(section.category);
    }
    // The order is part of the result: other tests here reach sections by position, such as 2 for
    // the data purposes and 12 for the opt-out link.
    EXPECT_EQ(keys, (Texts{"Service Description", "Processing Company", "Data Purposes", "Technologies Used",
                           "Data Collected", "Legal Basis", "Location of Processing", "Retention Period",
                           "Distribution to Third Countries", "Data Recipients", "Privacy Policy", "Cookie Policy",
                           "Opt Out"}));
}

TEST(ServiceSections, LabelsComeFromTheShownVariant)
{
    TCFUISettings tcf;
    // TCF settings keep the service labels one level deeper than the plain settings do, under
    // `nonTCFLabels`.
    tcf.labels.nonTCFLabels.service = labelsIn("tcf");
    ScreenState tcfState;
    tcfState.setLocalizedSettings(tcf);
    const auto gdpr = gdprState("gdpr");

    // The variant and the settings held by the state have to agree. Each matching pair returns its
    // own labels, which the language prefix tells apart.
    EXPECT_EQ(serviceLabelsFor(UI_VARIANT::DEFAULT, gdpr), labelsIn("gdpr"));
    EXPECT_EQ(serviceLabelsFor(UI_VARIANT::TCF, tcfState), labelsIn("tcf"));
    // Settings of the other variant, or none, give empty headings instead of a crash.
    EXPECT_EQ(serviceLabelsFor(UI_VARIANT::TCF, gdpr), ServiceLabels{});
    EXPECT_EQ(serviceLabelsFor(UI_VARIANT::DEFAULT, tcfState), ServiceLabels{});
    EXPECT_EQ(serviceLabelsFor(UI_VARIANT::DEFAULT, ScreenState{}), ServiceLabels{});

    std::vector<bool> toggled;
    ExpandedServicesInfo info;
    // The service's texts start with "x" and the labels with "tcf", so the headings checked below
    // can only have come from the state.
    const std::vector<Category> categories{Category::make("", false, false, "C", {fullService("x")}, "c")};
    generateToggledServicesData(UI_VARIANT::TCF, categories, tcfState, toggled, info);
    ASSERT_EQ(info.size(), 1U);
    // Position 2 is the data purposes section, one of those that carry an explanation as well as a
    // heading.
    EXPECT_EQ(info[0][2].title, "tcf purposes");
    EXPECT_EQ(info[0][2].description, "tcf purposes explained");
}

TEST(ServiceSections, GenerationFollowsTheRunningServiceIndex)
{
    const auto state = gdprState("en");
    const auto empty = serviceWith([](Service&) {});
    const auto a = serviceWith([](Service& s) { s.serviceDescription = "A"; });
    const auto b = serviceWith([](Service& s) { s.urls.optOut = "B"; });
    // b is listed twice; a category without services adds nothing; an empty
    // service still takes its place so the following indexes stay aligned.
    const std::vector<Category> categories{
        Category::make("", true, false, "One", {a, empty}, "one"),
        Category::make("", false, false, "None", {}, "none"),
        Category::make("", false, false, "Two", {b, b}, "two"),
    };
    // Appends after what the lists already hold.
    std::vector<bool> toggled{true};
    // One empty list to match the one toggle already present. Both containers must have the same
    // length on entry, or the new entries would no longer share an index.
    ExpandedServicesInfo info{{}};
    generateToggledServicesData(UI_VARIANT::DEFAULT, categories, state, toggled, info);

    // The existing toggle keeps its value and the four new services start as false. The running
    // index goes on across categories: `a` is 1, `empty` is 2, and the two listings of `b` are 3
    // and 4.
    EXPECT_EQ(toggled, (std::vector<bool>{true, false, false, false, false}));
    ASSERT_EQ(info.size(), 5U);
    EXPECT_TRUE(info[0].empty());
    ASSERT_EQ(info[1].size(), 1U);
    EXPECT_EQ(info[1][0].content, ServiceSectionContent("A"));
    // The service without values still has a list, though an empty one. Leaving it out would shift
    // `b` to index 2, away from its toggle.
    EXPECT_TRUE(info[2].empty());
    ASSERT_EQ(info[3].size(), 1U);
    EXPECT_EQ(info[3][0].category, "Opt Out");
    // A service listed twice gets two equal lists, one for each place, so each can be opened on
    // its own.
    EXPECT_EQ(info[4], info[3]);
}

TEST(ServiceSections, LanguageChangeRetextsInPlace)
{
    const auto english = gdprState("en");
    const auto german = gdprState("de");
    std::vector<bool> toggled;
    ExpandedServicesInfo info;
    generateToggledServicesData(UI_VARIANT::DEFAULT,
                                {Category::make("", false, false, "C", {fullService("en"), fullService("en")}, "c")},
                                english, toggled, info);
    // One service is opened before the language change. The update is not given the toggles, so
    // this has to survive.
    toggled[1] = true;
    // A section whose key is not in the table, added at position 13 behind the generated ones.
    info[0].push_back({"Custom", "description", "kept", "kept too", "kept content"});

    auto first = fullService("de");
    first.serviceDescription = "  ";    // became blank: keeps the English section
    first.processingCompany.name = "";  // still non-blank through the address
    first.dataPurposes.clear();         // became empty: keeps the English section
    auto second = serviceWith([](Service& s) { s.urls.optOut = "de/optout"; });
    const std::vector<Category> germanCategories{Category::make("", false, false, "C", {first, second}, "c")};
    // A copy taken just before the update, used to prove that untouched sections stay equal in all
    // their fields.
    const auto before = info;
    // For each service the new sections are worked out and their texts written over the old
    // section with the same key. A key with no new section is left alone, and so is a section with
    // no matching key.
    updatedToggledServicesData(UI_VARIANT::DEFAULT, germanCategories, german, info);

    // Still the thirteen generated sections plus the custom one; the blanked fields did not remove
    // theirs.
    ASSERT_EQ(info[0].size(), 14U);
    EXPECT_EQ(info[0][0], before[0][0]);
    // The address keeps this section alive, so it is replaced as a whole. The English company name
    // gives way to an empty one instead of being carried over.
    EXPECT_EQ(info[0][1],
              (ServiceSection{"Processing Company", "vertical", "de company", "", Texts{"", "de street 1"}}));
    EXPECT_EQ(info[0][2], before[0][2]);
    EXPECT_EQ(info[0][3], (ServiceSection{"Technologies Used", "tags", "de technologies", "de technologies explained",
                                          Texts{"de cookies"}}));
    EXPECT_EQ(info[0][9],
              (ServiceSection{"Data Recipients", "description", "de recipients", "", Texts{"de Recipient"}}));
    EXPECT_EQ(info[0][12], (ServiceSection{"Opt Out", "url", "de opt out", "", "de/optout"}));
    EXPECT_EQ(info[0][13], before[0][13]);  // a key outside the table is never touched

    // Only the opt-out link is non-blank now: that section is re-texted, the
    // others keep their English texts and nothing is added or removed.
    ASSERT_EQ(info[1].size(), 13U);
    // Positions 0 to 11 are the sections before the opt-out link, for which the second German
    // service has no values.
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(info[1][i], before[1][i]) << i;
    }
    EXPECT_EQ(info[1][12].title, "de opt out");
    EXPECT_EQ(toggled, (std::vector<bool>{false, true}));
}

TEST(ServiceSections, LanguageChangeWithOtherServiceCountsStaysInBounds)
{
    const auto english = gdprState("en");
    const auto german = gdprState("de");
    std::vector<bool> toggled;
    ExpandedServicesInfo info;
    // One service gives one list. The two updates that follow pass a category with more services
    // than there are lists, then one with fewer.
    generateToggledServicesData(UI_VARIANT::DEFAULT, {Category::make("", false, false, "C", {fullService("en")}, "c")},
                                english, toggled, info);

    // More services than lists: the surplus is skipped.
    updatedToggledServicesData(UI_VARIANT::DEFAULT,
                               {Category::make("", false, false, "C", {fullService("de"), fullService("de")}, "c")},
                               german, info);
    // The second German service has no list to write to, and the update does not create one:
    // adding lists is left to the generating function.
    ASSERT_EQ(info.size(), 1U);
    EXPECT_EQ(info[0][0].title, "de description");

    // Fewer services than lists: the trailing list keeps its texts.
    info.push_back(info[0]);
    updatedToggledServicesData(UI_VARIANT::DEFAULT, {Category::make("", false, false, "C", {fullService("en")}, "c")},
                               english, info);
    EXPECT_EQ(info[0][0].title, "en description");
    // No service corresponds to index 1, so its German texts remain while list 0 has turned
    // English.
    EXPECT_EQ(info[1][0].title, "de description");
}

}  // namespace
}  // namespace vardenix::utils
