#pragma once

// The snapshot of the facade's data that a consent screen is built from: the
// settings' controller id, services, categories and the UI settings of
// either variant, the TCF data and which variant to show.
//
// A plain value record: equality, hash, text form
// ("ViewData(controllerId=..., services=[...], ...)") and JSON over the seven
// fields in declaration order; copies are copies. Every field may be
// reassigned. The screen never changes a snapshot it was given: a language
// change hands it a new one.

#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "sdk/PublicRecords.h"
#include "services/settings/Category.h"
#include "services/settings/Service.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"
#include "services/tcf/interfaces/TCFData.h"

namespace vardenix::models {

struct ViewData {
    // The user's controller id; empty when the facade had no settings.
    std::string controllerId;
    // In the facade's order.
    std::vector<services::settings::Service> services;
    // In the facade's order, without the catch-all category (slug "none").
    std::vector<services::settings::Category> categories;
    // Present when the settings are for the default variant.
    std::optional<services::settings::UISettings> gdprUI;
    // Present when the settings are for the TCF variant.
    std::optional<services::settings::TCFUISettings> tcfUI;
    services::tcf::interfaces::TCFData tcfData;
    // DEFAULT exactly when gdprUI is present.
    sdk::UI_VARIANT uiVariant = sdk::UI_VARIANT::DEFAULT;
    bool operator==(const ViewData&) const = default;
};
VARDENIX_RECORD(ViewData, (controllerId, services, categories, gdprUI, tcfUI, tcfData, uiVariant))

}  // namespace vardenix::models
