#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/LegacyBackgroundOverlay.h"
#include "services/settings/LegacyCategory.h"
#include "services/settings/LegacyCustomization.h"
#include "services/settings/LegacyDataExchangeSetting.h"
#include "services/settings/LegacyLabels.h"
#include "services/settings/LegacyService.h"
#include "services/settings/LegacyTCF2.h"

namespace vardenix::services::settings {

// The publisher's settings document for one settings id, version and
// language, as the backend serves it.
//
// Every key is required except imprintUrl (absent: the empty text) and
// cookiePolicyURL (absent: null); both accept null when present, and so do
// bannerMobileDescription, moreInfoButtonUrl, partnerPoweredByUrl and
// privacyPolicyUrl, which must nevertheless be present. Integer codes and
// version words are kept as read; their meaning is the mapping's.
struct LegacySettings {
    std::vector<std::string> showInitialViewForVersionChange;
    std::vector<LegacyBackgroundOverlay> backgroundOverlay;
    std::string bannerMessage;
    std::optional<std::string> bannerMobileDescription;
    bool bannerMobileDescriptionIsActive = false;
    bool btnDenyIsVisible = false;
    std::int32_t btnMoreInfoActionSelection = 0;
    bool btnMoreInfoIsVisible = false;
    std::vector<LegacyCategory> categories;
    std::vector<LegacyService> consentTemplates;
    std::vector<LegacyDataExchangeSetting> dataExchangeOnPage;
    bool displayOnlyForEU = false;
    bool enablePoweredBy = false;
    std::optional<std::string> imprintUrl = std::string();
    LegacyLabels labels;
    std::string language;
    std::vector<std::string> languagesAvailable;
    std::optional<std::string> moreInfoButtonUrl;
    std::optional<std::string> partnerPoweredByUrl;
    bool privacyButtonIsVisible = false;
    std::optional<std::string> privacyPolicyUrl;
    std::string settingsId;
    bool showLanguageDropdown = false;
    std::optional<std::string> cookiePolicyURL;
    LegacyCustomization customization;
    LegacyTCF2 tcf2;
    bool tcf2Enabled = false;
    std::string version;
    bool operator==(const LegacySettings&) const = default;
};
VARDENIX_RECORD(LegacySettings,
                (showInitialViewForVersionChange, backgroundOverlay, bannerMessage, bannerMobileDescription,
                 bannerMobileDescriptionIsActive, btnDenyIsVisible, btnMoreInfoActionSelection, btnMoreInfoIsVisible,
                 categories, consentTemplates, dataExchangeOnPage, displayOnlyForEU, enablePoweredBy, imprintUrl,
                 labels, language, languagesAvailable, moreInfoButtonUrl, partnerPoweredByUrl, privacyButtonIsVisible,
                 privacyPolicyUrl, settingsId, showLanguageDropdown, cookiePolicyURL, customization, tcf2, tcf2Enabled,
                 version))
VARDENIX_RECORD_RULES(LegacySettings, field(&Self::imprintUrl).optional(std::string()),
                      field(&Self::cookiePolicyURL).optional())

// Reads a settings document as the backend client does: keys in any order,
// keys the records do not declare skipped at every depth, a repeated key
// keeps its last value, texts only as quoted strings, integers only as whole
// numbers within 32 bits (the font size also as its digits in quotes). The
// document is read whole or not at all: any fault throws
// modules::records::JsonReadError, naming the first missing required key in
// declaration order as "Field '<key>' is required, but it was missing".
LegacySettings readLegacySettings(std::string_view json);

// The compact JSON of a settings document: all 28 keys in declaration order,
// nulls as null.
std::string writeLegacySettings(const LegacySettings& settings);

}  // namespace vardenix::services::settings
