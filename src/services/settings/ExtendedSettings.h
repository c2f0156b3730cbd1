#pragma once

// The settings as the system holds them once loaded, the public subset the
// host reads, and the records they hold beside the categories and the
// consent-screen settings. None of these records has a JSON form of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/Category.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"

namespace vardenix::services::settings {

// One data-exchange target of the page.
struct DataExchangeSetting {
    std::vector<std::string> names;
    // An ordinal of DATA_EXCHANGE_TYPE: 0 data layer, 1 window event. Kept
    // as given, also outside those two.
    std::int32_t type = 0;
    bool operator==(const DataExchangeSetting&) const = default;
};
VARDENIX_RECORD(DataExchangeSetting, (names, type))

// The publisher's TCF parameters.
struct TCFOptions {
    std::int32_t cmpId = 0;
    std::int32_t cmpVersion = 0;
    // Carried for the host; there is no cookie bridge of our own.
    std::string consensuScriptPath;
    std::string consensuSubdomain;
    bool gdprApplies = false;
    // True when the publisher's TCF scope is GLOBAL, false when it is SERVICE:
    // the mapping sets it so, whatever its name suggests.
    bool isServiceSpecific = false;
    std::string publisherCountryCode;
    bool purposeOneTreatment = false;
    std::vector<std::int32_t> vendorIds;
    std::vector<std::int32_t> stackIds;
    bool operator==(const TCFOptions&) const = default;
};
VARDENIX_RECORD(TCFOptions, (cmpId, cmpVersion, consensuScriptPath, consensuSubdomain, gdprApplies, isServiceSpecific,
                             publisherCountryCode, purposeOneTreatment, vendorIds, stackIds))

// The settings as the system holds them. Exactly one of `ui` (TCF off) and
// `tcfui` (TCF on) is set in loaded settings; `tcf` is set after every load
// and null only in the empty settings held after a reset.
struct ExtendedSettings {
    std::string controllerId;
    // The settings id of the loaded document.
    std::string id;
    bool isTcfEnabled = false;
    std::optional<UISettings> ui;
    std::optional<TCFUISettings> tcfui;
    std::string version;
    // With TCF off, a user outside the EU is accepted implicitly instead of
    // being shown the first layer.
    bool acceptAllImplicitlyOutsideEU = false;
    std::vector<Category> categories;
    std::vector<DataExchangeSetting> dataExchangeSettings;
    // Ordinals of VERSION (0 major, 1 minor, 2 patch) whose change shows the
    // first layer again; -1 for a word that names none.
    std::vector<std::int32_t> showFirstLayerOnVersionChange;
    std::optional<TCFOptions> tcf;
    bool operator==(const ExtendedSettings&) const = default;
};
VARDENIX_RECORD(ExtendedSettings, (controllerId, id, isTcfEnabled, ui, tcfui, version, acceptAllImplicitlyOutsideEU,
                                   categories, dataExchangeSettings, showFirstLayerOnVersionChange, tcf))

// The public subset of ExtendedSettings that the host reads.
struct Settings {
    std::string controllerId;
    std::string id;
    std::optional<UISettings> ui;
    std::optional<TCFUISettings> tcfui;
    std::string version;
    bool operator==(const Settings&) const = default;
};
VARDENIX_RECORD(Settings, (controllerId, id, ui, tcfui, version))

}  // namespace vardenix::services::settings
