#pragma once

// From the settings document to the consent-screen settings: the default
// variant's UISettings (TCF off) and the TCF variant's TCFUISettings (TCF
// on), with the parts both share. A settings load builds only the variant
// that the document's tcf2Enabled selects (mapSettings, MappingServices.h).
//
// Every function reads only the document and the built-in texts below,
// keeps no state, performs no input or output and cannot fail: every value
// the document may leave null has its fallback here or stays absent in the
// model. Each call builds records of its own.

#include <string>

#include "services/settings/Labels.h"
#include "services/settings/Language.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"
#include "services/settings/UISettingsInterface.h"

namespace vardenix::services::settings {

// Whether the background behind the first (second) layer is darkened: the
// first backgroundOverlay entry whose first target is that layer's code
// (1 first layer, 3 second layer) decides, and it darkens when its darken is
// above 0. Entries without targets are passed over, later entries for the
// same layer never count, and no such entry means false. The default
// variant's second layer is always darkened; the second function serves the
// TCF variant.
bool isFirstLayerOverlayEnabled(const LegacySettings& legacySettings);
bool isSecondLayerOverlayEnabled(const LegacySettings& legacySettings);

// Colour, font and logo from the customization block; a null colour block
// gives the primary colour "#0045A5", a null font block family "" and
// size 14. The theme is always LIGHT.
Customization mapCustomization(const LegacySettings& legacySettings);

// The label texts of the publisher's own services, built with the
// twelve-text GeneralLabels form (explicitLabel and implicitLabel take the
// explicit and implicit texts); a null btnBannerReadMore gives readMore "".
Labels mapUILabels(const LegacySettings& legacySettings);

// The screen's languages: languagesAvailable, showLanguageDropdown and
// language of the document.
Language mapLanguage(const LegacySettings& legacySettings);

// Cookie-policy, imprint and privacy-policy links: label texts from the
// labels, addresses from the document (absent where it gives null).
Links mapLinks(const LegacySettings& legacySettings);

// The powered-by line: enabled as enablePoweredBy says, our own address and
// texts, the publisher's partner address and link text.
PoweredBy mapPoweredBy(const LegacySettings& legacySettings);

// The default variant's settings.
UISettings mapUISettings(const LegacySettings& legacySettings);

// The TCF variant's settings, mostly from the document's TCF block; a null
// or missing appLayerNoteResurface gives "", a null
// firstLayerAdditionalInfo no additional information.
TCFUISettings mapTCFUISettings(const LegacySettings& legacySettings);

}  // namespace vardenix::services::settings
