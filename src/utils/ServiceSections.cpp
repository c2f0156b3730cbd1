/*
 * Builds the detail sections of a service card from one constant table of rules and rewrites their
 * texts when the language changes. Building walks the table, tests each rule against the service
 * and turns each match into a section; re-texting goes the other way, from an existing section's
 * key back to its rule. The two list-wide functions pick the labels once, then visit the services
 * in one running order shared by both. Generation must therefore come first, and a later update
 * must pass the services in the same order.
 */
#include "utils/ServiceSections.h"

#include <array>
#include <optional>
#include <string>

#include "modules/helpers/Text.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"

namespace vardenix::utils {

namespace {

using models::ServiceSection;
using models::ServiceSectionContent;
using modules::helpers::isBlank;
using services::settings::Service;
using services::settings::ServiceLabels;

// One row of the section table: building and re-texting both read it, so
// the two cannot disagree on a key, a condition or a heading.
struct SectionRule {
    // Copied into the section and used by ruleFor to find this row again, so it must be unique in
    // the table and is not translated.
    const char* category;
    const char* type;
    // Decides both whether a section is built and whether an existing one may be re-texted. The
    // lambdas in the table capture nothing, which is what lets them convert to plain function
    // pointers.
    bool (*holds)(const Service&);
    std::string (*title)(const ServiceLabels&);
    // The label's explanation for "tags" sections; null for the others,
    // which show the empty text and keep theirs on re-texting.
    std::string (*explanation)(const ServiceLabels&);
    // The returned member decides which form the content takes: a single text or a list of texts.
    ServiceSectionContent (*content)(const Service&);
};

// Row order is the order of the sections on the card. The size is written out: a further row needs
// a larger number, while a number larger than the rows would leave null function pointers that
// serviceSections calls.
const std::array<SectionRule, 13> sectionRules{{
    {"Service Description", "description", [](const Service& s) { return !isBlank(s.serviceDescription); },
     [](const ServiceLabels& l) { return l.descriptionTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent { return s.serviceDescription; }},
    {"Processing Company", "vertical",
     [](const Service& s) { return !isBlank(s.processingCompany.name) || !isBlank(s.processingCompany.address); },
     [](const ServiceLabels& l) { return l.processingCompanyTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent {
         // Both entries are kept even when one is blank, so position 0 is always the name and
         // position 1 the address. An empty name with the address "Main St" gives {"", "Main St"}.
         return std::vector<std::string>{s.processingCompany.name, s.processingCompany.address};
     }},
    {"Data Purposes", "tags", [](const Service& s) { return !s.dataPurposes.empty(); },
     [](const ServiceLabels& l) { return l.dataPurposes.title; },
     [](const ServiceLabels& l) { return l.dataPurposes.description; },
     [](const Service& s) -> ServiceSectionContent { return s.dataPurposes; }},
    {"Technologies Used", "tags", [](const Service& s) { return !s.technologiesUsed.empty(); },
     [](const ServiceLabels& l) { return l.technologiesUsed.title; },
     [](const ServiceLabels& l) { return l.technologiesUsed.description; },
     [](const Service& s) -> ServiceSectionContent { return s.technologiesUsed; }},
    {"Data Collected", "tags", [](const Service& s) { return !s.dataCollected.empty(); },
     [](const ServiceLabels& l) { return l.dataCollected.title; },
     [](const ServiceLabels& l) { return l.dataCollected.description; },
     [](const Service& s) -> ServiceSectionContent { return s.dataCollected; }},
    {"Legal Basis", "tags", [](const Service& s) { return !s.legalBasis.empty(); },
     [](const ServiceLabels& l) { return l.legalBasis.title; },
     [](const ServiceLabels& l) { return l.legalBasis.description; },
     [](const Service& s) -> ServiceSectionContent { return s.legalBasis; }},
    {"Location of Processing", "description",
     [](const Service& s) { return !isBlank(s.dataDistribution.processingLocation); },
     [](const ServiceLabels& l) { return l.dataDistribution.processingLocationTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent { return s.dataDistribution.processingLocation; }},
    {"Retention Period", "description", [](const Service& s) { return !isBlank(s.retentionPeriodDescription); },
     [](const ServiceLabels& l) { return l.retentionPeriodTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent { return s.retentionPeriodDescription; }},
    {"Distribution to Third Countries", "description",
     [](const Service& s) { return !isBlank(s.dataDistribution.thirdPartyCountries); },
     [](const ServiceLabels& l) { return l.dataDistribution.thirdPartyCountriesTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent { return s.dataDistribution.thirdPartyCountries; }},
    {"Data Recipients", "description", [](const Service& s) { return !s.dataRecipients.empty(); },
     [](const ServiceLabels& l) { return l.dataRecipientsTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent { return s.dataRecipients; }},
    {"Privacy Policy", "url", [](const Service& s) { return !isBlank(s.urls.privacyPolicy); },
     [](const ServiceLabels& l) { return l.urls.privacyPolicyTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent { return s.urls.privacyPolicy; }},
    {"Cookie Policy", "url", [](const Service& s) { return !isBlank(s.urls.cookiePolicy); },
     [](const ServiceLabels& l) { return l.urls.cookiePolicyTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent { return s.urls.cookiePolicy; }},
    {"Opt Out", "url", [](const Service& s) { return !isBlank(s.urls.optOut); },
     [](const ServiceLabels& l) { return l.urls.optOutTitle; }, nullptr,
     [](const Service& s) -> ServiceSectionContent { return s.urls.optOut; }},
}};

// Returns a pointer into the constant table, so it stays valid and needs no release, or null for a
// key that no row has.
const SectionRule* ruleFor(const std::string& category)
{
    for (const auto& rule : sectionRules) {
        if (category == rule.category) {
            return &rule;
        }
    }
    return nullptr;
}

// Calls `visit(index, service)` along the running service index.
template <class Visit>
void forEachService(const std::vector<services::settings::Category>& categories, Visit visit)
{
    // Runs on across categories and is not reset for each: categories with 2, 0 and 3 services
    // give the indexes 0-1, none and 2-4.
    std::size_t index = 0;
    for (const auto& category : categories) {
        for (const auto& service : category.services) {
            visit(index++, service);
        }
    }
}

}  // namespace

// Returns the labels by value, so the caller's copy does not depend on the settings staying in
// place.
ServiceLabels serviceLabelsFor(sdk::UI_VARIANT uiVariant, const ScreenState& state)
{
    // Tested before localizedSettings() is read below; without settings the default labels go
    // back.
    if (!state.hasLocalizedSettings()) {
        return {};
    }
    const auto* localizedSettings = &state.localizedSettings();
    if (uiVariant == sdk::UI_VARIANT::TCF) {
        const auto* tcf = localizedSettings->tcfUISettings();
        // A null pointer here means the settings do not hold the TCF form, and default labels
        // stand in for it.
        return tcf ? tcf->labels.nonTCFLabels.service : ServiceLabels{};
    }
    const auto* gdpr = localizedSettings->uiSettings();
    return gdpr ? gdpr->labels.service : ServiceLabels{};
}

std::vector<ServiceSection> serviceSections(const Service& service, const ServiceLabels& labels)
{
    std::vector<ServiceSection> sections;
    // Rules that do not hold leave no gap, so a section's position in the result is not its row in
    // the table.
    for (const auto& rule : sectionRules) {
        if (!rule.holds(service)) {
            continue;
        }
        // The values are matched to the section's fields by position. The explanation pointer is
        // tested first because calling a null function pointer is undefined.
        sections.push_back({rule.category, rule.type, rule.title(labels),
                            rule.explanation ? rule.explanation(labels) : std::string(), rule.content(service)});
    }
    return sections;
}

// Sections are matched by key, not by position: a service with only "Data Purposes" and "Opt Out"
// has them at 0 and 1, while their rows are 2 and 12. A value that was blank at build time and is
// filled now gets no section here.
void retextServiceSections(std::vector<ServiceSection>& sections, const Service& service, const ServiceLabels& labels)
{
    for (auto& section : sections) {
        const auto* rule = ruleFor(section.category);
        // A value that became blank keeps the old language's texts rather
        // than leaving an empty heading over an empty content.
        if (rule == nullptr || !rule->holds(service)) {
            continue;
        }
        // The labels are taken as they come, so empty labels replace the old heading with an empty
        // one.
        section.title = rule->title(labels);
        if (rule->explanation) {
            section.description = rule->explanation(labels);
        }
        section.content = rule->content(service);
    }
}

void generateToggledServicesData(sdk::UI_VARIANT uiVariant, const std::vector<services::settings::Category>& categories,
                                 const ScreenState& state, std::vector<bool>& toggledServices,
                                 ExpandedServicesInfo& expandedServicesInfo)
{
    // Read once for the whole list, so all services get headings from the same labels.
    const auto labels = serviceLabelsFor(uiVariant, state);
    forEachService(categories, [&](std::size_t, const Service& service) {
        // Both lists grow by one in the same visit. If they start at equal length, an index means
        // the same service in each.
        toggledServices.push_back(false);
        expandedServicesInfo.push_back(serviceSections(service, labels));
    });
}

void updatedToggledServicesData(sdk::UI_VARIANT uiVariant, const std::vector<services::settings::Category>& categories,
                                const ScreenState& state, ExpandedServicesInfo& expandedServicesInfo)
{
    const auto labels = serviceLabelsFor(uiVariant, state);
    forEachService(categories, [&](std::size_t index, const Service& service) {
        // Guards against more services than generated entries; the surplus is skipped instead of
        // read past the end.
        if (index < expandedServicesInfo.size()) {
            retextServiceSections(expandedServicesInfo[index], service, labels);
        }
    });
}

}  // namespace vardenix::utils
