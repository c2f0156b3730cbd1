#pragma once

// The consent-screen settings of the default variant, shown when the
// publisher has TCF switched off. Every key is required, also where the
// value may be null; FirstLayerDescription's `default_` and `short_` are
// written and read under "default" and "short".
//
// Twins, which the system always sets to one value (only the host or a JSON
// object can set them apart); each is still a field of its own in equality,
// hash, text form and JSON, and a twin pair read from JSON is two values:
//   FirstLayer.firstLayerDescription          = FirstLayer.description
//   FirstLayerDescription.defaultDescription  = FirstLayerDescription.default
//   FirstLayerDescription.shortDescription    = FirstLayerDescription.short
//   SecondLayer.secondLayerDescription        = SecondLayer.description
// FirstLayer::make, FirstLayerDescription::make and SecondLayer::make take
// each value once and fill both twins. A FirstLayer made that way holds two
// equal copies of its description, not one shared object.

#include <optional>
#include <string>
#include <string_view>

#include "modules/records/Record.h"
#include "services/settings/Labels.h"
#include "services/settings/Language.h"
#include "services/settings/UISettingsInterface.h"

namespace vardenix::services::settings {

// The buttons of the bottom bar.
struct Buttons {
    Label acceptAll;
    // Shown, with room made for it, only when enabled.
    Button denyAll;
    Label save;
    // Carried for the host; the consent screen does not read it.
    Button showSecondLayer;
    bool operator==(const Buttons&) const = default;
};
VARDENIX_RECORD(Buttons, (acceptAll, denyAll, save, showSecondLayer))

// The banner's texts, a full one and a short one. The header shows
// `shortDescription` first when `isShortEnabled` is true and that text is
// neither null nor blank, else `defaultDescription`. `isShortEnabled` is
// fixed once the record is built: nothing in the system assigns it afterwards.
struct FirstLayerDescription {
    std::string default_;
    std::optional<std::string> short_;
    bool isShortEnabled = false;
    // Twin of `default`; the one the consent screen reads.
    std::string defaultDescription;
    // Twin of `short`; the one the consent screen reads.
    std::optional<std::string> shortDescription;
    bool operator==(const FirstLayerDescription&) const = default;

    // `defaultDescription` takes `defaultText`, `shortDescription` takes `shortText`.
    static FirstLayerDescription make(std::string defaultText, std::optional<std::string> shortText,
                                      bool isShortEnabled);
};
VARDENIX_RECORD(FirstLayerDescription, (default_, short_, isShortEnabled, defaultDescription, shortDescription))
VARDENIX_RECORD_RULES(FirstLayerDescription, field(&Self::default_).key("default"), field(&Self::short_).key("short"))

// The first layer (the banner).
struct FirstLayer {
    FirstLayerDescription description;
    // Twin of `description`; the one the consent screen reads.
    FirstLayerDescription firstLayerDescription;
    bool isOverlayEnabled = false;
    std::string title;
    bool operator==(const FirstLayer&) const = default;

    // `firstLayerDescription` takes a copy of `description`.
    static FirstLayer make(FirstLayerDescription description, bool isOverlayEnabled, std::string title);
};
VARDENIX_RECORD(FirstLayer, (description, firstLayerDescription, isOverlayEnabled, title))

// The two tabs of the second layer; the consent screen reads only their labels.
struct Tabs {
    Button categories;
    Button services;
    bool operator==(const Tabs&) const = default;
};
VARDENIX_RECORD(Tabs, (categories, services))

// The second layer (the categories and services tabs).
struct SecondLayer {
    std::string description;
    bool isOverlayEnabled = false;
    Tabs tabs;
    std::string title;
    // Twin of `description`.
    std::string secondLayerDescription;
    bool operator==(const SecondLayer&) const = default;

    // Takes the title FIRST, unlike the field order; `secondLayerDescription`
    // takes `description`.
    static SecondLayer make(std::string title, std::string description, bool isOverlayEnabled, Tabs tabs);
};
VARDENIX_RECORD(SecondLayer, (description, isOverlayEnabled, tabs, title, secondLayerDescription))

// The default variant's settings. Its first six fields are the members
// UISettingsInterface reads.
struct UISettings {
    Customization customization;
    bool isEmbeddingsEnabled = false;
    Language language;
    Links links;
    PoweredBy poweredBy;
    Button privacyButton;
    Buttons buttons;
    FirstLayer firstLayer;
    Labels labels;
    SecondLayer secondLayer;
    bool operator==(const UISettings&) const = default;
};
VARDENIX_RECORD(UISettings, (customization, isEmbeddingsEnabled, language, links, poweredBy, privacyButton, buttons,
                             firstLayer, labels, secondLayer))

// The compact JSON of `settings`, every field written.
std::string writeUISettingsJson(const UISettings& settings);

// Reads what writeUISettingsJson writes; throws modules::records::JsonReadError
// naming the first missing key in declaration order or the value at fault.
UISettings readUISettingsJson(std::string_view json, modules::records::ReadMode mode);

}  // namespace vardenix::services::settings
