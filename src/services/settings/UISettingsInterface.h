#pragma once

// What the two consent-screen variants share: the records behind the six
// shared members (customization, language, links, powered-by line, privacy
// button), the caption records their buttons, tabs and switches are built
// of, and UISettingsInterface, one view (read and set) over the shared
// members of whichever variant is shown.
//
// Every key of these records is required, also where the value may be null
// (such a key must be present and may carry null), except `Button.url`,
// which may be absent and is then null. No record checks its values: colour
// texts, addresses, sizes and the theme number are kept as given.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "modules/records/Record.h"
#include "services/settings/Language.h"

namespace vardenix::services::settings {

// The publisher's brand colour, a hexadecimal colour text such as "#0045A5".
struct CustomizationColor {
    std::string primary;
    bool operator==(const CustomizationColor&) const = default;
};
VARDENIX_RECORD(CustomizationColor, (primary))

// The publisher's font: comma-separated family names and the base size in points.
struct CustomizationFont {
    std::string family;
    std::int32_t size = 0;
    bool operator==(const CustomizationFont&) const = default;
};
VARDENIX_RECORD(CustomizationFont, (family, size))

// The look of the consent screen.
struct Customization {
    CustomizationColor color;
    CustomizationFont font;
    // An ordinal of THEME: 0 dark, 1 light.
    std::int32_t theme = 0;
    std::optional<std::string> logoUrl;
    bool operator==(const Customization&) const = default;
};
VARDENIX_RECORD(Customization, (color, font, theme, logoUrl))

// A text with the address it opens.
struct Link {
    std::string label;
    std::optional<std::string> url;
    bool operator==(const Link&) const = default;
};
VARDENIX_RECORD(Link, (label, url))

// The publisher's three links.
struct Links {
    Link cookiePolicy;
    Link imprint;
    Link privacyPolicy;
    bool operator==(const Links&) const = default;
};
VARDENIX_RECORD(Links, (cookiePolicy, imprint, privacyPolicy))

// The powered-by line at the foot of the consent screen: shown as `label`,
// a blank and `urlLabel`, opening `url`, when enabled.
struct PoweredBy {
    bool isEnabled = false;
    std::string label;
    std::optional<std::string> partnerUrl;
    std::optional<std::string> partnerUrlLabel;
    std::string url;
    std::string urlLabel;
    bool operator==(const PoweredBy&) const = default;
};
VARDENIX_RECORD(PoweredBy, (isEnabled, label, partnerUrl, partnerUrlLabel, url, urlLabel))

// A button the settings can switch on or off, with the address it may open.
struct Button {
    bool isEnabled = false;
    std::string label;
    std::optional<std::string> url;
    bool operator==(const Button&) const = default;
};
VARDENIX_RECORD(Button, (isEnabled, label, url))
VARDENIX_RECORD_RULES(Button, field(&Self::url).optional())

// One caption.
struct Label {
    std::string label;
    bool operator==(const Label&) const = default;
};
VARDENIX_RECORD(Label, (label))

// The captions of a switch's on and off states.
struct LabelOnOff {
    std::string onLabel;
    std::string offLabel;
    bool operator==(const LabelOnOff&) const = default;
};
VARDENIX_RECORD(LabelOnOff, (onLabel, offLabel))

struct UISettings;
struct TCFUISettings;

// The six members that UISettings and TCFUISettings both declare as their
// first six fields, read and written through one type whichever variant is
// shown. The view shares the record it shows: made from a record it keeps a
// copy of it, made from a shared record it keeps that one alive, so it never
// dangles. Copies of a view share one record, and a setter changes what
// every copy shows. What only one variant has is read after narrowing the
// view with uiSettings() or tcfUISettings().
class UISettingsInterface {
public:
    // Implicit, so either variant's record can be handed where the view is taken.
    UISettingsInterface(UISettings settings);
    UISettingsInterface(TCFUISettings settings);
    UISettingsInterface(std::shared_ptr<UISettings> settings);
    UISettingsInterface(std::shared_ptr<TCFUISettings> settings);

    const Customization& customization() const;
    bool isEmbeddingsEnabled() const;
    const Language& language() const;
    const Links& links() const;
    const PoweredBy& poweredBy() const;
    const Button& privacyButton() const;

    void setCustomization(Customization value);
    void setIsEmbeddingsEnabled(bool value);
    void setLanguage(Language value);
    void setLinks(Links value);
    void setPoweredBy(PoweredBy value);
    void setPrivacyButton(Button value);

    // The record behind the view when it is that variant's, else null.
    const UISettings* uiSettings() const;
    const TCFUISettings* tcfUISettings() const;

private:
    std::variant<std::shared_ptr<UISettings>, std::shared_ptr<TCFUISettings>> settings_;
};

}  // namespace vardenix::services::settings
