#pragma once

// How the settings record of one process takes up what other processes
// stored meanwhile: the history merge, over the records alone (what this
// process writes, what the store holds, and what it knows it took from the
// store), nothing read or written.

#include <vector>

#include "services/deviceStorage/StorageSettings.h"

namespace vardenix::services::deviceStorage {

// `mine` with what `stored`, another writer's record of the same settings id
// and controller id, holds and `mine` lacks: each service's history gets the
// stored entries it does not hold, each before the first of its own entries
// that is later, and the stored status when the stored history ends with a
// decision `mine` does not hold, dated after the last one it does.
// Services only the other writer knows are not taken: the record holds the
// services of the settings this process loaded.
//
// Entries are counted, not only matched: `known` (the records this object
// last wrote and last read, null when none) tells which of mine it may have
// taken from the store. An entry mine holds more often than those records
// is one this process made since; one equal to it in the store is another
// process's decision of the same millisecond, and both stay.
StorageSettings withStoredHistories(StorageSettings mine, const StorageSettings& stored,
                                    const std::vector<const StorageSettings*>& known);

}  // namespace vardenix::services::deviceStorage
