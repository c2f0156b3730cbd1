/*
 * Merges the stored history entries a settings record lacks into that record, service by service,
 * and returns the result. Entries are matched by value and counted, so equal entries can stand
 * more than once; the counts of the known records tell which of the record's entries came from the
 * store. Services found only in the stored record are not added, and nothing is removed from a
 * history.
 */
#include "services/deviceStorage/HistoryMerge.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vardenix::services::deviceStorage {

namespace {

using dataFacade::ConsentHistory;

// How often each entry stands in histories: two equal entries are two
// decisions (two processes deciding alike in one millisecond).
class EntryCounts {
public:
    explicit EntryCounts(const std::vector<ConsentHistory>* history = nullptr)
    {
        if (history) {
            for (const auto& entry : *history) add(entry);
        }
    }
    void add(const ConsentHistory& entry)
    {
        auto& bucket = byTime_[entry.timestamp];
        for (auto& [held, count] : bucket) {
            if (*held == entry) {
                ++count;
                return;
            }
        }
        bucket.emplace_back(&entry, 1);
    }
    int count(const ConsentHistory& entry) const
    {
        const auto bucket = byTime_.find(entry.timestamp);
        if (bucket == byTime_.end()) return 0;
        for (const auto& [held, count] : bucket->second) {
            if (*held == entry) return count;
        }
        return 0;
    }

private:
    // Points at the caller's entries without copying them, so the counted vectors must outlive
    // this object and stay unmodified while it is used.
    std::unordered_map<double, std::vector<std::pair<const ConsentHistory*, int>>> byTime_;
};

const StorageService* twinIn(const StorageSettings* record, const std::string& id)
{
    if (!record) return nullptr;
    for (const auto& service : record->services) {
        if (service.id == id) return &service;
    }
    return nullptr;
}

}  // namespace

StorageSettings withStoredHistories(StorageSettings mine, const StorageSettings& stored,
                                    const std::vector<const StorageSettings*>& known)
{
    // The keys view the ids inside `stored`; for a duplicate id the first service wins, as in
    // twinIn.
    std::unordered_map<std::string_view, const StorageService*> twins;
    for (const auto& service : stored.services) twins.emplace(service.id, &service);
    for (auto& service : mine.services) {
        const auto twin = twins.find(service.id);
        if (twin == twins.end()) continue;
        const auto& theirs = twin->second->history;
        auto& history = service.history;
        const double mineLast = history.empty() ? 0 : history.back().timestamp;
        // Their status counts only when their last decision is one this
        // record does not hold and is the later one: an entry of this
        // record dated earlier (a clock set back) is still its latest.
        const bool theirsLater = !theirs.empty() &&
                                 std::find(history.begin(), history.end(), theirs.back()) == history.end() &&
                                 theirs.back().timestamp > mineLast;
        // The counts point into `history`, so additions are collected as copies in `added` and
        // inserted only after the last lookup; an earlier insert could leave these pointers
        // dangling.
        const EntryCounts mineCounts(&history);
        const EntryCounts theirCounts(&theirs);
        std::vector<EntryCounts> knownCounts;
        for (const StorageSettings* record : known) {
            const StorageService* held = twinIn(record, service.id);
            knownCounts.emplace_back(held ? &held->history : nullptr);
        }
        std::vector<ConsentHistory> added;
        EntryCounts done;
        for (const auto& entry : theirs) {
            if (done.count(entry) > 0) continue;
            done.add(entry);
            const int m = mineCounts.count(entry);
            const int t = theirCounts.count(entry);
            int k = 0;
            // The maximum, not the sum: known records may hold the same entry, which would
            // otherwise be subtracted twice.
            for (const auto& counts : knownCounts) k = std::max(k, counts.count(entry));
            // With m=2, t=2 and k=1, one entry is this record's own, so 2+1 should stand and one
            // is added. With m=t=k=1 none is added. A negative n adds nothing.
            const int own = std::max(0, m - k);
            for (int n = t + own - m; n > 0; --n) added.push_back(entry);
        }
        for (auto& entry : added) {
            // Inserts before the first later entry, so at equal timestamps the stored entry
            // follows those already there.
            const auto later = std::find_if(history.begin(), history.end(),
                                            [&](const auto& held) { return held.timestamp > entry.timestamp; });
            history.insert(later, std::move(entry));
        }
        if (theirsLater) service.status = twin->second->status;
    }
    return mine;
}

}  // namespace vardenix::services::deviceStorage
