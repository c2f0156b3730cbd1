#pragma once

// The consent-screen settings of the TCF variant, shown when the publisher
// has TCF switched on. Every key is required, also "additionalInfo", whose
// value may be null; TCFFirstLayerDescription's `default_` is written and
// read under "default", and TCFFirstLayer's `tcfFirstLayerDescription` under
// "TCFFirstLayerDescription" (the name its text form shows too).
//
// Twins, which the system always sets to one value (only the host or a JSON
// object can set them apart); each is still a field of its own in equality,
// hash, text form and JSON:
//   TCFFirstLayer.TCFFirstLayerDescription      = TCFFirstLayer.description
//   TCFFirstLayerDescription.defaultDescription = TCFFirstLayerDescription.default
// TCFFirstLayer::make and TCFFirstLayerDescription::make take each value once
// and fill both. A TCFFirstLayer made that way holds two equal copies of its
// description, not one shared object.

#include <optional>
#include <string>
#include <string_view>

#include "modules/records/Record.h"
#include "services/settings/Language.h"
#include "services/settings/TCFLabels.h"
#include "services/settings/UISettingsInterface.h"

namespace vardenix::services::settings {

// The captions of the bottom bar's buttons and of the header's two TCF links.
struct TCFButtons {
    Label acceptAll;
    // Shown in the bottom bar only when enabled.
    Button denyAll;
    Label save;
    // The header link that opens the second layer on its purposes tab.
    Label manageSettings;
    // The header link that opens the second layer on its vendors tab.
    Label showVendorTab;
    bool operator==(const TCFButtons&) const = default;
};
VARDENIX_RECORD(TCFButtons, (acceptAll, denyAll, save, manageSettings, showVendorTab))

// The first layer's description texts.
struct TCFFirstLayerDescription {
    std::optional<std::string> additionalInfo;
    std::string default_;
    // Twin of `default`; the one the header shows.
    std::string defaultDescription;
    bool operator==(const TCFFirstLayerDescription&) const = default;

    // `defaultDescription` takes `defaultText`.
    static TCFFirstLayerDescription make(std::optional<std::string> additionalInfo, std::string defaultText);
};
VARDENIX_RECORD(TCFFirstLayerDescription, (additionalInfo, default_, defaultDescription))
VARDENIX_RECORD_RULES(TCFFirstLayerDescription, field(&Self::default_).key("default"))

// The TCF first layer.
struct TCFFirstLayer {
    TCFFirstLayerDescription description;
    bool hideToggles = false;
    bool isOverlayEnabled = false;
    std::string title;
    // When not empty, the header shows the description, a blank and this note.
    std::string appLayerNoteResurface;
    // Twin of `description`, named "TCFFirstLayerDescription" in JSON and in
    // the text form; the one the header reads.
    TCFFirstLayerDescription tcfFirstLayerDescription;
    bool operator==(const TCFFirstLayer&) const = default;

    // `tcfFirstLayerDescription` takes a copy of `description`.
    static TCFFirstLayer make(TCFFirstLayerDescription description, bool hideToggles, bool isOverlayEnabled,
                              std::string title, std::string appLayerNoteResurface);
};
VARDENIX_RECORD(TCFFirstLayer,
                (description, hideToggles, isOverlayEnabled, title, appLayerNoteResurface, tcfFirstLayerDescription))
VARDENIX_RECORD_RULES(TCFFirstLayer, field(&Self::tcfFirstLayerDescription).key("TCFFirstLayerDescription"))

// The texts beside the switches of the second layer's IAB cards.
struct Toggles {
    Label consent;
    Label legitimateInterest;
    // `onLabel` while a special feature's switch is on, `offLabel` while it is off.
    LabelOnOff specialFeaturesToggle;
    bool operator==(const Toggles&) const = default;
};
VARDENIX_RECORD(Toggles, (consent, legitimateInterest, specialFeaturesToggle))

// The TCF variant's settings. Its first six fields are the members
// UISettingsInterface reads.
struct TCFUISettings {
    Customization customization;
    bool isEmbeddingsEnabled = false;
    Language language;
    Links links;
    PoweredBy poweredBy;
    Button privacyButton;
    TCFButtons buttons;
    TCFFirstLayer firstLayer;
    TCFLabels labels;
    TCFSecondLayer secondLayer;
    Toggles toggles;
    bool operator==(const TCFUISettings&) const = default;
};
VARDENIX_RECORD(TCFUISettings, (customization, isEmbeddingsEnabled, language, links, poweredBy, privacyButton, buttons,
                                firstLayer, labels, secondLayer, toggles))

// The compact JSON of `settings`, every field written.
std::string writeTCFUISettingsJson(const TCFUISettings& settings);

// Reads what writeTCFUISettingsJson writes; throws
// modules::records::JsonReadError naming the first missing key in
// declaration order or the value at fault. The consent screen's working copy
// reads with ReadMode::Lenient.
TCFUISettings readTCFUISettingsJson(std::string_view json, modules::records::ReadMode mode);

}  // namespace vardenix::services::settings
