/*
 * Builds the consent-screen settings for both variants out of one settings document. mapUISettings
 * and mapTCFUISettings each fetch the shared parts (customization, language, links, powered-by
 * line, privacy button, service labels) from the same small mappers, then add the buttons, layers
 * and labels of their own variant. The document is only read, so the mappers may run in any order.
 * Most records are filled by position, and many neighbouring fields are plain texts, so an
 * argument list must follow the field order of its record: two swapped texts still compile and
 * simply show up in the wrong place.
 */
#include "services/settings/MappingUISettings.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "services/settings/Constants.h"
#include "services/settings/SettingsEnums.h"

namespace vardenix::services::settings {

namespace {

constexpr const char* SERVICES_TAB_LABEL = "Services";
constexpr const char* CONTROLLER_ID_LABEL = "Controller ID";
constexpr const char* PROCESSOR_ID_LABEL = "Processor ID";
constexpr const char* POWERED_BY_LABEL = "Powered by";
constexpr const char* POWERED_BY_URL_LABEL = "Vardenix Consent Management";
// Stands in only when the whole colour block is null; a block that is present supplies its primary
// as it is.
constexpr const char* DEFAULT_PRIMARY_COLOR = "#0045A5";
constexpr std::int32_t DEFAULT_FONT_SIZE = 14;

// The vendor card's headings are not translated by the backend; every
// settings language gets these.
Vendor vendorHeadings()
{
    // The texts fill Vendor by position, so their order here must follow the order of its fields.
    return Vendor{"Features",         "Purposes processed by Legitimate Interest",
                  "Privacy Policy",   "Purposes processed by Consent",
                  "Special Features", "Special Purposes"};
}

// Only the front target of an entry is compared. With the entries {targets 3, 1; darken 40},
// {target 1; darken 0} and {target 1; darken 50}, the second layer gives true from the first
// entry, while the first layer gives false from the second entry.
bool isOverlayEnabled(const LegacySettings& legacySettings, LEGACY_BACKGROUND_OVERLAY_TARGET layer)
{
    for (const LegacyBackgroundOverlay& overlay : legacySettings.backgroundOverlay) {
        // The emptiness test has to come first, because front() on an empty list is undefined
        // behaviour.
        if (!overlay.target.empty() && overlay.target.front() == i(layer)) {
            // Returning on the first match, even with darken 0, is what keeps a later entry for
            // the same layer from switching the overlay on.
            return overlay.darken > 0;
        }
    }
    return false;
}

// Shared by both variants. The document decides only the visibility; the button has an empty label
// and no address.
Button privacyButton(const LegacySettings& legacySettings)
{
    return Button{legacySettings.privacyButtonIsVisible, "", std::nullopt};
}

}  // namespace

bool isFirstLayerOverlayEnabled(const LegacySettings& legacySettings)
{
    return isOverlayEnabled(legacySettings, LEGACY_BACKGROUND_OVERLAY_TARGET::FIRST_LAYER);
}

bool isSecondLayerOverlayEnabled(const LegacySettings& legacySettings)
{
    return isOverlayEnabled(legacySettings, LEGACY_BACKGROUND_OVERLAY_TARGET::SECOND_LAYER);
}

Customization mapCustomization(const LegacySettings& legacySettings)
{
    const LegacyCustomization& customization = legacySettings.customization;
    // The null test covers the block, not the value inside it, and the same holds for the font
    // below: family and size come together from the document or together from the fallbacks.
    CustomizationColor color{customization.color ? customization.color->primary : DEFAULT_PRIMARY_COLOR};
    CustomizationFont font = customization.font
                                 ? CustomizationFont{customization.font->family, customization.font->size}
                                 : CustomizationFont{"", DEFAULT_FONT_SIZE};
    return Customization{std::move(color), std::move(font), static_cast<std::int32_t>(THEME::LIGHT),
                         customization.logoUrl};
}

Labels mapUILabels(const LegacySettings& legacySettings)
{
    const LegacyLabels& labels = legacySettings.labels;
    // The controller and processor id headings come from the constants above, since they are the
    // two texts here not read from the document's labels.
    GeneralLabels general =
        GeneralLabels::make(labels.accepted, labels.denied, labels.consentType, CONTROLLER_ID_LABEL, labels.copy,
                            labels.date, labels.decision, labels.explicit_, labels.implicit, PROCESSOR_ID_LABEL,
                            labels.showMore, labels.btnBannerReadMore.value_or(""));
    // In every DescriptionTitle::make call the explaining text goes first and the heading second,
    // for example dataPurposesInfo before dataPurposes.
    ServiceLabels service{
        DescriptionTitle::make(labels.dataCollectedInfo, labels.dataCollectedList),
        DataDistributionTitle{labels.locationOfProcessing, labels.transferToThirdCountries},
        DescriptionTitle::make(labels.dataPurposesInfo, labels.dataPurposes),
        labels.dataRecipientsList,
        labels.descriptionOfService,
        DescriptionTitle::make(labels.historyDescription, labels.history),
        DescriptionTitle::make(labels.legalBasisInfo, labels.legalBasisList),
        labels.processingCompanyTitle,
        labels.retentionPeriod,
        DescriptionTitle::make(labels.technologiesUsedInfo, labels.technologiesUsed),
        URLsTitle{labels.cookiePolicyInfo, labels.linkToDpaInfo, labels.optOut, labels.policyOf},
    };
    return Labels{std::move(general), std::move(service)};
}

Language mapLanguage(const LegacySettings& legacySettings)
{
    return Language{legacySettings.languagesAvailable, legacySettings.showLanguageDropdown, legacySettings.language};
}

Links mapLinks(const LegacySettings& legacySettings)
{
    const LegacyLabels& labels = legacySettings.labels;
    // Each link pairs a text from the labels block with an address from the top level of the
    // document, so a new link needs both sources.
    return Links{Link{labels.cookiePolicyLinkText, legacySettings.cookiePolicyURL},
                 Link{labels.imprintLinkText, legacySettings.imprintUrl},
                 Link{labels.privacyPolicyLinkText, legacySettings.privacyPolicyUrl}};
}

PoweredBy mapPoweredBy(const LegacySettings& legacySettings)
{
    // The partner's address and link text come before our own address and text; both pairs are
    // filled whether or not the line is enabled.
    return PoweredBy{legacySettings.enablePoweredBy,
                     POWERED_BY_LABEL,
                     legacySettings.partnerPoweredByUrl,
                     legacySettings.labels.partnerPoweredByLinkText,
                     Constants::VARDENIX_URL,
                     POWERED_BY_URL_LABEL};
}

UISettings mapUISettings(const LegacySettings& legacySettings)
{
    const LegacyLabels& labels = legacySettings.labels;
    // Accept-all and save are bare labels, so the document cannot hide them; deny and more carry a
    // visibility flag, and only more has an address.
    Buttons buttons{
        Label{labels.btnAcceptAll},
        Button{legacySettings.btnDenyIsVisible, labels.btnDeny, std::nullopt},
        Label{labels.btnSave},
        Button{legacySettings.btnMoreInfoIsVisible, labels.btnMore, legacySettings.moreInfoButtonUrl},
    };
    FirstLayer firstLayer = FirstLayer::make(
        FirstLayerDescription::make(legacySettings.bannerMessage, legacySettings.bannerMobileDescription,
                                    legacySettings.bannerMobileDescriptionIsActive),
        isFirstLayerOverlayEnabled(legacySettings), labels.firstLayerTitle.value_or(""));
    // The literal true is the overlay flag, which is why isSecondLayerOverlayEnabled is not asked
    // here. Both tabs are visible as well, and the services tab has a built-in label.
    SecondLayer secondLayer = SecondLayer::make(
        labels.headerCorner, labels.titleCorner, true,
        Tabs{Button{true, labels.categories, std::nullopt}, Button{true, SERVICES_TAB_LABEL, std::nullopt}});

    return UISettings{mapCustomization(legacySettings),
                      true,
                      mapLanguage(legacySettings),
                      mapLinks(legacySettings),
                      mapPoweredBy(legacySettings),
                      privacyButton(legacySettings),
                      std::move(buttons),
                      std::move(firstLayer),
                      mapUILabels(legacySettings),
                      std::move(secondLayer)};
}

// Wording and the deny button's visibility come from the TCF block, but the overlays and the
// shared parts still read the top level of the document. A change to a shared mapper therefore
// reaches this variant too.
TCFUISettings mapTCFUISettings(const LegacySettings& legacySettings)
{
    const LegacyTCF2& tcf2 = legacySettings.tcf2;
    TCFButtons buttons{
        Label{tcf2.buttonsAcceptAllLabel},
        Button{tcf2.buttonsDenyAllIsEnabled, tcf2.buttonsDenyAllLabel, std::nullopt},
        Label{tcf2.buttonsSaveLabel},
        Label{tcf2.linksManageSettingsLabel},
        Label{tcf2.linksVendorListLinkLabel},
    };
    TCFFirstLayer firstLayer =
        TCFFirstLayer::make(TCFFirstLayerDescription::make(tcf2.firstLayerAdditionalInfo, tcf2.firstLayerDescription),
                            tcf2.firstLayerHideToggles, isFirstLayerOverlayEnabled(legacySettings),
                            tcf2.firstLayerTitle, tcf2.appLayerNoteResurface.value_or(""));
    // The service texts come from the same mapUILabels as in the default variant, so the
    // publisher's own services read alike with TCF on or off.
    TCFLabels labels{
        TCFGeneralLabels{tcf2.labelsDisclaimer, tcf2.labelsFeatures, tcf2.labelsIabVendors, tcf2.labelsNonIabPurposes,
                         tcf2.labelsNonIabVendors, tcf2.labelsPurposes},
        mapUILabels(legacySettings),
        vendorHeadings(),
    };
    // Unlike the default variant, this one takes the second layer's overlay from the document.
    TCFSecondLayer secondLayer = TCFSecondLayer::make(
        tcf2.secondLayerTitle, tcf2.secondLayerDescription, isSecondLayerOverlayEnabled(legacySettings),
        TCFTabs{Label{tcf2.tabsPurposeLabel}, Label{tcf2.tabsVendorsLabel}});
    Toggles toggles{
        Label{tcf2.togglesConsentToggleLabel},
        Label{tcf2.togglesLegIntToggleLabel},
        LabelOnOff{tcf2.togglesSpecialFeaturesToggleOn, tcf2.togglesSpecialFeaturesToggleOff},
    };

    // The local records are moved into the result, so none of them may be read after this
    // statement.
    return TCFUISettings{mapCustomization(legacySettings),
                         true,
                         mapLanguage(legacySettings),
                         mapLinks(legacySettings),
                         mapPoweredBy(legacySettings),
                         privacyButton(legacySettings),
                         std::move(buttons),
                         std::move(firstLayer),
                         std::move(labels),
                         std::move(secondLayer),
                         std::move(toggles)};
}

}  // namespace vardenix::services::settings
