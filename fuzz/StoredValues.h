#pragma once

// One device storage for a whole fuzzing run, on a store in the scratch
// folder: a stored value is put under its key, then read as the SDK reads it.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyValueStore.h"
#include "sdk/Storage.h"
#include "services/deviceStorage/DeviceStorage.h"

namespace vardenix::fuzz {

inline services::deviceStorage::DeviceStorage& deviceStorage()
{
    static services::deviceStorage::DeviceStorage storage(
        std::make_shared<sdk::Storage>(std::make_shared<platform::KeyValueStore>(
            scratchFolder() / platform::KeyValueStore::FILE_NAME, noSyncSqlite())));
    return storage;
}

}  // namespace vardenix::fuzz
