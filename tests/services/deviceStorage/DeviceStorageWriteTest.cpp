/*
 * Runs the device storage's write operations against a key-value store whose file system counts
 * commits and can be told to refuse. One table pairs each operation with the keys it must set or
 * remove, and drives both a success test and a refusal test. The expected state is a row applied
 * to what the file held beforehand; it is compared with what a second store reads from the file
 * and, after a refusal, with the first store's memory. Seeding a device writes too, so commits are
 * zeroed and refusing is switched on only after a device is built.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/KeyValueStore.h"
#include "sdk/Storage.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/CountingSqlite.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::deviceStorage {
namespace {

using Values = std::map<std::string, std::string>;

using testing::CountingSqlite;

// A device storage over a store on the counting file system.
struct Device {
    // Seeds a foreign key, a settings record without services and a buffer, so that a row shows
    // both what it replaces and what it leaves alone.
    Device()
    {
        EXPECT_TRUE(raw->apply({{"host-key", "host"},
                                {"vx_settings", R"({"controllerId":"controller-0","services":[]})"},
                                {"vx_consents_buffer", "old"}}));
    }

    // What another process reads from the store's file now.
    Values onDisk() const { return platform::KeyValueStore(raw->file()).snapshot(); }

    // The members build on each other in this order: the store's file lies in the directory, and
    // the storage wraps the store. Destruction runs in reverse, so the directory goes last.
    testing::TempDir dir;
    // Held by its own type as well as handed to the store, so that a test can change its counter
    // and its refusal while the store is using it.
    std::shared_ptr<CountingSqlite> fs = std::make_shared<CountingSqlite>();
    // Kept beside the storage so that a test can look at the store's memory, or write past the
    // device storage.
    std::shared_ptr<platform::KeyValueStore> raw =
        std::make_shared<platform::KeyValueStore>(dir.path() / platform::KeyValueStore::FILE_NAME, fs);
    DeviceStorage storage{std::make_shared<sdk::Storage>(raw)};
};

// Sets four fields and leaves the others at their defaults, so a save of these must yield four
// keys, with numbers as text: 5 becomes "5".
IABTCF_KEYS someKeys()
{
    IABTCF_KEYS keys;
    keys.IABTCF_CmpSdkID = 5;
    keys.IABTCF_gdprApplies = 1;
    keys.IABTCF_TCString = "CPnew";
    keys.IABTCF_PurposeConsents = "101";
    return keys;
}

// Its controller id differs from the seeded "controller-0", so saving it always changes the stored
// text.
StorageSettings settingsRecord()
{
    return StorageSettings{"controller-1", "settings-1", "en", {StorageService{{}, "svc1", "p1", true}}, "1.0.0"};
}

dataFacade::DataTransferObject decisionRecord()
{
    return dataFacade::DataTransferObject{
        "SDK-1.0.0",
        {dataFacade::CONSENT_ACTION::DENY_ALL_SERVICES, dataFacade::CONSENT_TYPE::EXPLICIT},
        {"settings-1", "controller-1", "", "en", "1.0.0"},
        {{"svc1", "Service 1", false, "1.0", "p1"}},
        1700000000.5};
}

// The stored buffer that holds only decisionRecord() (the store's "old"
// buffer does not read, so the decision's write replaces it).
std::string bufferOfTheDecision()
{
    // Builds the expected text with the library's own functions, so the rows check which keys are
    // written and not how a buffer is spelled.
    ConsentBuffer buffer;
    addToConsentBuffer(buffer, decisionRecord(), std::nullopt);
    return writeConsentBuffer(buffer);
}

// One write operation and the keys it must leave on the device.
struct WriteCase {
    const char* name;
    // Takes the storage as an argument so that both tests can run the same row on a new device
    // each time.
    std::function<bool(DeviceStorage&)> write;
    // Keys named neither here nor in `removed` must keep their seeded values, since the tests
    // compare the whole store.
    Values changed;
    std::vector<std::string> removed;
};

// A row has to differ from the seeded state: one that changed nothing would make no commit and
// could not be refused. The "clear" row removes the settings alone; the seeded buffer and
// "host-key" stay.
std::vector<WriteCase> writeCases()
{
    const std::string settingsJson = modules::records::toJson(settingsRecord());
    return {
        {"saveSettings",
         [](DeviceStorage& d) { return d.saveSettings(settingsRecord()); },
         {{"vx_settings", settingsJson}},
         {}},
        {"setUserActionPerformed",
         [](DeviceStorage& d) { return d.setUserActionPerformed(true); },
         {{"vx_user_interaction", "true"}},
         {}},
        {"saveSession",
         [](DeviceStorage& d) { return d.saveSession(settingsRecord(), false); },
         {{"vx_settings", settingsJson}, {"vx_user_interaction", "false"}},
         {}},
        {"saveDecision",
         [](DeviceStorage& d) { return d.saveDecision(settingsRecord(), decisionRecord()); },
         {{"vx_settings", settingsJson}, {"vx_consents_buffer", bufferOfTheDecision()}},
         {}},
        {"saveDecision with the user-interaction flag",
         [](DeviceStorage& d) { return d.saveDecision(settingsRecord(), decisionRecord(), true); },
         {{"vx_settings", settingsJson},
          {"vx_consents_buffer", bufferOfTheDecision()},
          {"vx_user_interaction", "true"}},
         {}},
        {"setConsentBuffer",
         [](DeviceStorage& d) { return d.setConsentBuffer({}); },
         {{"vx_consents_buffer", "{}"}},
         {}},
        {"saveTCString",
         [](DeviceStorage& d) { return d.saveTCString("CPx"); },
         {{"vx_tcf", R"({"vendorsDisclosed":[],"tcString":"CPx"})"}},
         {}},
        {"saveIABTCFKeys",
         [](DeviceStorage& d) { return d.saveIABTCFKeys(someKeys()); },
         {{"IABTCF_CmpSdkID", "5"},
          {"IABTCF_gdprApplies", "1"},
          {"IABTCF_TCString", "CPnew"},
          {"IABTCF_PurposeConsents", "101"}},
         {}},
        {"saveTCFState",
         [](DeviceStorage& d) {
             // Writes five keys in one call: the record under "vx_tcf" and the four fields that
             // someKeys() sets.
             return d.saveTCFState(StorageTCF{{8, 10}, "CPnew"}, someKeys());
         },
         {{"vx_tcf", R"({"vendorsDisclosed":[8,10],"tcString":"CPnew"})"},
          {"IABTCF_CmpSdkID", "5"},
          {"IABTCF_gdprApplies", "1"},
          {"IABTCF_TCString", "CPnew"},
          {"IABTCF_PurposeConsents", "101"}},
         {}},
        {"setCMPID", [](DeviceStorage& d) { return d.setCMPID("7"); }, {{"CMP-ID", "7"}}, {}},
        {"setValue", [](DeviceStorage& d) { return d.setValue("host-key", "changed"); }, {{"host-key", "changed"}}, {}},
        {"clear", [](DeviceStorage& d) { return d.clear(); }, {}, {"vx_settings"}},
        {"clearStorageByKey", [](DeviceStorage& d) { return d.clearStorageByKey("host-key"); }, {}, {"host-key"}},
    };
}

// Works on a copy, so the caller's `before` can be used again. For "clear" the three seeded keys
// become two.
Values after(Values values, const WriteCase& row)
{
    for (const auto& [key, value] : row.changed) values[key] = value;
    for (const auto& key : row.removed) values.erase(key);
    return values;
}

TEST(DeviceStorageWrites, EachOperationIsOneDurableWriteOfAllItsKeys)
{
    for (const auto& row : writeCases()) {
        SCOPED_TRACE(row.name);
        Device device;
        const Values before = device.onDisk();
        device.fs->commits = 0;

        EXPECT_TRUE(row.write(device.storage));
        // Two commits would let a crash between them keep some keys of one operation and lose the
        // others.
        EXPECT_EQ(device.fs->commits, 1);
        // onDisk() opens a store of its own, so values that sit only in the first store's memory
        // cannot satisfy this.
        EXPECT_EQ(device.onDisk(), after(before, row));
    }
}

TEST(DeviceStorageWrites, AWriteTheStoreRefusesAnswersFalseAndIsStoredByTheNextOne)
{
    for (const auto& row : writeCases()) {
        SCOPED_TRACE(row.name);
        testing::CapturedConsole console;
        Device device;
        const Values before = device.onDisk();
        device.fs->refusing = true;

        EXPECT_FALSE(row.write(device.storage));
        EXPECT_EQ(device.onDisk(), before) << "all or none";
        // The session goes on with what it wrote.
        EXPECT_EQ(device.raw->snapshot(), after(before, row));

        device.fs->refusing = false;
        // Writes an unrelated key, yet the file must then hold the refused changes too, removals
        // included: the store keeps them pending until a write succeeds.
        EXPECT_TRUE(device.storage.setValue("later", "write"));
        Values expected = after(before, row);
        expected["later"] = "write";
        EXPECT_EQ(device.onDisk(), expected);
    }
}

TEST(DeviceStorageWrites, TheTCFStateLeavesTheKeysOfNullFieldsAndOtherKeysAsTheyAre)
{
    Device device;
    // One key whose field stays null in the save below, and one whose field is set: the first must
    // survive and the second be replaced.
    EXPECT_TRUE(device.raw->apply({{"IABTCF_PublisherCC", "FR"}, {"IABTCF_TCString", "CPold"}}));
    IABTCF_KEYS keys;
    keys.IABTCF_TCString = "CPnew";
    EXPECT_TRUE(device.storage.saveTCFState(StorageTCF{{}, "CPnew"}, keys));

    const Values disk = device.onDisk();
    EXPECT_EQ(disk.at("IABTCF_PublisherCC"), "FR");
    EXPECT_EQ(disk.at("IABTCF_TCString"), "CPnew");
    EXPECT_EQ(disk.at("host-key"), "host");
    EXPECT_EQ(device.storage.fetchTCFData(), (StorageTCF{{}, "CPnew"}));
    // A null field with no stored key must not create one, not even with an empty value.
    EXPECT_EQ(disk.count("IABTCF_gdprApplies"), 0u);
}

TEST(DeviceStorageWrites, AWriteThatChangesNothingTouchesNoFile)
{
    Device device;
    device.fs->commits = 0;
    // The three calls are a value equal to the seeded one, a key that does not exist and a set of
    // fields that are all null. Having nothing to write still counts as success.
    EXPECT_TRUE(device.storage.setValue("host-key", "host"));
    EXPECT_TRUE(device.storage.clearStorageByKey("never-written"));
    EXPECT_TRUE(device.storage.saveIABTCFKeys(IABTCF_KEYS{}));
    EXPECT_EQ(device.fs->commits, 0);
}

}  // namespace
}  // namespace vardenix::services::deviceStorage
