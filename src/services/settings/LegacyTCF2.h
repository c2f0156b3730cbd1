#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/SettingsEnums.h"

namespace vardenix::services::settings {

// The settings document's TCF block: the publisher's TCF parameters and
// every text of the TCF consent screen. The block is required whether TCF is
// on or not. appLayerNoteResurface is the one key that may be absent (null
// then); cmpId, cmpVersion, consensuDomain, consensuScriptPath and
// firstLayerAdditionalInfo must be present but may be null, and the record
// keeps the null: the stand-in values belong to the mapping. `scope` is read
// and written as the entry name, matched exactly.
struct LegacyTCF2 {
    std::optional<std::string> appLayerNoteResurface;
    std::string buttonsAcceptAllLabel;
    std::string buttonsDenyAllLabel;
    bool buttonsDenyAllIsEnabled = false;
    std::string buttonsSaveLabel;
    std::optional<std::int32_t> cmpId;
    std::optional<std::int32_t> cmpVersion;
    std::optional<std::string> consensuDomain;
    std::optional<std::string> consensuScriptPath;
    std::optional<std::string> firstLayerAdditionalInfo;
    std::string firstLayerDescription;
    bool firstLayerHideToggles = false;
    std::string firstLayerTitle;
    bool gdprApplies = false;
    std::string labelsDisclaimer;
    std::string labelsFeatures;
    std::string labelsIabVendors;
    std::string labelsNonIabPurposes;
    std::string labelsNonIabVendors;
    std::string labelsPurposes;
    std::string linksManageSettingsLabel;
    std::string linksVendorListLinkLabel;
    std::string publisherCountryCode;
    bool purposeOneTreatment = false;
    std::string secondLayerDescription;
    std::string secondLayerTitle;
    std::vector<std::int32_t> selectedVendorIds;
    std::vector<std::int32_t> selectedStacks;
    TCF_SCOPE scope = TCF_SCOPE::GLOBAL;
    std::string tabsPurposeLabel;
    std::string tabsVendorsLabel;
    std::string togglesConsentToggleLabel;
    std::string togglesLegIntToggleLabel;
    std::string togglesSpecialFeaturesToggleOff;
    std::string togglesSpecialFeaturesToggleOn;
    bool operator==(const LegacyTCF2&) const = default;
};
VARDENIX_RECORD(LegacyTCF2,
                (appLayerNoteResurface, buttonsAcceptAllLabel, buttonsDenyAllLabel, buttonsDenyAllIsEnabled,
                 buttonsSaveLabel, cmpId, cmpVersion, consensuDomain, consensuScriptPath, firstLayerAdditionalInfo,
                 firstLayerDescription, firstLayerHideToggles, firstLayerTitle, gdprApplies, labelsDisclaimer,
                 labelsFeatures, labelsIabVendors, labelsNonIabPurposes, labelsNonIabVendors, labelsPurposes,
                 linksManageSettingsLabel, linksVendorListLinkLabel, publisherCountryCode, purposeOneTreatment,
                 secondLayerDescription, secondLayerTitle, selectedVendorIds, selectedStacks, scope, tabsPurposeLabel,
                 tabsVendorsLabel, togglesConsentToggleLabel, togglesLegIntToggleLabel, togglesSpecialFeaturesToggleOff,
                 togglesSpecialFeaturesToggleOn))
VARDENIX_RECORD_RULES(LegacyTCF2, field(&Self::appLayerNoteResurface).optional())

}  // namespace vardenix::services::settings
