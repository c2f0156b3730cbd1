#pragma once

// The detail sections of the service cards: computed once per service when
// the screen is built, re-texted in place after a language change.
//
// The running service index: every category of the screen's categories in
// order and, inside each, every service of its `services` in order. Entry i
// of `toggledServices` (the card's expanded flag) and of
// `expandedServicesInfo` (its sections) belong to service i; a service
// listed in two categories has two entries, a category without services
// none.
//
// Each service gets, in this order, the sections whose condition holds
// ("blank" is empty or only white space; a list counts when it has an
// element, whatever the elements hold):
//
//    key                               type           when
//    "Service Description"             "description"  serviceDescription not blank
//    "Processing Company"              "vertical"     company name or address not blank; content [name, address]
//    "Data Purposes"                   "tags"         dataPurposes non-empty
//    "Technologies Used"               "tags"         technologiesUsed non-empty
//    "Data Collected"                  "tags"         dataCollected non-empty
//    "Legal Basis"                     "tags"         legalBasis non-empty
//    "Location of Processing"          "description"  dataDistribution.processingLocation not blank
//    "Retention Period"                "description"  retentionPeriodDescription not blank
//    "Distribution to Third Countries" "description"  dataDistribution.thirdPartyCountries not blank
//    "Data Recipients"                 "description"  dataRecipients non-empty; content is the list
//    "Privacy Policy"                  "url"          urls.privacyPolicy not blank
//    "Cookie Policy"                   "url"          urls.cookiePolicy not blank
//    "Opt Out"                         "url"          urls.optOut not blank
//
// Headings come from the service labels of the shown variant: those of the
// UISettings for UI_VARIANT::DEFAULT, the non-TCF labels inside the
// TCFUISettings for UI_VARIANT::TCF, read from the screen-wide localized
// settings. The "tags" sections take the label's description as theirs,
// every other section the empty text. When the localized settings are not
// set or not of the shown variant, every heading is empty.
//
// Main thread only, like the whole screen.

#include <vector>

#include "models/ServiceSection.h"
#include "sdk/PublicRecords.h"
#include "services/settings/Category.h"
#include "services/settings/Labels.h"
#include "utils/ScreenValues.h"

namespace vardenix::utils {

using ExpandedServicesInfo = std::vector<std::vector<models::ServiceSection>>;

// The service labels the headings come from, or empty labels when the
// localized settings of `state` are not set or not of `uiVariant`.
services::settings::ServiceLabels serviceLabelsFor(sdk::UI_VARIANT uiVariant, const ScreenState& state);

// The sections of one service, in table order; empty when no condition holds.
std::vector<models::ServiceSection> serviceSections(const services::settings::Service& service,
                                                    const services::settings::ServiceLabels& labels);

// Re-texts the sections of one service from its new-language form. A section
// whose key is none of the table's, or whose condition no longer holds, is
// left as it was; otherwise its title, its description ("tags" only) and its
// content are rewritten. Sections are never added or removed, and `category`
// and `type` never change.
void retextServiceSections(std::vector<models::ServiceSection>& sections, const services::settings::Service& service,
                           const services::settings::ServiceLabels& labels);

// Appends, per service in index order, `false` to `toggledServices` (every
// card starts collapsed) and the service's sections to
// `expandedServicesInfo`. Nothing already in the lists is removed, so the
// screen passes empty lists.
void generateToggledServicesData(sdk::UI_VARIANT uiVariant, const std::vector<services::settings::Category>& categories,
                                 const ScreenState& state, std::vector<bool>& toggledServices,
                                 ExpandedServicesInfo& expandedServicesInfo);

// Re-texts entry i of `expandedServicesInfo` from service i of the new
// language's `categories`. The categories must list the services the lists
// were generated from, in the same order: services beyond the lists are
// skipped, lists beyond the services keep their texts. The expanded flags
// are not touched, so every card keeps its state.
void updatedToggledServicesData(sdk::UI_VARIANT uiVariant, const std::vector<services::settings::Category>& categories,
                                const ScreenState& state, ExpandedServicesInfo& expandedServicesInfo);

}  // namespace vardenix::utils
