// How one process's record takes up what another stored meanwhile, over
// the records alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/deviceStorage/HistoryMerge.h"
#include "tests/services/deviceStorage/StoredEntries.h"

namespace vardenix::services::deviceStorage {
namespace {

using dataFacade::ConsentHistory;
using samples::entryAt;

// Everything but history, status and service id is fixed, so two records compare unequal only
// through what a case varies.
StorageSettings recordOf(std::vector<ConsentHistory> history, bool status, std::string id = "svc1")
{
    return StorageSettings{
        "controller-1", "settings-1", "en", {StorageService{std::move(history), id, "p1", status}}, "1.0.0"};
}

TEST(HistoryMerge, EachDecisionStandsOnceWhoeverStoredIt)
{
    // The last digit gives the order in time, which is not the order of declaration: `theirs` at 2
    // falls between `old` at 1 and `mineNew` at 3.
    const auto old = entryAt(1700000001, true);
    const auto mineNew = entryAt(1700000003, false);
    const auto theirs = entryAt(1700000002, true);
    const auto same = entryAt(1700000004, true);
    const auto later = entryAt(1700000005, true);
    struct Case {
        const char* name;
        StorageSettings mine;
        StorageSettings stored;
        // What this process already knew to be in the store. It separates an entry taken from
        // there from an equal one decided here.
        std::vector<StorageSettings> known{};
        StorageSettings merged;
    };
    // Where both sides have the service, the expected history is the stored one plus the entries
    // of `mine` beyond those in `known`, counted by copies and sorted by time. With `mine` old,
    // same, same and `known` old, same, one `same` is left over; added to the stored old, same it
    // makes two. The status is that of the latest entry.
    const std::vector<Case> cases = {
        {.name = "another's entry goes in by its time",
         .mine = recordOf({old, mineNew}, false),
         .stored = recordOf({old, theirs}, true),
         .known = {recordOf({old}, true)},
         .merged = recordOf({old, theirs, mineNew}, false)},
        {.name = "another's later decision gives its status",
         .mine = recordOf({old, mineNew}, false),
         .stored = recordOf({old, later}, true),
         .known = {recordOf({old}, true)},
         .merged = recordOf({old, mineNew, later}, true)},
        {.name = "an equal decision of another process in one millisecond is a second one",
         .mine = recordOf({old, same}, true),
         .stored = recordOf({old, same}, true),
         .known = {recordOf({old}, true)},
         .merged = recordOf({old, same, same}, true)},
        {.name = "an entry this process took from the store stands once",
         .mine = recordOf({old, theirs, mineNew}, false),
         .stored = recordOf({old, theirs}, true),
         .known = {recordOf({old, theirs}, true)},
         .merged = recordOf({old, theirs, mineNew}, false)},
        {.name = "two equal decisions of this process stay two",
         .mine = recordOf({old, same, same}, true),
         .stored = recordOf({old, same}, true),
         .known = {recordOf({old, same}, true)},
         .merged = recordOf({old, same, same}, true)},
        {.name = "an entry this process dropped on purpose is not its own: the store's stays",
         .mine = recordOf({mineNew}, false),
         .stored = recordOf({old, mineNew}, false),
         .known = {recordOf({old, mineNew}, false)},
         .merged = recordOf({old, mineNew}, false)},
        {.name = "a service only the other knows is not taken",
         .mine = recordOf({old}, true),
         .stored = recordOf({theirs}, true, "svc2"),
         .known = {},
         .merged = recordOf({old}, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const StorageSettings*> known;
        // The pointers refer into `cases`, which outlives the call.
        for (const auto& record : c.known) known.push_back(&record);
        EXPECT_EQ(withStoredHistories(c.mine, c.stored, known), c.merged);
    }
}

}  // namespace
}  // namespace vardenix::services::deviceStorage
