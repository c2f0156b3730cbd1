/*
 * Checks how restoreUserSession rebuilds the device record from a controller's consent history on
 * the backend. A case seeds loaded settings, device storage, the consent buffer and the backend's
 * rows, calls the restore, and drives the queue until a callback answers. It then reads back the
 * device record, the user-interaction flag and the saves sent, while the settings in memory have
 * to stay as loaded. The api's controller id must be set before the call: it decides whose rows
 * are asked for and whether the stored record belongs to the same controller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/helpers/MapDataTransferObject.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeliveryLog.h"
#include "tests/services/dataFacade/DataFacadeHarness.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::dataFacade {
namespace {

using namespace harness;

// Must differ from the loaded controller id and from "ctrl-other" and "ctrl-anon". A record stored
// under this id counts as the same controller's, and its entries are kept; one under another id is
// replaced, unless the options adopt it.
constexpr const char* RESTORED_ID = "ctrl-restore";

// One history entry as the restore writes it: the decision's action, type,
// status, time and settings version.
struct ExpectedEntry {
    CONSENT_ACTION action;
    CONSENT_TYPE type;
    bool status;
    double timestamp;
    std::string settingsVersion;
};

// The history is listed in the order it must have on the device, which is the order of decisions
// and not necessarily of their timestamps.
struct ExpectedService {
    std::string id;
    bool status;
    std::vector<ExpectedEntry> history;
    // Empty: not checked.
    std::string processorId = "";
};

// One starting state of device and backend, and everything the restore may leave behind. The
// fields from writtenVersion on have defaults, so a case that ends early expects no save, no debug
// line and an empty buffer.
struct RestoreCase {
    const char* name;
    std::optional<deviceStorage::StorageSettings> stored;
    // The backend's rows in the backend's own order (newest first); the
    // client hands them over reversed.
    std::vector<api::UserConsentResponse> rows;
    // nullopt: nothing may be written.
    std::optional<std::vector<ExpectedService>> written;
    // The version of the device record as a whole. It follows the last decision counted: rows
    // under "2.0.0" and then "2.1.0" leave "2.1.0".
    std::string writtenVersion = "";
    // The expected user-interaction flag after the restore; storedUserAction is the flag before
    // it.
    bool userAction = false;
    // The referrer of the SESSION_RESTORED save and the services it lists;
    // nullopt: no such save.
    std::optional<std::string> referrer = std::nullopt;
    // In the order in which the services first appear in the rows, oldest row first. Rows given as
    // M1, E1 therefore expect E1, M1.
    std::vector<std::string> restoredIds = {};
    std::string debugLine = "";
    // The consent buffer, in order.
    std::vector<DataTransferObject> buffered = {};
    // Default options mean that the device state is not adopted and that the referrer is taken
    // from the stored record.
    RestoreOptions options = {};
    bool storedUserAction = false;
    // The saves after the SESSION_RESTORED one (an adopted session's
    // decisions): the action's wire value and the services, each.
    std::vector<std::pair<std::string, std::vector<std::string>>> adoptedSaves = {};
};

constexpr auto ACCEPT = CONSENT_ACTION::ACCEPT_ALL_SERVICES;
constexpr auto DENY = CONSENT_ACTION::DENY_ALL_SERVICES;
constexpr auto UPDATE = CONSENT_ACTION::UPDATE_SERVICES;
constexpr auto EXPLICIT = CONSENT_TYPE::EXPLICIT;
constexpr auto IMPLICIT = CONSENT_TYPE::IMPLICIT;

// The manual clock's wall time, in seconds, and texts of times around it.
constexpr double NOW = static_cast<double>(testing::ManualClock::INITIAL_WALL_MS) / 1000.0;

// Backend rows carry their times as text, hence the string: at(-50) is the clock's start less
// fifty seconds.
std::string at(long long offset)
{
    return std::to_string(testing::ManualClock::INITIAL_WALL_MS / 1000 + offset);
}

// A decision waiting in the consent buffer.
DataTransferObject waiting(const std::string& controllerId, const std::string& settingsId,
                           const std::vector<std::pair<std::string, bool>>& decided, CONSENT_ACTION action,
                           double timestamp)
{
    // Built from sampleSettings, so the record carries settings version SETTINGS_VERSION. An entry
    // that the restore takes from the buffer is recognised by that version.
    settings::ExtendedSettings settings = sampleSettings();
    settings.controllerId = controllerId;
    settings.id = settingsId;
    std::vector<settings::Service> services;
    for (const auto& [id, status] : decided) services.push_back(service(id, "marketing", false, status));
    // Marked EXPLICIT whatever the action, so a SESSION_RESTORED record can be told from a
    // decision by its action alone.
    return modules::helpers::mapDataTransferObject(settings, services, action, CONSENT_TYPE::EXPLICIT, timestamp);
}

// The record version "1.0.0" equals that of the entries made by entry(), and differs from that of
// the rows.
deviceStorage::StorageSettings storedUnder(std::string controllerId,
                                           std::vector<deviceStorage::StorageService> services)
{
    return deviceStorage::StorageSettings{std::move(controllerId), SETTINGS_ID, "en", std::move(services), "1.0.0"};
}

std::vector<RestoreCase> restoreCases()
{
    // Entries the device already holds when the restore starts. Their times, 50, 300 and 500, lie
    // on both sides of the row times 100 and 400, to show that time does not decide the order.
    const auto kept300 = entry(DENY, false, 300.0);
    const auto kept50 = entry(UPDATE, false, 50.0);
    const auto kept500 = entry(DENY, false, 500.0);
    // Rows are written newest first. In the second case the row at "1.005E2", read as 100.5, comes
    // first in the history and the refusal at 200 ends it, so M1 is refused. Where the device
    // holds a refusal at 500 and the backend an acceptance at 100, the kept entry goes first and
    // the row last, so M1 is consented. X9 is not among the loaded services and is dropped. Two of
    // three rows with the times "not-a-time", "100.5" and "inf" are skipped, leaving M1 at its
    // loaded default.
    std::vector<RestoreCase> cases = {
        {"rows of known and unknown templates on a fresh device",
         std::nullopt,
         {row("M1", true, "100", ACCEPT), row("X9", true, "100", ACCEPT)},
         std::vector<ExpectedService>{{"M1", true, {{ACCEPT, EXPLICIT, true, 100.0, "2.0.0"}}},
                                      {"M2", true, {}},
                                      {"E1", true, {}},
                                      {"E2", true, {}}},
         "2.0.0",
         true,
         "",
         {"M1"}},
        {"delivered oldest first; the last decision sets the status and the version",
         storedUnder("ctrl-other", {stored("M1", true, {})}),
         {row("M1", false, "200", DENY, EXPLICIT, "2.1.0"), row("M1", true, "1.005E2", ACCEPT, EXPLICIT, "2.0.0")},
         std::vector<ExpectedService>{
             {"M1", false, {{ACCEPT, EXPLICIT, true, 100.5, "2.0.0"}, {DENY, EXPLICIT, false, 200.0, "2.1.0"}}},
             {"M2", true, {}},
             {"E1", true, {}},
             {"E2", true, {}}},
         "2.1.0",
         true,
         "ctrl-other",
         {"M1"}},
        {"a row whose timestamp is no number is skipped",
         std::nullopt,
         {row("M1", true, "not-a-time", ACCEPT), row("M2", false, "100.5", UPDATE), row("E1", true, "inf", ACCEPT)},
         std::vector<ExpectedService>{{"M1", false, {}},
                                      {"M2", false, {{UPDATE, EXPLICIT, false, 100.5, "2.0.0"}}},
                                      {"E1", true, {}},
                                      {"E2", true, {}}},
         "2.0.0",
         true,
         "",
         {"M2"},
         "skipped 2"},
        {"one decision over two services, two decisions at one time",
         storedUnder(RESTORED_ID, {}),
         {row("M2", false, "100", DENY), row("M1", true, "100", ACCEPT), row("M2", true, "100", ACCEPT)},
         std::vector<ExpectedService>{
             {"M1", true, {{ACCEPT, EXPLICIT, true, 100.0, "2.0.0"}}},
             {"M2", false, {{ACCEPT, EXPLICIT, true, 100.0, "2.0.0"}, {DENY, EXPLICIT, false, 100.0, "2.0.0"}}},
             {"E1", true, {}},
             {"E2", true, {}}},
         "2.0.0",
         true},
        {"same controller: a kept entry no row places does not outweigh the rows, whatever its time",
         storedUnder(RESTORED_ID, {stored("M1", false, {kept500}), stored("M2", true, {})}),
         {row("M1", true, "100", ACCEPT)},
         std::vector<ExpectedService>{
             {"M1", true, {{DENY, EXPLICIT, false, 500.0, "1.0.0"}, {ACCEPT, EXPLICIT, true, 100.0, "2.0.0"}}},
             {"M2", true, {}},
             {"E1", true, {}},
             {"E2", true, {}}},
         "2.0.0",
         true},
        {"same controller: rows count in the backend's order, not by their times",
         storedUnder(RESTORED_ID, {stored("M1", false, {kept300})}),
         {row("M1", true, "100", UPDATE), row("M1", false, "400", DENY)},
         std::vector<ExpectedService>{{"M1",
                                       true,
                                       {{DENY, EXPLICIT, false, 300.0, "1.0.0"},
                                        {DENY, EXPLICIT, false, 400.0, "2.0.0"},
                                        {UPDATE, EXPLICIT, true, 100.0, "2.0.0"}}},
                                      {"M2", true, {}},
                                      {"E1", true, {}},
                                      {"E2", true, {}}},
         "2.0.0",
         true},
        {"same controller: a service the backend does not name keeps its stored consent",
         storedUnder(RESTORED_ID, {stored("M2", false, {kept50})}),
         {row("M1", true, "100", ACCEPT)},
         std::vector<ExpectedService>{{"M1", true, {{ACCEPT, EXPLICIT, true, 100.0, "2.0.0"}}},
                                      {"M2", false, {{UPDATE, EXPLICIT, false, 50.0, "1.0.0"}}},
                                      {"E1", true, {}},
                                      {"E2", true, {}}},
         "2.0.0",
         true},
        {"implicit decisions only: the user has not interacted",
         storedUnder("ctrl-other", {}),
         {row("M1", true, "100", CONSENT_ACTION::INITIAL_PAGE_LOAD, IMPLICIT),
          row("E1", true, "90", CONSENT_ACTION::ESSENTIAL_CHANGE, IMPLICIT)},
         std::vector<ExpectedService>{
             {"M1", true, {{CONSENT_ACTION::INITIAL_PAGE_LOAD, IMPLICIT, true, 100.0, "2.0.0"}}},
             {"M2", true, {}},
             {"E1", true, {{CONSENT_ACTION::ESSENTIAL_CHANGE, IMPLICIT, true, 90.0, "2.0.0"}}},
             {"E2", true, {}}},
         "2.0.0",
         false,
         "ctrl-other",
         {"E1", "M1"}},
        {"empty history",
         storedUnder("ctrl-other", {stored("M1", true, {})}),
         {},
         std::nullopt,
         "",
         false,
         std::nullopt,
         {},
         "fetchUserConsents: No consents to be restored for ctrl-restore"},
        {"only session-restored markers",
         std::nullopt,
         {row("M1", true, "100", CONSENT_ACTION::SESSION_RESTORED, IMPLICIT)},
         std::nullopt,
         "",
         false,
         std::nullopt,
         {},
         "fetchUserConsents: No consents to be restored for ctrl-restore"},
    };
    // Entries by this helper carry version "1.0.0", which marks them as the device's own when the
    // expectations are compared.
    const auto entryAt = [](CONSENT_ACTION action, bool status, long long offset,
                            CONSENT_TYPE type = CONSENT_TYPE::EXPLICIT) {
        return entry(action, status, NOW + static_cast<double>(offset), type);
    };
    // The version is spelled out by each expectation because it states the entry's origin: "1.0.0"
    // for the device, "2.0.0" for a row, SETTINGS_VERSION for the buffer.
    const auto expectAt = [](CONSENT_ACTION action, bool status, long long offset, std::string version,
                             CONSENT_TYPE type = CONSENT_TYPE::EXPLICIT) {
        return ExpectedEntry{action, type, status, NOW + static_cast<double>(offset), std::move(version)};
    };
    const std::vector<ExpectedService> untouchedEssentials = {{"E1", true, {}}, {"E2", true, {}}};
    // Appends E1 and E2 behind the services of the case. With M1 and M2 given, E1 therefore sits
    // at index 2, which the code below uses.
    const auto with = [&](std::vector<ExpectedService> services) {
        services.insert(services.end(), untouchedEssentials.begin(), untouchedEssentials.end());
        return services;
    };

    // The rows, oldest first, are M2, M1 accepted two days ahead, then M1 refused one hour ahead.
    // Sorting by time would end with the acceptance; counting by place ends with the refusal, so
    // M1 is refused. Even 1e308 is a valid number and is kept, unlike "inf".
    RestoreCase ahead{
        "rows dated in the device's future count by their place like any other",
        std::nullopt,
        {row("M1", false, at(3600), UPDATE), row("M1", true, at(2 * 86400), ACCEPT), row("M2", false, "1e308", DENY)},
        with({{"M1", false, {expectAt(ACCEPT, true, 2 * 86400, "2.0.0"), expectAt(UPDATE, false, 3600, "2.0.0")}},
              {"M2", false, {{DENY, EXPLICIT, false, 1e308, "2.0.0"}}}}),
        "2.0.0",
        true,
        "",
        {"M2", "M1"}};
    cases.push_back(ahead);

    // The device's refusal at -100 is older by its time than the row at -50, but still waits in
    // the buffer, so the backend will store it after that row. The refusal therefore moves to the
    // end and M1 stays refused. M2 has no stored entry; its refusal is taken from the buffer and
    // carries SETTINGS_VERSION, which becomes the version of the record too.
    RestoreCase buffered{
        "same controller: the buffered decisions are newer than every backend row",
        storedUnder(RESTORED_ID, {stored("M1", false, {entryAt(UPDATE, true, -200), entryAt(DENY, false, -100)})}),
        {row("M1", true, at(-50), UPDATE)},
        with({{"M1",
               false,
               {expectAt(UPDATE, true, -200, "1.0.0"), expectAt(UPDATE, true, -50, "2.0.0"),
                expectAt(DENY, false, -100, "1.0.0")},
               "proc-stored-M1"},
              {"M2", false, {expectAt(DENY, false, -100, SETTINGS_VERSION)}}}),
        SETTINGS_VERSION,
        true};
    // Only the first record may count. Each of the others accepts M1 with a later time but belongs
    // to another controller, belongs to other settings, or merely marks a restored session. If any
    // of them were taken as a decision, M1 would end up consented.
    buffered.buffered = {
        waiting(RESTORED_ID, SETTINGS_ID, {{"M1", false}, {"M2", false}}, DENY, NOW - 100),
        waiting("ctrl-other", SETTINGS_ID, {{"M1", true}}, ACCEPT, NOW - 10),
        waiting(RESTORED_ID, "OtherSettings", {{"M1", true}}, ACCEPT, NOW - 5),
        waiting(RESTORED_ID, SETTINGS_ID, {{"M1", true}}, CONSENT_ACTION::SESSION_RESTORED, NOW - 1),
    };
    cases.push_back(buffered);

    // The rows repeat the two stored entries with the same times and actions, so the history stays
    // at two entries and keeps their "1.0.0". The record version still moves to the rows' "2.0.0".
    cases.push_back(RestoreCase{
        "same controller: entries the device already holds are not added again",
        storedUnder(RESTORED_ID, {stored("M1", true,
                                         {entryAt(CONSENT_ACTION::INITIAL_PAGE_LOAD, true, -300, IMPLICIT),
                                          entryAt(ACCEPT, true, -200)})}),
        {row("M1", true, at(-200), ACCEPT), row("M1", true, at(-300), CONSENT_ACTION::INITIAL_PAGE_LOAD, IMPLICIT)},
        with({{"M1",
               true,
               {expectAt(CONSENT_ACTION::INITIAL_PAGE_LOAD, true, -300, "1.0.0", IMPLICIT),
                expectAt(ACCEPT, true, -200, "1.0.0")},
               "proc-stored-M1"},
              {"M2", true, {}}}),
        "2.0.0",
        true});

    // The only row is implicit and would, on its own, leave the interaction flag false. The same
    // controller's flag already on the device must survive it.
    RestoreCase acted{"same controller: a user who has acted stays so, whatever the backend knows",
                      storedUnder(RESTORED_ID, {stored("M1", true, {entryAt(ACCEPT, true, -200)})}),
                      {row("E1", true, at(-100), CONSENT_ACTION::ESSENTIAL_CHANGE, IMPLICIT)},
                      with({{"M1", true, {expectAt(ACCEPT, true, -200, "1.0.0")}}, {"M2", true, {}}}),
                      "2.0.0",
                      true};
    // Index 2 is E1, after M1 and M2. The helper appended it with an empty history, and the row
    // gives it one entry.
    acted.written->at(2).history = {expectAt(CONSENT_ACTION::ESSENTIAL_CHANGE, true, -100, "2.0.0", IMPLICIT)};
    acted.storedUserAction = true;
    cases.push_back(acted);

    // The counterpart of the case above: the stored refusal and the stored flag belong to someone
    // else, so both are dropped, and a single implicit row sets the flag to false.
    RestoreCase otherActed{
        "another controller: the user-interaction flag comes from the backend alone",
        storedUnder("ctrl-other", {stored("M1", false, {entryAt(DENY, false, -200)})}),
        {row("M1", true, at(-100), CONSENT_ACTION::INITIAL_PAGE_LOAD, IMPLICIT)},
        with({{"M1", true, {expectAt(CONSENT_ACTION::INITIAL_PAGE_LOAD, true, -100, "2.0.0", IMPLICIT)}},
              {"M2", true, {}}}),
        "2.0.0",
        false,
        "ctrl-other",
        {"M1"}};
    otherActed.storedUserAction = true;
    cases.push_back(otherActed);

    // Adopted decisions still buffered are sent after the account's rows,
    // whatever their times: an older one (M1's) and one older than a row
    // (M2's) alike come last.
    RestoreCase adopted{
        "an anonymous session adopted: its buffered decisions come after the account's, the device's "
        "ids stay",
        storedUnder("ctrl-anon", {stored("M1", true, {entryAt(ACCEPT, true, -100)}),
                                  stored("M2", false, {entryAt(DENY, false, -100)})}),
        {row("M2", true, at(-50), UPDATE), row("M1", false, at(-500), DENY)},
        with({{"M1",
               true,
               {expectAt(DENY, false, -500, "2.0.0"), expectAt(ACCEPT, true, -100, "1.0.0")},
               "proc-stored-M1"},
              {"M2",
               false,
               {expectAt(UPDATE, true, -50, "2.0.0"), expectAt(DENY, false, -100, "1.0.0")},
               "proc-stored-M2"}}),
        "1.0.0",
        true,
        "ctrl-anon",
        {"M1", "M2"}};
    // With this option the record stored under "ctrl-anon" is merged into the account instead of
    // being replaced by it. The referrer of the SESSION_RESTORED save is then that anonymous id.
    adopted.options.adoptDeviceState = true;
    // Still buffered: they reach the backend only now, after every row.
    adopted.buffered = {waiting("ctrl-anon", SETTINGS_ID, {{"M1", true}}, ACCEPT, NOW - 100),
                        waiting("ctrl-anon", SETTINGS_ID, {{"M2", false}}, DENY, NOW - 100)};
    // One save per action, in the order of the decisions: the accepted M1 and the refused M2
    // cannot share a request.
    adopted.adoptedSaves = {{"onAcceptAllServices", {"M1"}}, {"onDenyAllServices", {"M2"}}};
    cases.push_back(adopted);

    // Of an adopted history only each service's latest decision of the
    // user's own is sent; the first run is no decision, and an earlier
    // decision the latest replaced stays on this device only.
    RestoreCase rekeyed{
        "an anonymous session adopted without backend history: kept, under the restored id, its "
        "latest decisions sent",
        storedUnder("ctrl-anon",
                    {stored("M1", true,
                            {entryAt(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, -300, IMPLICIT),
                             entryAt(DENY, false, -200), entryAt(ACCEPT, true, -100)}),
                     stored("M2", false, {entryAt(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, -300, IMPLICIT)})}),
        {},
        with({{"M1",
               true,
               {expectAt(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, -300, "1.0.0", IMPLICIT),
                expectAt(DENY, false, -200, "1.0.0"), expectAt(ACCEPT, true, -100, "1.0.0")},
               "proc-stored-M1"},
              {"M2", false, {expectAt(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, -300, "1.0.0", IMPLICIT)}}}),
        "1.0.0",
        true};
    // With no rows there is nothing that was restored, so no SESSION_RESTORED save is expected;
    // the adopted decisions alone are sent. M2 holds only a first-run entry and so appears in no
    // save.
    rekeyed.options.adoptDeviceState = true;
    rekeyed.storedUserAction = true;
    rekeyed.adoptedSaves = {{"onAcceptAllServices", {"M1"}}};
    cases.push_back(rekeyed);

    RestoreCase named{"another user: the referrer is the controller id the caller had before its wipe",
                      std::nullopt,
                      {row("M1", true, "100", ACCEPT)},
                      with({{"M1", true, {{ACCEPT, EXPLICIT, true, 100.0, "2.0.0"}}}, {"M2", true, {}}}),
                      "2.0.0",
                      true,
                      "ctrl-before-wipe",
                      {"M1"}};
    // The device holds no record at this point, so the previous id can reach the save only through
    // the options.
    named.options.previousControllerId = "ctrl-before-wipe";
    cases.push_back(named);
    return cases;
}

// Compares the histories position by position. The ASSERT leaves only this helper when the lengths
// differ, so the calling test goes on with its next checks.
void expectEntries(const std::vector<ConsentHistory>& actual, const std::vector<ExpectedEntry>& expected)
{
    // The lambda runs only when the comparison fails, and then lists each held entry with action,
    // state and time.
    ASSERT_EQ(actual.size(), expected.size()) << [&] {
        std::string held;
        for (const auto& entry : actual) {
            held += std::string(wireValue(entry.action)) + (entry.status ? " on " : " off ") +
                    std::to_string(entry.timestamp) + "\n";
        }
        return held;
    }();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].action, expected[i].action);
        EXPECT_EQ(actual[i].type, expected[i].type);
        EXPECT_EQ(actual[i].status, expected[i].status);
        // Exact equality is intended: a timestamp has to come through parsing and storage without
        // loss, as 100.5 does from "1.005E2".
        EXPECT_EQ(actual[i].timestamp, expected[i].timestamp);
        EXPECT_EQ(actual[i].versions.settings, expected[i].settingsVersion);
    }
}

TEST(DataFacadeRestore, RebuildsTheDeviceStateFromTheBackendHistory)
{
    for (const auto& c : restoreCases()) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.settingsService.setSettings(sampleSettings());
        // Replaces the id set by the Harness. Without this line the backend would be asked for a
        // controller that has no rows.
        h.api.setControllerId(RESTORED_ID);
        if (c.stored) {
            EXPECT_TRUE(h.storage.saveSettings(*c.stored));
        }
        if (c.storedUserAction) {
            EXPECT_TRUE(h.storage.setUserActionPerformed(true));
        }
        // Filled in the order of the case, since the order of the buffer is the order in which its
        // decisions count. An empty buffer is stored for cases that have none.
        deviceStorage::ConsentBuffer buffer;
        for (const auto& record : c.buffered) {
            deviceStorage::addToConsentBuffer(buffer, record, std::nullopt);
        }
        EXPECT_TRUE(h.storage.setConsentBuffer(buffer));
        h.backend.setConsentsHistory(RESTORED_ID, c.rows);
        // Raw values, absent ones included, so that a case which may write nothing can be checked
        // for exactly that.
        const auto settingsBefore = h.storage.getValueByKey("vx_settings");
        const auto flagBefore = h.storage.getValueByKey("vx_user_interaction");

        int successes = 0;
        int failures = 0;
        h.facade->restoreUserSession(
            [&](bool stored) {
                ++successes;
                EXPECT_TRUE(stored);
            },
            [&](const sdk::VXError&) { ++failures; }, c.options);
        // Neither callback may run before the call returns, so a caller can finish its own setup
        // after starting a restore.
        EXPECT_EQ(successes + failures, 0) << "answered inside the call";
        ASSERT_TRUE(h.queue.runUntil([&] { return successes + failures > 0; }, 10000));
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(failures, 0);
        // An adopted state's own history is asked for too.
        std::vector<std::string> asked{RESTORED_ID};
        if (c.options.adoptDeviceState && c.stored && !c.stored->controllerId.empty() &&
            c.stored->controllerId != RESTORED_ID) {
            asked.push_back(c.stored->controllerId);
        }
        EXPECT_EQ(h.backend.requestedControllerIds(), asked);

        // Memory is left to the merge that follows a restore.
        EXPECT_EQ(h.settingsService.settings(), sampleSettings());
        EXPECT_TRUE(h.received.empty());
        if (!c.debugLine.empty()) {
            EXPECT_EQ(h.loggedCount(c.debugLine), 1u) << c.debugLine;
        }

        if (!c.written) {
            EXPECT_EQ(h.storage.getValueByKey("vx_settings"), settingsBefore);
            EXPECT_EQ(h.storage.getValueByKey("vx_user_interaction"), flagBefore);
            EXPECT_FALSE(h.logged("Calling saveConsents"));
            // Nothing further applies to a case without a write: there is no record to read and no
            // save to wait for.
            continue;
        }

        const deviceStorage::StorageSettings device = h.storage.fetchSettings();
        EXPECT_EQ(device.controllerId, RESTORED_ID);
        EXPECT_EQ(device.version, c.writtenVersion);
        // Compared before the lookup by id, so a service the settings do not know, such as X9, is
        // noticed when it is written. The order of the services is not checked here.
        EXPECT_EQ(device.services.size(), c.written->size());
        for (const auto& e : *c.written) {
            SCOPED_TRACE(e.id);
            const deviceStorage::StorageService* onDevice = findStored(device, e.id);
            ASSERT_NE(onDevice, nullptr);
            EXPECT_EQ(onDevice->status, e.status);
            expectEntries(onDevice->history, e.history);
            if (!e.processorId.empty()) {
                EXPECT_EQ(onDevice->processorId, e.processorId);
            }
        }
        // The flag is stored as text, and a restore that writes has to write it even when it is
        // false.
        EXPECT_EQ(h.storage.getValueByKey("vx_user_interaction"), c.userAction ? "true" : "false");

        // In the adoption case this is 1 + 2: the session-restored save and two adopted decisions.
        const std::size_t saves = (c.referrer ? 1 : 0) + c.adoptedSaves.size();
        if (saves == 0) {
            EXPECT_FALSE(h.logged("Calling saveConsents"));
            continue;
        }
        // Records still buffered under another controller id go out in
        // their turn, under it: only the restored id's saves are checked.
        const auto others = static_cast<std::size_t>(std::count_if(
            c.buffered.begin(), c.buffered.end(),
            [](const DataTransferObject& record) { return record.settings.controllerId != RESTORED_ID; }));
        std::vector<std::string> bodies;
        for (auto& body : h.waitForSaves(saves + others)) {
            const auto rows = savedRows(body);
            // The first row stands for the whole body, as a save is made under a single controller
            // id. The loop variable is a reference into the returned vector, so moving the body
            // out is enough.
            if (!rows.empty() && rows.front().controllerId == RESTORED_ID) bodies.push_back(std::move(body));
        }
        ASSERT_EQ(bodies.size(), saves);
        if (c.referrer) {
            std::vector<std::string> sent;
            // The session-restored save has to be the first one under the restored id, before any
            // adopted decision.
            for (const auto& r : savedRows(bodies.front())) {
                sent.push_back(r.templateId);
                EXPECT_EQ(r.action, "onSessionRestored");
                EXPECT_EQ(r.updatedBy, "implicit");
                EXPECT_EQ(r.controllerId, RESTORED_ID);
                // An empty expected referrer is still compared: the save is made on a fresh device
                // too, where there is no earlier controller to name.
                EXPECT_EQ(r.referrerControllerId, *c.referrer);
            }
            EXPECT_EQ(sent, c.restoredIds);
        }
        for (std::size_t i = 0; i < c.adoptedSaves.size(); ++i) {
            SCOPED_TRACE(c.adoptedSaves[i].first);
            std::vector<std::string> sent;
            // Skips the session-restored save when there is one. With three saves and two adopted
            // ones the indexes are 1 and 2; with one adopted save alone the index is 0.
            for (const auto& r : savedRows(bodies[saves - c.adoptedSaves.size() + i])) {
                sent.push_back(r.templateId);
                EXPECT_EQ(r.action, c.adoptedSaves[i].first);
                EXPECT_EQ(r.updatedBy, "explicit");
                EXPECT_EQ(r.controllerId, RESTORED_ID);
                EXPECT_EQ(r.referrerControllerId, "");
            }
            EXPECT_EQ(sent, c.adoptedSaves[i].second);
        }
    }
}

// A restore runs at every start. The backend stamps the rows with their
// arrival times, so its first replay may add entries; every later one, with
// nothing new on the backend, must leave the device as it was.
TEST(DataFacadeRestore, RepeatedWithNothingNewItChangesNothing)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    h.api.setControllerId(RESTORED_ID);
    EXPECT_TRUE(h.storage.saveSettings(storedUnder(
        RESTORED_ID,
        {stored("M1", true,
                {entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, NOW - 300, IMPLICIT), entry(ACCEPT, true, NOW - 200)}),
         stored("M2", false, {entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, NOW - 300, IMPLICIT)})})));
    // Each row is dated one second after the device's entry for the same decision, so a plain
    // comparison of timestamps would not recognise any of them. No delivery log is written in this
    // test.
    h.backend.setConsentsHistory(
        RESTORED_ID,
        {row("M1", true, at(-199), ACCEPT), row("M2", false, at(-299), CONSENT_ACTION::INITIAL_PAGE_LOAD, IMPLICIT),
         row("M1", false, at(-299), CONSENT_ACTION::INITIAL_PAGE_LOAD, IMPLICIT)});

    std::vector<std::optional<std::string>> written;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        bool done = false;
        // The error callback sets nothing, so a failed restore, or one that reports stored as
        // false, shows up as a timeout of the wait below.
        h.facade->restoreUserSession([&](bool stored) { done = stored; }, [&](const sdk::VXError&) {});
        ASSERT_TRUE(h.queue.runUntil([&] { return done; }, 10000));
        // The whole record is kept as text after each run, so even a change of order between two
        // runs would be seen.
        written.push_back(h.storage.getValueByKey("vx_settings"));
    }
    const auto device = h.storage.fetchSettings();
    ASSERT_NE(findStored(device, "M1"), nullptr);
    // The device's two entries and the acceptance dated by its arrival make three. The first-run
    // row adds none, and neither do the two repeated restores.
    EXPECT_EQ(findStored(device, "M1")->history.size(), 3u) << "the arrival-stamped accept once";
    EXPECT_TRUE(findStored(device, "M1")->status);
    EXPECT_EQ(written[1], written[0]);
    EXPECT_EQ(written[2], written[0]);
}

// The backend dates each row by its arrival and keeps one for every send it
// stored, confirmed or not. The rows that carry the consent ids of this
// device's deliveries are its records'; a row like one of its records, lying
// between the delivery before it and the delivery after it, is an
// unconfirmed copy of it. A restore adds one entry per decision made
// elsewhere and lays every history out in the backend's order.
TEST(DataFacadeRestore, PlacesTheDevicesOwnRecordsWhereTheBackendStoredThem)
{
    // The device's first run and its refusal, two days ago by its clock.
    const double decided = NOW - 2 * 86400;
    // The first run consents and the later refusal revokes it, so the state of M1 shows at once
    // which of the two ended up last.
    const auto firstRun = entry(CONSENT_ACTION::INITIAL_PAGE_LOAD, true, decided - 100, IMPLICIT);
    const auto denied = entry(DENY, false, decided);
    // A row of the backend, stamped with its arrival `later` seconds after
    // the refusal's time by the device's clock, carrying `id`.
    const auto arrived = [&](const std::string& id, bool status, CONSENT_ACTION action, double later,
                             CONSENT_TYPE type = EXPLICIT, const std::string& version = "1.0.0") {
        char text[64];
        // Three decimals are enough for the offsets used, such as 0.2 and 0.5, and keep the text
        // free of an exponent.
        std::snprintf(text, sizeof text, "%.3f", decided + later);
        auto made = row("M1", status, text, action, type, version);
        // Replaces the id made by row(). The deliveries are logged under "d-1" and "d-2", so only
        // rows with these ids can be matched by id; the ids beginning with "u-" or "b-" are in no
        // delivery.
        made.consentId = id;
        return made;
    };
    const auto firstRunRow = [&](const std::string& id) {
        return arrived(id, true, CONSENT_ACTION::INITIAL_PAGE_LOAD, 0.5, IMPLICIT);
    };
    // A kept entry has the device's own time, not the arrival time of its row. Finding `decided`
    // in the result proves that a row was matched to the record instead of being added beside it.
    const ExpectedEntry keptFirstRun{CONSENT_ACTION::INITIAL_PAGE_LOAD, IMPLICIT, true, decided - 100, "1.0.0"};
    const ExpectedEntry keptDenied{DENY, EXPLICIT, false, decided, "1.0.0"};

    struct Case {
        const char* name;
        // Oldest first: the backend's order.
        std::vector<api::UserConsentResponse> rows;
        // The state M1 must end with, normally that of the last entry in `history`.
        bool status;
        std::vector<ExpectedEntry> history;
        // When set, the device's record and deliveries belong to "ctrl-anon" while the rows are
        // still fetched for the restored id.
        bool adopt = false;
        // The deliveries' note of an unconfirmed earlier send; nullopt: a
        // log written before sends were counted.
        std::optional<bool> unconfirmed = std::nullopt;
        // When set: a later refusal is still buffered, claimed for a send
        // that often.
        std::optional<std::int64_t> bufferedSends = std::nullopt;
        // When set: the history when the deliveries carry their consent ids.
        std::optional<std::vector<ExpectedEntry>> historyWithIds = std::nullopt;
    };
    // Ten seconds after the delivered refusal, by the device's clock. It is not yet delivered, so
    // it stands behind every row, even behind one dated a day later.
    const ExpectedEntry stillBuffered{DENY, EXPLICIT, false, decided + 10, "1.0.0"};
    // Like the device's refusal in action, type, status and version; only its place, its id and
    // the count of sends can tell the two apart.
    const ExpectedEntry denyElsewhere{DENY, EXPLICIT, false, decided + 86400, "1.0.0"};
    const ExpectedEntry acceptElsewhere{ACCEPT, EXPLICIT, true, decided + 9, "1.0.0"};
    // Take deliveries d-1 and d-2 with a refusal u-1 a day later and an acceptance b-1 between.
    // Where unconfirmed sends are unknown, u-1 may be a late copy of d-2, so the kept refusal
    // moves behind the acceptance and no entry is added. Where every send was confirmed and ids
    // are at hand, that last row is a second refusal and gets its own entry. An implicit row after
    // a refusal adds nothing. In the adoption case the row comes first, then the device's refusal,
    // and the first-run entry is not carried over.
    const std::vector<Case> cases = {
        {"the delivered rows, dated by their arrival a day later",
         {firstRunRow("d-1"), arrived("d-2", false, DENY, 86400)},
         false,
         {keptFirstRun, keptDenied}},
        {"unconfirmed copies before the confirmed one",
         {arrived("u-1", true, CONSENT_ACTION::INITIAL_PAGE_LOAD, 0.2, IMPLICIT), firstRunRow("d-1"),
          arrived("u-2", false, DENY, 3), arrived("u-3", false, DENY, 5), arrived("d-2", false, DENY, 7)},
         false,
         {keptFirstRun, keptDenied}},
        {"a decision elsewhere between two deliveries counts at its place",
         {firstRunRow("d-1"), arrived("b-1", true, ACCEPT, 2), arrived("d-2", false, DENY, 7)},
         false,
         {keptFirstRun, {ACCEPT, EXPLICIT, true, decided + 2, "1.0.0"}, keptDenied}},
        {"a decision elsewhere after the last delivery is the latest, whatever the device's times",
         {firstRunRow("d-1"), arrived("d-2", false, DENY, 7), arrived("b-1", true, ACCEPT, -86400)},
         true,
         {keptFirstRun, keptDenied, {ACCEPT, EXPLICIT, true, decided - 86400, "1.0.0"}}},
        {"a like row after the last delivery may be its late copy: the same state, one entry",
         {firstRunRow("d-1"), arrived("d-2", false, DENY, 7), arrived("b-1", true, ACCEPT, 9),
          arrived("u-1", false, DENY, 86400)},
         false,
         {keptFirstRun, {ACCEPT, EXPLICIT, true, decided + 9, "1.0.0"}, keptDenied}},
        {"a like row from before the record could be sent is another decision",
         {arrived("b-1", false, DENY, -3600), firstRunRow("d-1"), arrived("d-2", false, DENY, 7)},
         false,
         {{DENY, EXPLICIT, false, decided - 3600, "1.0.0"}, keptFirstRun, keptDenied}},
        {"a like row under other settings is no copy",
         {firstRunRow("d-1"), arrived("u-1", false, DENY, 3, EXPLICIT, "2.0.0"), arrived("d-2", false, DENY, 7)},
         false,
         {keptFirstRun, {DENY, EXPLICIT, false, decided + 3, "2.0.0"}, keptDenied}},
        {"two saves elsewhere of one stamp and action stay two: the later one stands",
         {firstRunRow("d-1"), arrived("d-2", false, DENY, 7), arrived("b-1", true, UPDATE, 9),
          arrived("b-2", false, UPDATE, 9)},
         false,
         {keptFirstRun,
          keptDenied,
          {UPDATE, EXPLICIT, true, decided + 9, "1.0.0"},
          {UPDATE, EXPLICIT, false, decided + 9, "1.0.0"}}},
        {"an implicit state elsewhere never outweighs the user's refusal",
         {firstRunRow("d-1"), arrived("d-2", false, DENY, 7),
          arrived("b-1", true, CONSENT_ACTION::INITIAL_PAGE_LOAD, 9, IMPLICIT)},
         false,
         {keptFirstRun, keptDenied}},
        {"an adopted session's decisions went to another controller id: they come after the account's rows",
         {arrived("d-2", false, DENY, 0.5)},
         false,
         {{DENY, EXPLICIT, false, decided + 0.5, "1.0.0"}, keptDenied},
         true},
        // Sends counted: the ids then tell a copy from a decision elsewhere.
        {"every send confirmed: a like row after the last delivery is a decision elsewhere",
         {firstRunRow("d-1"), arrived("d-2", false, DENY, 7), arrived("b-1", true, ACCEPT, 9),
          arrived("b-2", false, DENY, 86400)},
         false,
         {keptFirstRun, acceptElsewhere, keptDenied},
         false,
         false,
         std::nullopt,
         std::vector<ExpectedEntry>{keptFirstRun, keptDenied, acceptElsewhere, denyElsewhere}},
        {"every send confirmed: a like row between two deliveries is a decision elsewhere",
         {firstRunRow("d-1"), arrived("b-1", false, DENY, 3), arrived("d-2", false, DENY, 7)},
         false,
         {keptFirstRun, keptDenied},
         false,
         false,
         std::nullopt,
         std::vector<ExpectedEntry>{keptFirstRun, {DENY, EXPLICIT, false, decided + 3, "1.0.0"}, keptDenied}},
        {"a record sent unconfirmed before: its like rows before its delivery are its copies",
         {firstRunRow("d-1"), arrived("u-1", false, DENY, 3), arrived("u-2", false, DENY, 5),
          arrived("d-2", false, DENY, 7)},
         false,
         {keptFirstRun, keptDenied},
         false,
         true},
        {"a buffered record never sent has no row: a like row is a decision elsewhere",
         {firstRunRow("d-1"), arrived("d-2", false, DENY, 7), arrived("b-1", true, ACCEPT, 9),
          arrived("b-2", false, DENY, 86400, EXPLICIT, SETTINGS_VERSION)},
         false,
         {keptFirstRun,
          keptDenied,
          acceptElsewhere,
          {DENY, EXPLICIT, false, decided + 86400, SETTINGS_VERSION},
          stillBuffered},
         false,
         false,
         0},
        {"a buffered record sent before may have a row: a like row is its copy",
         {firstRunRow("d-1"), arrived("d-2", false, DENY, 7), arrived("b-1", true, ACCEPT, 9),
          arrived("u-1", false, DENY, 86400, EXPLICIT, SETTINGS_VERSION)},
         false,
         {keptFirstRun, keptDenied, acceptElsewhere, stillBuffered},
         false,
         false,
         1},
    };
    // Once as a backend that names the consent ids of every save answers,
    // once as one that answers saves without ids: its deliveries are then
    // found by what they hold, in the backend's order.
    for (const bool withIds : {true, false}) {
        // Every case runs under both kinds of backend. The expectation differs only where
        // historyWithIds is set; elsewhere, matching by content has to reach the same history as
        // matching by id.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(withIds ? "with ids" : "without ids");
            Harness h;
            h.settingsService.setSettings(sampleSettings());
            h.api.setControllerId(RESTORED_ID);
            const std::string controller = c.adopt ? "ctrl-anon" : RESTORED_ID;
            std::vector<ConsentHistory> kept{firstRun, denied};
            // The record waiting in the buffer needs its entry in the device's history as well, as
            // a third decision after the first run and the refusal.
            if (c.bufferedSends) kept.push_back(entry(DENY, false, decided + 10));
            EXPECT_TRUE(h.storage.saveSettings(storedUnder(controller, {stored("M1", false, kept)})));
            deviceStorage::DeliveryLog log;
            const auto delivered = [&](const ConsentHistory& held, const std::string& id) {
                DataTransferObject record =
                    waiting(controller, SETTINGS_ID, {{"M1", held.status}}, held.action, held.timestamp);
                // An empty id stands for an answer that named none. The last argument is the note
                // on unconfirmed sends; nullopt is passed on unchanged, so the log then says
                // nothing about them.
                deviceStorage::recordDelivery(log, {record, std::nullopt}, {withIds ? id : std::string()},
                                              c.unconfirmed);
            };
            // The log is filled in the order of sending, first run before refusal. Placing rows
            // between "the delivery before" and "the delivery after" depends on this order.
            delivered(firstRun, "d-1");
            delivered(denied, "d-2");
            EXPECT_TRUE(
                h.storage.setValue(deviceStorage::CONSENT_DELIVERIES_KEY, deviceStorage::writeDeliveryLog(log)));
            if (c.bufferedSends) {
                // Has the same time as the third kept entry, so the restore can recognise the
                // buffered record and the entry as one decision.
                const DataTransferObject record = waiting(controller, SETTINGS_ID, {{"M1", false}}, DENY, decided + 10);
                deviceStorage::ConsentBuffer buffer;
                deviceStorage::addToConsentBuffer(buffer, record, std::nullopt);
                EXPECT_TRUE(h.storage.setConsentBuffer(buffer));
                deviceStorage::SendCounts sends;
                // A count is kept only for a record that was claimed at least once. For 0 the map
                // stays empty, which states that the record was never sent and cannot have a row.
                // The digest ties the count to this very record, so it is taken from the buffer
                // and not from a rebuilt one.
                if (*c.bufferedSends > 0)
                    sends.emplace(deviceStorage::digestOf(buffer.front().second), *c.bufferedSends);
                EXPECT_TRUE(
                    h.storage.setValue(deviceStorage::CONSENT_SENDING_KEY, deviceStorage::writeSendCounts(sends)));
            }
            // The table lists rows oldest first, but the backend takes them newest first, hence
            // the reverse iterators.
            h.backend.setConsentsHistory(RESTORED_ID,
                                         std::vector<api::UserConsentResponse>(c.rows.rbegin(), c.rows.rend()));
            RestoreOptions options;
            options.adoptDeviceState = c.adopt;

            // Twice: the second restore, with nothing new, changes nothing.
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(run);
                bool done = false;
                // Success ends the wait whatever value is reported; a failure is recorded at once
                // and also leaves `done` unset.
                h.facade->restoreUserSession([&](bool) { done = true; }, [&](const sdk::VXError&) { ADD_FAILURE(); },
                                             options);
                ASSERT_TRUE(h.queue.runUntil([&] { return done; }, 10000));
                const auto device = h.storage.fetchSettings();
                const auto* m1 = findStored(device, "M1");
                ASSERT_NE(m1, nullptr);
                EXPECT_EQ(m1->status, c.status);
                // The alternative history applies only with ids and only where the case names one.
                // The same expectation holds for both runs, so an entry added twice would fail the
                // second.
                expectEntries(m1->history, withIds && c.historyWithIds ? *c.historyWithIds : c.history);
            }
            // Drives the queue a little further so that work following the restore can run while
            // this Harness still exists.
            h.queue.runFor(200);
        }
    }
}

TEST(DataFacadeRestore, FailuresReachTheErrorCallbackWithTheFixedTextAndWriteNothing)
{
    struct Case {
        const char* name;
        bool loadSettings;
        // In the case without loaded settings the history itself is readable, so the error can
        // come only from the missing settings.
        std::optional<testing::ScriptedAnswer> answer;  // nullopt: a readable history
    };
    const std::vector<Case> cases = {
        {"backend answers 500", true, testing::ScriptedAnswer{500, "{}"}},
        {"answer is not a list of rows", true, testing::ScriptedAnswer{200, "{\"rows\":[]}"}},
        {"settings not loaded", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.loadSettings) h.settingsService.setSettings(sampleSettings());
        h.api.setControllerId(RESTORED_ID);
        h.backend.setConsentsHistory(RESTORED_ID, {row("M1", true, "100", ACCEPT)});
        // Overrides the seeded history for this one route, so the rows above never reach the
        // client in the two cases with an answer of their own.
        if (c.answer) h.backend.server().answer("GET", "/consentsHistory", *c.answer);

        int successes = 0;
        std::vector<std::string> errors;
        h.facade->restoreUserSession([&](bool) { ++successes; },
                                     [&](const sdk::VXError& error) { errors.push_back(error.message); });
        ASSERT_TRUE(h.queue.runUntil([&] { return successes + errors.size() > 0; }, 10000))
            << ::testing::PrintToString(h.debugLines);
        // Gives a second callback or a late write the chance to happen before the checks below
        // rule them out.
        h.queue.runUntilIdle();
        EXPECT_EQ(successes, 0);
        // The three causes must be indistinguishable to the caller: exactly one error, with the
        // same text each time.
        EXPECT_EQ(errors, std::vector<std::string>{api::Errors::FETCH_USER_CONSENTS});
        EXPECT_FALSE(h.storage.getValueByKey("vx_settings"));
        EXPECT_FALSE(h.storage.getValueByKey("vx_user_interaction"));
        EXPECT_FALSE(h.logged("Calling saveConsents"));
    }
}

TEST(DataFacadeRestore, CallsExactlyOneCallbackOnce)
{
    // A success callback that throws is the caller's failure, not a failed
    // restore.
    {
        // Declared before the Harness so that it still captures while the Harness is destroyed.
        testing::CapturedConsole console;
        Harness h;
        h.settingsService.setSettings(sampleSettings());
        h.api.setControllerId(RESTORED_ID);
        h.backend.setConsentsHistory(RESTORED_ID, {row("M1", true, "100", ACCEPT)});
        int successes = 0;
        int failures = 0;
        h.facade->restoreUserSession(
            [&](bool) {
                ++successes;
                // The exception leaves the success callback after the count was raised. If the
                // restore treated it as its own failure, the error callback would run as well and
                // `failures` would become 1.
                throw std::runtime_error("host failure");
            },
            [&](const sdk::VXError&) { ++failures; });
        ASSERT_TRUE(h.queue.runUntil([&] { return successes + failures > 0; }, 10000));
        h.queue.runUntilIdle();
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(failures, 0);
        EXPECT_TRUE(console.contains("host failure"));
        const auto device = h.storage.fetchSettings();
        // The record was written although the callback threw, so the host's error does not undo
        // the restore.
        EXPECT_TRUE(findStored(device, "M1"));
    }
    // The data facade is gone when the answer arrives: the failure callback,
    // and nothing written.
    {
        Harness h;
        h.settingsService.setSettings(sampleSettings());
        h.api.setControllerId(RESTORED_ID);
        h.backend.setConsentsHistory(RESTORED_ID, {row("M1", true, "100", ACCEPT)});
        int successes = 0;
        int failures = 0;
        h.facade->restoreUserSession([&](bool) { ++successes; }, [&](const sdk::VXError&) { ++failures; });
        // The request is under way by now and its answer has not been handled, since the queue has
        // not run. The caller must still hear of the outcome, through the failure callback.
        h.facade.reset();
        ASSERT_TRUE(h.queue.runUntil([&] { return successes + failures > 0; }, 10000));
        h.queue.runUntilIdle();
        EXPECT_EQ(successes, 0);
        EXPECT_EQ(failures, 1);
        EXPECT_FALSE(h.storage.getValueByKey("vx_settings"));
    }
}

TEST(DataFacadeRestore, KeepsTheControllerIdTheHistoryWasFetchedFor)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    h.api.setControllerId(RESTORED_ID);
    h.backend.setConsentsHistory(RESTORED_ID, {row("M1", true, "100", ACCEPT)});
    bool done = false;
    h.facade->restoreUserSession([&](bool) { done = true; }, [&](const sdk::VXError&) { done = true; });
    // Changed between the request and its answer. The restore has to keep the id it started with,
    // or one user's history would be stored under the id of another.
    h.api.setControllerId("ctrl-changed-meanwhile");
    ASSERT_TRUE(h.queue.runUntil([&] { return done; }, 10000));
    EXPECT_EQ(h.storage.fetchSettings().controllerId, RESTORED_ID);
    const auto rows = savedRows(h.waitForSaves(1).front());
    ASSERT_EQ(rows.size(), 1u);
    // The save that follows is bound to the id of the fetch in the same way as the device record.
    EXPECT_EQ(rows[0].controllerId, RESTORED_ID);
}

// A long-lived account: 700 decisions over 299 services, a history of
// more than 32 MiB. A new device signs in to it.
TEST(DataFacadeRestore, ANewDeviceSignsInToAnAccountOf700DecisionsOver299Services)
{
    Harness h;
    h.settingsService.setSettings(sampleSettings());
    h.api.setControllerId(RESTORED_ID);
    // Only these four are in the loaded settings. The loop adds T4 to T298, which the device does
    // not know, so their rows are parsed and then dropped.
    std::vector<std::string> templates = {"M1", "M2", "E1", "E2"};
    while (templates.size() < 299) templates.push_back("T" + std::to_string(templates.size()));
    std::string body = "[";
    // Counts down because the backend lists the newest decision first. Odd numbers accept, so
    // decision 699, the latest, is an acceptance and decision 0 a refusal.
    for (int decision = 699; decision >= 0; --decision) {
        const bool accept = decision % 2 == 1;
        // Decisions lie a minute apart, from 1700000000.125 to 1700041940.125. All 299 rows of one
        // decision share one time.
        const std::string time = std::to_string(1'700'000'000 + decision * 60) + ".125";
        for (const auto& id : templates) {
            // The body holds only the opening bracket before the first row, which is how the first
            // comma is left out.
            if (body.size() > 1) body += ',';
            body += R"({"consentId":"consent-)" + std::to_string(decision) + "-" + id + R"(","status":)" +
                    (accept ? "true" : "false") + R"(,"templateId":")" + id + R"(","timestamp":")" + time +
                    R"(","action":")" + (accept ? "onAcceptAllServices" : "onDenyAllServices") +
                    R"(","updatedBy":"explicit","settingsVersion":"2.0.0"})";
        }
    }
    body += "]";
    // 700 times 299 gives 209,300 rows, so a row has to average a little over 160 bytes.
    // Shortening the keys or ids could bring the body below the size this test is about, and this
    // check would say so.
    ASSERT_GT(body.size(), 32u * 1024 * 1024);
    h.backend.setConsentsHistoryBody(RESTORED_ID, std::move(body));

    bool done = false;
    h.facade->restoreUserSession([&](bool) { done = true; },
                                 [&](const sdk::VXError& error) { ADD_FAILURE() << error.message; });
    // A far longer wait than in the other tests, as the whole history has to be transferred,
    // parsed and merged within it.
    ASSERT_TRUE(h.queue.runUntil([&] { return done; }, 120000));
    const auto device = h.storage.fetchSettings();
    const auto* m1 = findStored(device, "M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(m1->status) << "the last decision accepted";
    // One entry per decision: none is lost, and the alternating decisions are not folded together.
    EXPECT_EQ(m1->history.size(), 700u);
    h.queue.runFor(200);
}

}  // namespace
}  // namespace vardenix::services::dataFacade
