#pragma once

// The results of merging the consent state kept on the device into freshly
// loaded settings. Value records: equality, hash and text form; no JSON form.

#include <vector>

#include "modules/records/Record.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Service.h"

namespace vardenix::services::dataFacade {

struct MergedServicesSettings {
    // Every loaded service after the merge: those of the essential categories
    // first, then those of the other categories, each group in category order.
    std::vector<settings::Service> mergedServices;
    // The loaded settings carrying the stored controller id (the loaded one
    // when the device holds none); every other field, the categories
    // included, as loaded.
    settings::ExtendedSettings mergedSettings;
    // The merged essential services that the device had kept as refused, in
    // the order of `mergedServices`.
    std::vector<settings::Service> updatedEssentialServices;
    bool operator==(const MergedServicesSettings&) const = default;
};
VARDENIX_RECORD(MergedServicesSettings, (mergedServices, mergedSettings, updatedEssentialServices))

// The outcome of the merge over the essential services alone.
struct EssentialServices {
    std::vector<settings::Service> mergedEssentialServices;
    // Those of them that the device had kept as refused.
    std::vector<settings::Service> updatedEssentialServices;
    bool operator==(const EssentialServices&) const = default;
};
VARDENIX_RECORD(EssentialServices, (mergedEssentialServices, updatedEssentialServices))

}  // namespace vardenix::services::dataFacade
