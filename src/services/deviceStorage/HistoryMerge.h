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
// Entries are counted, not only matched: `known` holds every record whose
// entries mine may have taken from the store rather than made: the record
// this object last read or wrote, the one it last wrote from its own
// record, the entries it laid in from the consent buffer it read, and, for
// a write run again after a commit reported as failed, the records of its
// earlier runs that may stand under later commits and the entries of the
// decision whose save it sent. An entry mine holds more often than any of
// those records does is one this process made since; one equal to it in
// the store is another process's decision of the same millisecond, and
// both stay.
StorageSettings withStoredHistories(StorageSettings mine, const StorageSettings& stored,
                                    const std::vector<const StorageSettings*>& known);

}  // namespace vardenix::services::deviceStorage
