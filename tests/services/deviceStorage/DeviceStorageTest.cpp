/*
 * Drives DeviceStorage over real SQLite-backed stores in temporary folders and checks both sides
 * of its calls: what the object answers, and which exact text lies under which key. The fixture
 * gives each test its own folder, context and storage. plant() puts raw text beneath the storage
 * and everything() reads the whole store, so a remembered answer can be told from the stored
 * state. Many tests walk a table of stored texts or changes, with a captured console to count what
 * damaged values print. The last ones swap stores and make the database fail on demand, to settle
 * when a read must throw instead of answering as empty.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/Sqlite.h"
#include "sdk/Storage.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "tests/services/settings/SettingsModelSamples.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/TempDir.h"

namespace vardenix::services::deviceStorage {
namespace {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using modules::records::toString;
namespace samples = settings::modelSamples;

// A device storage over a real key-value store in a fresh folder, with the
// raw store at hand to plant values and to see every key there is.
platform::Context contextIn(const std::filesystem::path& directory)
{
    // Only the store directory is set; the other fields keep their defaults, so two contexts
    // differ in nothing but the folder their store lies in.
    platform::Context context;
    context.storeDirectory = directory;
    return context;
}

class DeviceStorageTest : public ::testing::Test {
protected:
    std::map<std::string, std::string> everything() const { return context.keyValueStore()->snapshot(); }
    // The result of put is dropped here. A plant that failed shows up in the expectations that
    // follow it, which look for the planted text or for what it reads as.
    void plant(const std::string& key, const std::string& value) { context.keyValueStore()->put(key, value); }

    // The order of these three members matters. Each is initialised from the one above it, and
    // they are destroyed in reverse, so the storage and the context are let go before the folder
    // object.
    testing::TempDir dir;
    platform::Context context = contextIn(dir.path());
    DeviceStorage storage{std::make_shared<sdk::Storage>(std::nullopt, context)};
};

// The half second is exact in binary, so the timestamp survives being written and parsed, and
// entries can be compared with ==.
const dataFacade::ConsentHistory historyEntry =
    samples::historyEntry(CONSENT_ACTION::UPDATE_SERVICES, true, CONSENT_TYPE::EXPLICIT, 1700000000.5);

// The text the writer must give for storedSettings(), byte for byte: fixed key order, no white
// space, and the timestamp in exponent form, 1700000000.5 as 1.7000000005E9. Some cases below make
// damaged variants by searching this text for a key or value, so those substrings have to stay in
// it.
const std::string storedSettingsJson =
    R"({"controllerId":"controller-1","id":"settings-1","language":"de","services":[{"history":[)"
    R"({"action":"UPDATE_SERVICES","status":true,"type":"EXPLICIT","language":"de","timestamp":1.7000000005E9,)"
    R"("versions":{"application":"SDK-1.0.0","service":"2.4.1","settings":"7.0.3"}}],)"
    R"("id":"svc1","processorId":"processor-svc1","status":true}],"version":"7.0.3"})";

StorageSettings storedSettings()
{
    // Returned by value, so a test may change its copy freely. Every field has its counterpart in
    // storedSettingsJson, and the two must be changed together.
    return StorageSettings{
        "controller-1", "settings-1", "de", {StorageService{{historyEntry}, "svc1", "processor-svc1", true}}, "7.0.3"};
}

TEST(DeviceStorageKeys, StoreUnderTheirKeyTexts)
{
    // The texts are spelled out here instead of being taken from the code under test. A changed
    // key text would leave values already stored under the old one unread. CMP-ID is the one
    // without the vx_ prefix.
    const std::map<StorageKeys, std::string> expected = {
        {StorageKeys::SETTINGS, "vx_settings"},
        {StorageKeys::USER_INTERACTION, "vx_user_interaction"},
        {StorageKeys::CONSENTS_BUFFER, "vx_consents_buffer"},
        {StorageKeys::TC_STRING, "vx_tc_string"},
        {StorageKeys::TCF, "vx_tcf"},
        {StorageKeys::CMP_ID, "CMP-ID"},
    };
    for (const auto& [key, keyText] : expected) {
        EXPECT_EQ(text(key), keyText);
    }
}

TEST_F(DeviceStorageTest, FreshDeviceAnswersTheEmptyValueOfEveryRead)
{
    // The console is captured to show that a missing key is no damage: none of the reads below may
    // print a line.
    testing::CapturedConsole console;
    EXPECT_EQ(storage.fetchSettings(), StorageSettings{});
    EXPECT_FALSE(storage.settingsExist());
    EXPECT_EQ(storage.getSettingsId(), "");
    EXPECT_EQ(storage.getControllerId(), "");
    EXPECT_EQ(storage.getSettingsLanguage(), "");
    EXPECT_EQ(storage.fetchSettingsVersion(), "");
    EXPECT_FALSE(storage.fetchUserActionPerformed());
    EXPECT_EQ(storage.getConsentBuffer(), "");
    EXPECT_EQ(storage.fetchTCFData(), StorageTCF{});
    EXPECT_EQ(storage.fetchTCString(), "");
    EXPECT_EQ(storage.getValueByKey("never-written"), std::nullopt);
    EXPECT_TRUE(console.lines().empty());
    // Reading has no side effect on the store either: no key is created with a default value.
    EXPECT_TRUE(everything().empty());
}

TEST_F(DeviceStorageTest, SavedSettingsAreWrittenInFieldOrderAndReadBack)
{
    EXPECT_TRUE(storage.saveSettings(storedSettings()));
    // The raw text is compared first, since a writer and a reader that share the same mistake
    // would still agree in the round trip below.
    EXPECT_EQ(everything().at("vx_settings"), storedSettingsJson);
    EXPECT_EQ(storage.fetchSettings(), storedSettings());
    EXPECT_EQ(storage.getControllerId(), "controller-1");
    EXPECT_EQ(storage.getSettingsId(), "settings-1");
    EXPECT_EQ(storage.getSettingsLanguage(), "de");
    EXPECT_EQ(storage.fetchSettingsVersion(), "7.0.3");
    EXPECT_TRUE(storage.settingsExist());
}

// The record last read or written is answered again without parsing only
// while the store holds its very text; a record is always written in the
// writer's form, whatever text it was read from.
TEST_F(DeviceStorageTest, ReadsFollowTheStoredTextWhateverChangedIt)
{
    // Differs from the saved record in a text and in a nested flag, so an answer still taken from
    // the remembered record cannot pass for this one.
    StorageSettings other = storedSettings();
    other.controllerId = "controller-2";
    other.services[0].status = false;
    const std::string otherJson = modules::records::toJson(other);
    StorageSettings notUtf8 = storedSettings();
    // The byte 0xFF occurs in no valid UTF-8 text, so JSON cannot carry it as it stands.
    notUtf8.services[0].processorId = "processor-\xff";
    // What reads back from its text: the writer wrote U+FFFD for the byte.
    StorageSettings replaced = notUtf8;
    replaced.services[0].processorId = "processor-\xEF\xBF\xBD";

    // A device storage of its own per case.
    struct Device {
        testing::TempDir dir;
        platform::Context context = contextIn(dir.path());
        DeviceStorage storage{std::make_shared<sdk::Storage>(std::nullopt, context)};
        std::map<std::string, std::string> everything() const { return context.keyValueStore()->snapshot(); }
        void plant(const std::string& key, const std::string& value) { context.keyValueStore()->put(key, value); }
    };
    // One way for the stored text to change. The change gets a device that has already saved and
    // read storedSettings(); expected is what the next read must answer, and expectedText is what
    // must lie in the store before anything is saved again.
    struct Case {
        std::string what;
        std::function<void(Device& test)> change;
        StorageSettings expected;
        std::string expectedText;
    };
    // The lambdas hold the records above by reference, which is fine because they are run only
    // inside this test.
    const std::vector<Case> cases = {
        {"another store on the same folder wrote another record",
         [&](Device& test) {
             // This second store writes to the file without the device's storage being told. The
             // storage must find out from the text itself that its remembered record no longer
             // holds.
             platform::KeyValueStore elsewhere(test.context.keyValueStore()->file());
             ASSERT_TRUE(elsewhere.put("vx_settings", otherJson));
             // This store takes up the file with its next write.
             ASSERT_TRUE(test.storage.setCMPID("5"));
         },
         other, otherJson},
        {"the key was written as a host key",
         [&](Device& test) { ASSERT_TRUE(test.storage.setValue("vx_settings", otherJson)); }, other, otherJson},
        {"the same record in another format was read, then saved",
         [&](Device& test) {
             // Builds the same record in a foreign form: a leading space, the closing brace cut
             // off with size() - 1, an undeclared key added, then the brace and a trailing space.
             test.plant("vx_settings",
                        " " + storedSettingsJson.substr(0, storedSettingsJson.size() - 1) + R"(,"later":[1]} )");
             ASSERT_EQ(test.storage.fetchSettings(), storedSettings());
             // The record equals the one just read, yet the save must still rewrite the text.
             // Skipping it because the records are equal would leave the foreign form in the
             // store.
             ASSERT_TRUE(test.storage.saveSettings(storedSettings()));
         },
         storedSettings(), storedSettingsJson},
        {"a record holding bytes that are no UTF-8 was saved",
         [&](Device& test) { ASSERT_TRUE(test.storage.saveSettings(notUtf8)); }, replaced,
         modules::records::toJson(notUtf8)},
    };
    for (const auto& c : cases) {
        // A fresh device for each case, so no remembered record or stored key is carried from one
        // case into the next.
        Device test;
        ASSERT_TRUE(test.storage.saveSettings(storedSettings()));
        // The save and this read give the storage a record to remember. Without them the case
        // would only test a first read, which has to parse anyway.
        ASSERT_EQ(test.storage.fetchSettings(), storedSettings());
        c.change(test);
        // In the case with the invalid byte this tells the two apart: the record handed to
        // saveSettings holds 0xFF, but the answer must be the record its stored text reads as,
        // with U+FFFD.
        EXPECT_EQ(test.storage.fetchSettings(), c.expected) << c.what;
        EXPECT_EQ(test.everything().at("vx_settings"), c.expectedText) << c.what;
        // Saving what was read writes it in the writer's form.
        ASSERT_TRUE(test.storage.saveSettings(test.storage.fetchSettings()));
        EXPECT_EQ(test.everything().at("vx_settings"), modules::records::toJson(c.expected)) << c.what;
    }
}

TEST_F(DeviceStorageTest, StoredSettingsThatCannotBeReadCountAsAbsentWithOneLine)
{
    // The rows separate three outcomes. Blank text is absent without a line; undeclared keys are
    // ignored at any depth; a missing field, a wrong type or an unknown enum text rejects the
    // whole record with one line. Both replace calls put in a text as long as the one they cut: 12
    // characters for the key, 17 for the quoted action. Only the name then differs, and the JSON
    // around it stays well formed.
    const struct {
        const char* what;
        std::string stored;
        StorageSettings expected;
        bool reported;
    } cases[] = {
        {"empty text", "", StorageSettings{}, false},
        {"white space", " \n\t ", StorageSettings{}, false},
        // A record names its session and its services.
        {"empty object", "{}", StorageSettings{}, true},
        {"only undeclared keys", R"({"a":1})", StorageSettings{}, true},
        {"no controller id", R"({"id":"settings-1","language":"de","services":[],"version":"7.0.3"})",
         StorageSettings{}, true},
        {"the controller id's key renamed",
         std::string(storedSettingsJson).replace(storedSettingsJson.find("controllerId"), 12, "controllerIe"),
         StorageSettings{}, true},
        {"no services", R"({"controllerId":"controller-1","id":"settings-1","language":"de","version":"7.0.3"})",
         StorageSettings{}, true},
        {"undeclared keys at every depth",
         R"({"extra":[1],"controllerId":"controller-1","id":"settings-1","language":"de","services":[{"x":null,"history":[)"
         R"({"action":"UPDATE_SERVICES","status":true,"type":"EXPLICIT","language":"de","timestamp":1700000000.5,"y":2,)"
         R"("versions":{"application":"SDK-1.0.0","service":"2.4.1","settings":"7.0.3","z":{}}}],)"
         R"("id":"svc1","processorId":"processor-svc1","status":true}],"version":"7.0.3"})",
         storedSettings(), false},
        {"service without processorId", R"({"id":"settings-1","services":[{"history":[],"id":"svc1","status":true}]})",
         StorageSettings{}, true},
        {"history entry with a wire value",
         std::string(storedSettingsJson)
             .replace(storedSettingsJson.find("\"UPDATE_SERVICES\""), 17, "\"onUpdateServices\""),
         StorageSettings{}, true},
        {"not JSON", "controller-1", StorageSettings{}, true},
        {"an array", "[]", StorageSettings{}, true},
        {"a text of the wrong type", R"({"id":5})", StorageSettings{}, true},
        {"null for a text", R"({"id":null})", StorageSettings{}, true},
    };
    for (const auto& c : cases) {
        plant("vx_settings", c.stored);
        // Made anew for each case and after the plant, so the count below covers the single fetch
        // that follows.
        testing::CapturedConsole console;
        EXPECT_EQ(storage.fetchSettings(), c.expected) << c.what;
        // The lines are copied before the getters further down read the damaged value again, so
        // whatever those reads print does not enter the count.
        const auto lines = console.lines();
        // ASSERT and not EXPECT, because lines[0] is read next and must exist.
        ASSERT_EQ(lines.size(), c.reported ? 1u : 0u) << c.what << ::testing::PrintToString(lines);
        if (c.reported) {
            EXPECT_NE(lines[0].find("vx_settings"), std::string::npos) << lines[0];
            // The report may name the key but must not quote the stored record. The list covers
            // the ids in the cases and a piece of the wire value onUpdateServices, which a parser
            // message could easily repeat.
            for (const char* secret : {"controller-1", "settings-1", "svc1", "processor", "Update"}) {
                EXPECT_EQ(lines[0].find(secret), std::string::npos) << c.what << ": " << lines[0];
            }
            // Everything built on the stored settings answers as for a fresh device.
            EXPECT_EQ(storage.getSettingsId(), "");
            EXPECT_EQ(storage.getControllerId(), "");
            EXPECT_EQ(storage.getSettingsLanguage(), "");
            EXPECT_EQ(storage.fetchSettingsVersion(), "");
            EXPECT_FALSE(storage.settingsExist());
        }
    }

    // The next write replaces the damaged value.
    EXPECT_TRUE(storage.saveSettings(storedSettings()));
    // The record comes back in full after all the damage above, so a failed read leaves nothing
    // behind in the object that blocks a later one.
    EXPECT_EQ(storage.fetchSettings(), storedSettings());
}

TEST_F(DeviceStorageTest, SettingsExistNeedsFourNonEmptyTextsAndAService)
{
    // Applies one change to a complete record, so each row differs from the accepted one in a
    // single field, and a wrong answer points to that field.
    const auto with = [](auto change) {
        StorageSettings settings = storedSettings();
        change(settings);
        return settings;
    };
    // Only emptiness counts: a controller id of one space still passes, since nothing is trimmed.
    const struct {
        const char* what;
        StorageSettings stored;
        bool exists;
    } cases[] = {
        {"complete", storedSettings(), true},
        {"blank controller id", with([](StorageSettings& s) { s.controllerId = " "; }), true},
        {"no services", with([](StorageSettings& s) { s.services.clear(); }), false},
        {"empty controller id", with([](StorageSettings& s) { s.controllerId.clear(); }), false},
        {"empty id", with([](StorageSettings& s) { s.id.clear(); }), false},
        {"empty language", with([](StorageSettings& s) { s.language.clear(); }), false},
        {"empty version", with([](StorageSettings& s) { s.version.clear(); }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.stored.isObjectWithValues(), c.exists) << c.what;
        // An incomplete record is still saved. Whether settings exist is decided when they are
        // read, and the answer must agree with isObjectWithValues() on the record itself.
        EXPECT_TRUE(storage.saveSettings(c.stored));
        EXPECT_EQ(storage.settingsExist(), c.exists) << c.what;
    }
}

TEST_F(DeviceStorageTest, UserInteractionIsExactlyTheTextTrue)
{
    EXPECT_TRUE(storage.setUserActionPerformed(true));
    EXPECT_EQ(everything().at("vx_user_interaction"), "true");
    EXPECT_TRUE(storage.fetchUserActionPerformed());
    EXPECT_TRUE(storage.setUserActionPerformed(false));
    EXPECT_EQ(everything().at("vx_user_interaction"), "false");
    EXPECT_FALSE(storage.fetchUserActionPerformed());

    // Near misses of the one accepted text. Different case, a space on either side, a line end or
    // "1" all read as no interaction, so the comparison must stay exact, with no trimming or case
    // folding.
    for (const char* stored : {"TRUE", "True", " true", "true ", "true\n", "1", "", "yes"}) {
        plant("vx_user_interaction", stored);
        EXPECT_FALSE(storage.fetchUserActionPerformed()) << '"' << stored << '"';
    }
}

TEST_F(DeviceStorageTest, StoredTCFRecordReads)
{
    // The line count follows from two separate reads of the same text. A damaged record is
    // reported by both, giving 2. Blank text is reported only by fetchTCFData, giving 1. A
    // readable record gives 0, as does a missing key, which the fresh-device test shows.
    const struct {
        const char* what;
        std::string stored;
        StorageTCF data;
        std::string tcString;
        int lines;  // printed by fetchTCFData and fetchTCString together
    } cases[] = {
        {"complete", R"({"vendorsDisclosed":[1,8,755],"tcString":"CPX"})", StorageTCF{{1, 8, 755}, "CPX"}, "CPX", 0},
        {"undeclared key", R"({"tcString":"CPX","more":true,"vendorsDisclosed":[]})", StorageTCF{{}, "CPX"}, "CPX", 0},
        // A blank value has no TC string, but it is no TCF record either.
        {"white space", "  ", StorageTCF{}, "", 1},
        {"empty text", "", StorageTCF{}, "", 1},
        {"no tcString", R"({"vendorsDisclosed":[1]})", StorageTCF{}, "", 2},
        {"no vendors", R"({"tcString":"CPX"})", StorageTCF{}, "", 2},
        {"vendor ids as texts", R"({"vendorsDisclosed":["1"],"tcString":"CPX"})", StorageTCF{}, "", 2},
        {"not JSON", "CPX", StorageTCF{}, "", 2},
    };
    for (const auto& c : cases) {
        plant("vx_tcf", c.stored);
        testing::CapturedConsole console;
        EXPECT_EQ(storage.fetchTCFData(), c.data) << c.what;
        EXPECT_EQ(storage.fetchTCString(), c.tcString) << c.what;
        EXPECT_EQ(console.lines().size(), static_cast<std::size_t>(c.lines)) << c.what;
        // The TC string must stay out of the reports, even where it is the whole stored text, as
        // in the last row.
        EXPECT_FALSE(console.contains("CPX")) << c.what;
    }
}

TEST_F(DeviceStorageTest, SavingOneTCFFieldKeepsTheOther)
{
    EXPECT_TRUE(storage.saveTCString("CPX1"));
    // With no record stored yet, the missing half is filled with its empty value, so the text
    // holds both fields. A record lacking either would be rejected when read.
    EXPECT_EQ(everything().at("vx_tcf"), R"({"vendorsDisclosed":[],"tcString":"CPX1"})");
    EXPECT_TRUE(storage.saveVendorsDisclosed({3, 1}));
    // The ids come back as 3, 1: the given order is kept, not sorted. The TC string saved before
    // is still there, because saving one field reads the record and writes both back.
    EXPECT_EQ(storage.fetchTCFData(), (StorageTCF{{3, 1}, "CPX1"}));
    EXPECT_TRUE(storage.saveTCString("CPX2"));
    EXPECT_EQ(storage.fetchTCFData(), (StorageTCF{{3, 1}, "CPX2"}));
    EXPECT_TRUE(storage.saveTCFData(StorageTCF{{9}, "CPX3"}));
    EXPECT_EQ(storage.fetchTCString(), "CPX3");

    // A damaged record no longer blocks the next write: it is replaced.
    testing::CapturedConsole console;
    plant("vx_tcf", "{broken");
    EXPECT_TRUE(storage.saveTCString("CPX4"));
    // The ids {9} saved just before are gone. The damaged text gives nothing to keep, so the other
    // field starts again from empty.
    EXPECT_EQ(storage.fetchTCFData(), (StorageTCF{{}, "CPX4"}));
    plant("vx_tcf", "   ");
    EXPECT_TRUE(storage.saveVendorsDisclosed({7}));
    EXPECT_EQ(storage.fetchTCFData(), (StorageTCF{{7}, ""}));
    // One line for each of the two planted texts, printed when the save reads the old record. The
    // fetches after the saves find good records and add none.
    EXPECT_EQ(console.lines().size(), 2u);
}

TEST_F(DeviceStorageTest, InAppKeysWriteOnlyTheGivenFieldsAsTexts)
{
    // The old values make an unwanted write or deletion visible, and the unrelated key shows that
    // saving leaves foreign keys alone.
    const std::map<std::string, std::string> earlier = {
        {"IABTCF_CmpSdkID", "old"},    {"IABTCF_gdprApplies", "old"}, {"IABTCF_TCString", "old"},
        {"IABTCF_PublisherCC", "old"}, {"unrelated", "kept"},
    };
    for (const auto& [key, value] : earlier) plant(key, value);

    // With no field set, nothing is written and nothing is deleted: an unset field means leave the
    // stored value as it is, not remove it.
    EXPECT_TRUE(storage.saveIABTCFKeys(IABTCF_KEYS{}));
    EXPECT_EQ(everything(), earlier);

    IABTCF_KEYS onlyString;
    onlyString.IABTCF_TCString = "CPXnew";
    EXPECT_TRUE(storage.saveIABTCFKeys(onlyString));
    auto expected = earlier;
    expected["IABTCF_TCString"] = "CPXnew";
    EXPECT_EQ(everything(), expected);

    // The values are given by position, in the order the fields are declared, and the expected
    // keys below follow the same order. A field moved in the struct would shift values to other
    // keys. Two texts are given as empty: unlike unset fields they are written, and their keys
    // exist with an empty value.
    const IABTCF_KEYS all{5, 3, 2, 1, "DE", 0, -1, "CPXall", "0110", "1", "101", "", "01", "", "11", "00", "1", "0"};
    EXPECT_TRUE(storage.saveIABTCFKeys(all));
    expected = {
        {"IABTCF_CmpSdkID", "5"},
        {"IABTCF_CmpSdkVersion", "3"},
        {"IABTCF_PolicyVersion", "2"},
        {"IABTCF_gdprApplies", "1"},
        {"IABTCF_PublisherCC", "DE"},
        {"IABTCF_PurposeOneTreatment", "0"},
        {"IABTCF_UseNonStandardStacks", "-1"},
        {"IABTCF_TCString", "CPXall"},
        {"IABTCF_VendorConsents", "0110"},
        {"IABTCF_VendorLegitimateInterests", "1"},
        {"IABTCF_PurposeConsents", "101"},
        {"IABTCF_PurposeLegitimateInterests", ""},
        {"IABTCF_SpecialFeaturesOptIns", "01"},
        {"IABTCF_PublisherRestrictions", ""},
        {"IABTCF_PublisherConsent", "11"},
        {"IABTCF_PublisherLegitimateInterests", "00"},
        {"IABTCF_PublisherCustomPurposesConsents", "1"},
        {"IABTCF_PublisherCustomPurposesLegitimateInterests", "0"},
        {"unrelated", "kept"},
    };
    EXPECT_EQ(everything(), expected);

    IABTCF_KEYS extremes;
    extremes.IABTCF_CmpSdkID = 2147483647;
    // The lowest int is written as a difference because 2147483648 does not fit a 32-bit int, and
    // the minus sign is applied only after the literal has its type.
    extremes.IABTCF_CmpSdkVersion = -2147483647 - 1;
    EXPECT_TRUE(storage.saveIABTCFKeys(extremes));
    EXPECT_EQ(storage.getValueByKey("IABTCF_CmpSdkID"), "2147483647");
    EXPECT_EQ(storage.getValueByKey("IABTCF_CmpSdkVersion"), "-2147483648");
}

TEST_F(DeviceStorageTest, ClearDeletesExactlyTheTwoSessionKeysAndKeepsTheConsentBuffer)
{
    // Fills nine keys by every route there is here: records, flag, buffer, in-app keys, a host key
    // and a planted one.
    EXPECT_TRUE(storage.saveSettings(storedSettings()));
    EXPECT_TRUE(storage.setUserActionPerformed(true));
    EXPECT_TRUE(storage.setConsentBuffer({}));
    EXPECT_TRUE(storage.saveTCFData(StorageTCF{{1}, "CPX"}));
    EXPECT_TRUE(storage.setCMPID("5"));
    IABTCF_KEYS keys;
    keys.IABTCF_TCString = "CPX";
    keys.IABTCF_gdprApplies = 1;
    EXPECT_TRUE(storage.saveIABTCFKeys(keys));
    EXPECT_TRUE(storage.setValue("host-key", "host-value"));
    plant("vx_tc_string", "untouched");

    EXPECT_TRUE(storage.clear());
    // Nine keys went in and seven remain: vx_settings and vx_user_interaction are gone. The whole
    // map is compared, so a key deleted too many fails the test just as one left behind would.
    EXPECT_EQ(everything(), (std::map<std::string, std::string>{
                                {"vx_consents_buffer", "{}"},
                                {"vx_tcf", R"({"vendorsDisclosed":[1],"tcString":"CPX"})"},
                                {"CMP-ID", "5"},
                                {"IABTCF_TCString", "CPX"},
                                {"IABTCF_gdprApplies", "1"},
                                {"host-key", "host-value"},
                                {"vx_tc_string", "untouched"},
                            }));
    EXPECT_TRUE(storage.clear());  // nothing left to delete: no failure
    EXPECT_EQ(everything().size(), 7u);
}

// Builds a consent record for the same session as storedSettings(). Its one service is on only for
// ACCEPT_ALL_SERVICES; any other action gives false. Tests pass different timestamps to get
// records that cannot be taken for one another.
dataFacade::DataTransferObject decisionAt(double timestamp, CONSENT_ACTION action)
{
    return dataFacade::DataTransferObject{
        "SDK-1.0.0",
        {action, CONSENT_TYPE::EXPLICIT},
        {"settings-1", "controller-1", "", "de", "7.0.3"},
        {{"svc1", "Processor svc1", action == CONSENT_ACTION::ACCEPT_ALL_SERVICES, "3.1", "processor-svc1"}},
        timestamp,
    };
}

TEST_F(DeviceStorageTest, ADecisionIsStoredWithItsRecordAtTheEndOfTheConsentBuffer)
{
    const auto earlier = decisionAt(1700000000.5, CONSENT_ACTION::ACCEPT_ALL_SERVICES);
    const auto decided = decisionAt(1700000001.25, CONSENT_ACTION::DENY_ALL_SERVICES);
    ConsentBuffer buffer;
    // The earlier entry carries a TC string, so the test also shows that adding a decision leaves
    // the older entries as they were.
    addToConsentBuffer(buffer, earlier, "CPearlier");
    EXPECT_TRUE(storage.setConsentBuffer(buffer));

    EXPECT_TRUE(storage.saveDecision(storedSettings(), decided));
    // The expected buffer is built by the same helper, without a TC string, because saveDecision
    // is given none.
    addToConsentBuffer(buffer, decided, std::nullopt);
    EXPECT_EQ(storage.getValueByKey("vx_settings"), storedSettingsJson);
    EXPECT_EQ(readConsentBuffer(storage.getConsentBuffer()), buffer);
    // Without the third argument the interaction flag is not touched. The key stays absent, which
    // is not the same as being written as "false".
    EXPECT_EQ(storage.getValueByKey("vx_user_interaction"), std::nullopt);

    // Stored again, with the flag: the record is not buffered twice.
    EXPECT_TRUE(storage.saveDecision(storedSettings(), decided, true));
    EXPECT_EQ(readConsentBuffer(storage.getConsentBuffer()), buffer);
    EXPECT_TRUE(storage.fetchUserActionPerformed());

    // A record JSON cannot hold is left out; the state is stored all the same.
    testing::CapturedConsole console;
    StorageSettings other = storedSettings();
    other.version = "8.0.0";
    // NaN has no form in JSON, so this record cannot be buffered. The settings and the flag must
    // be stored nevertheless, and the false here overwrites the true from the call before.
    EXPECT_TRUE(storage.saveDecision(other, decisionAt(std::nan(""), CONSENT_ACTION::ACCEPT_ALL_SERVICES), false));
    EXPECT_EQ(storage.fetchSettingsVersion(), "8.0.0");
    EXPECT_FALSE(storage.fetchUserActionPerformed());
    EXPECT_EQ(readConsentBuffer(storage.getConsentBuffer()), buffer);
    EXPECT_EQ(console.lines().size(), 1u);
}

TEST_F(DeviceStorageTest, HostKeysAreWrittenReadAndDeletedAsGiven)
{
    EXPECT_EQ(storage.getValueByKey("k"), std::nullopt);
    EXPECT_TRUE(storage.setValue("k", ""));
    // An empty value is still a value: the answer is an empty text, while nullopt is kept for a
    // key that is not there.
    EXPECT_EQ(storage.getValueByKey("k"), "");
    EXPECT_TRUE(storage.setValue("k", " spaced value "));
    EXPECT_EQ(storage.getValueByKey("k"), " spaced value ");
    EXPECT_TRUE(storage.setCMPID(""));
    EXPECT_EQ(storage.getValueByKey("CMP-ID"), "");

    const auto before = everything();
    // Deleting an absent key counts as success and changes nothing, so a caller need not look
    // first.
    EXPECT_TRUE(storage.clearStorageByKey("never-written"));
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(storage.clearStorageByKey("k"));
    EXPECT_EQ(storage.getValueByKey("k"), std::nullopt);
    EXPECT_EQ(storage.getValueByKey("CMP-ID"), "");
}

TEST_F(DeviceStorageTest, ConsentBufferTextIsStoredAndAnsweredUnchanged)
{
    EXPECT_TRUE(storage.setConsentBuffer({}));
    // An empty buffer is written as an empty JSON object, not as empty text and not by deleting
    // the key.
    EXPECT_EQ(storage.getConsentBuffer(), "{}");

    const dataFacade::DataTransferObject record{
        "SDK-1.0.0",
        {CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_TYPE::EXPLICIT},
        {"settings-1", "controller-1", "", "de", "7.0.3"},
        {{"svc1", "Processor svc1", true, "3.1", "processor-svc1"}},
        1700000000.5,
    };
    ConsentBuffer buffer;
    addToConsentBuffer(buffer, record, std::nullopt);
    EXPECT_TRUE(storage.setConsentBuffer(buffer));
    EXPECT_EQ(storage.getConsentBuffer(), writeConsentBuffer(buffer));
    EXPECT_EQ(readConsentBuffer(storage.getConsentBuffer()), buffer);

    // The raw text is neither parsed nor trimmed here.
    for (const char* stored : {"  ", "not json", "[]"}) {
        // Each of these texts is unusable as a buffer, or blank, and still comes back byte for
        // byte.
        plant("vx_consents_buffer", stored);
        EXPECT_EQ(storage.getConsentBuffer(), stored);
    }
}

// The parsed buffer answers what the stored text holds after every kind of
// change: those this object made (whose text it does not parse again), one
// whose text would not read back alike, and those of another writer.
TEST_F(DeviceStorageTest, TheParsedBufferIsWhatTheStoredTextHoldsAfterEveryChange)
{
    const auto first = decisionAt(1700000000.5, CONSENT_ACTION::ACCEPT_ALL_SERVICES);
    const auto second = decisionAt(1700000001.25, CONSENT_ACTION::DENY_ALL_SERVICES);
    auto notUtf8 = decisionAt(1700000002.0, CONSENT_ACTION::UPDATE_SERVICES);
    // This record changes on its way through the store, so the object may not go on answering the
    // one it was given.
    notUtf8.settings.language = "d\xFF";

    // Steps run one after another on the same storage, and entries is the number expected after
    // that step. The order is therefore part of the test: a step added in between shifts the
    // counts of those after it.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::size_t entries;
    };
    // The counts run 1, 2, 1, 2, then 1 when another writer's single entry replaces both. The next
    // decision is added to that foreign entry, giving 2. Unreadable text counts as 0 entries, and
    // the save after it starts a new buffer with 1.
    const std::vector<Step> steps = {
        {"a decision", [&] { EXPECT_TRUE(storage.saveDecision(storedSettings(), first)); }, 1},
        {"a save with a TC string",
         [&] { EXPECT_TRUE(storage.bufferConsent(second, std::optional<std::string>("CPsecond"))); }, 2},
        {"a removal",
         [&] {
             EXPECT_TRUE(storage.removeBufferedConsent(first.timestamp, {first, std::nullopt}));
         },
         1},
        {"a record whose bytes are no UTF-8", [&] { EXPECT_TRUE(storage.bufferConsent(notUtf8, std::nullopt)); }, 2},
        {"another writer's text",
         [&] {
             ConsentBuffer theirs;
             addToConsentBuffer(theirs, first, std::nullopt);
             plant("vx_consents_buffer", writeConsentBuffer(theirs));
         },
         1},
        {"a decision again", [&] { EXPECT_TRUE(storage.saveDecision(storedSettings(), second)); }, 2},
        {"another writer's unreadable text", [&] { plant("vx_consents_buffer", "not json"); }, 0},
        {"a save after it", [&] { EXPECT_TRUE(storage.bufferConsent(first, std::nullopt)); }, 1},
        {"the key deleted", [&] { EXPECT_TRUE(storage.clearStorageByKey("vx_consents_buffer")); }, 0},
    };
    // What the steps print is captured but not checked; only the entries matter here.
    testing::CapturedConsole console;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const ConsentBuffer parsed = storage.fetchConsentBuffer();
        // The text is parsed afresh as the reference, so a remembered buffer that has fallen
        // behind the store shows up as a difference.
        EXPECT_EQ(parsed, readConsentBuffer(storage.getConsentBuffer()));
        EXPECT_EQ(parsed.size(), step.entries);
    }
}

TEST_F(DeviceStorageTest, MappedSettingsTakeTheActiveLanguageAndTheGivenServices)
{
    settings::ExtendedSettings loaded = samples::extendedSettings();
    loaded.tcfui = samples::tcfUISettings();
    // The two parts get different languages, so the result shows which of them it was taken from.
    loaded.ui->language.selected = "de";
    loaded.tcfui->language.selected = "fr";
    // Listed with svc2 first, so a mapping that sorted the services by id would be noticed.
    std::vector<settings::Service> services = {samples::service("svc2", "marketing"),
                                               samples::service("svc1", "marketing")};
    services[0].consent.status = false;
    services[0].processorId = "p-2";

    const StorageSettings mapped = DeviceStorage::mapStorageSettings(loaded, services);
    EXPECT_EQ(mapped.controllerId, "controller-1");
    EXPECT_EQ(mapped.id, "settings-1");
    EXPECT_EQ(mapped.version, "7.0.3");
    EXPECT_EQ(mapped.language, "de");
    ASSERT_EQ(mapped.services.size(), 2u) << toString(mapped);
    // Status comes from the consent inside the service, false here, and the history is taken over
    // whole.
    EXPECT_EQ(mapped.services[0], (StorageService{services[0].consent.history, "svc2", "p-2", false}));
    EXPECT_EQ(mapped.services[1], (StorageService{services[1].consent.history, "svc1", "processor-svc1", true}));
    EXPECT_EQ(mapped.services[0].history.size(), 2u);

    loaded.isTcfEnabled = true;
    // With TCF enabled the language comes from the TCF part, so "fr" replaces "de" though nothing
    // else has changed.
    EXPECT_EQ(DeviceStorage::mapStorageSettings(loaded, {}).language, "fr");
    EXPECT_TRUE(DeviceStorage::mapStorageSettings(loaded, {}).services.empty());

    // The part that supplies the language is now missing. The call must throw, although the other
    // part is still there with a language of its own.
    loaded.tcfui.reset();
    EXPECT_THROW((void)DeviceStorage::mapStorageSettings(loaded, services), std::invalid_argument);
    loaded.isTcfEnabled = false;
    loaded.ui.reset();
    EXPECT_THROW((void)DeviceStorage::mapStorageSettings(loaded, services), std::invalid_argument);

    // Stored and read back through the device, history and all.
    loaded = samples::extendedSettings();
    EXPECT_TRUE(storage.saveSettings(DeviceStorage::mapStorageSettings(loaded, services)));
    EXPECT_EQ(storage.fetchSettings(), DeviceStorage::mapStorageSettings(loaded, services));
}

TEST_F(DeviceStorageTest, InitSwitchesStoresAndResetInstanceKeepsTheSameOne)
{
    EXPECT_TRUE(storage.setValue("k", "first store"));
    storage.resetInstance();
    // A reset keeps the storage on its store: the value written before it is still answered.
    EXPECT_EQ(storage.getValueByKey("k"), "first store");

    testing::TempDir otherDir;
    const platform::Context other = contextIn(otherDir.path());
    storage.init(other);
    EXPECT_EQ(storage.getValueByKey("k"), std::nullopt);
    EXPECT_TRUE(storage.setValue("k", "second store"));
    // Looking into both stores directly shows that the write went to the new one alone and the
    // first one kept its own value.
    EXPECT_EQ(other.keyValueStore()->get("k"), "second store");
    EXPECT_EQ(everything().at("k"), "first store");

    storage.resetInstance();
    // A reset after init stays with the store given last and does not fall back to the one from
    // construction.
    EXPECT_EQ(storage.getValueByKey("k"), "second store");
}

// One rule for a service id listed twice, in reading and in writing: the
// first listing is the service's. A record read and written back reads as
// the same record.
TEST_F(DeviceStorageTest, AServiceIdListedTwiceIsTheFirstListingInReadingAndWriting)
{
    const StorageService first{{historyEntry}, "svc1", "processor-1", true};
    // Differs from the first listing in history, processor id and status, so both a merge of the
    // two and a rule that the last one wins would be noticed.
    const StorageService again{{}, "svc1", "processor-2", false};
    const StorageService other{{}, "svc2", "processor-3", false};
    StorageSettings twice = storedSettings();
    // The other service stands between the two listings, so the repeat is not next to the first,
    // and the order of those kept can be checked.
    twice.services = {first, other, again};
    StorageSettings once = storedSettings();
    once.services = {first, other};

    plant("vx_settings", modules::records::toJson(twice));
    EXPECT_EQ(storage.fetchSettings(), once);
    EXPECT_TRUE(storage.saveSettings(storage.fetchSettings()));
    EXPECT_EQ(storage.fetchSettings(), once);

    EXPECT_TRUE(storage.saveSettings(twice));
    // The raw text shows that the repeat is dropped before writing. Checking only the read would
    // not tell, since reading drops it as well.
    EXPECT_EQ(everything().at("vx_settings"), modules::records::toJson(once));
    EXPECT_EQ(storage.fetchSettings(), once);
}

// While `failing`, the database neither opens nor reads (an I/O error).
struct FailingSqlite final : platform::Sqlite {
    bool failing = false;
    int open(const char* path, sqlite3** database, int flags) override
    {
        return failing ? SQLITE_CANTOPEN : Sqlite::open(path, database, flags);
    }
    int step(sqlite3_stmt* statement) override
    {
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the statement begins with SELECT in capitals. Other statements still run while
        // failing is set.
        if (failing && std::string(sqlite3_sql(statement)).rfind("SELECT", 0) == 0) return SQLITE_IOERR;
        return Sqlite::step(statement);
    }
};

// A store that is there but cannot be read is never answered as an empty
// one. When this object's first read fails, what its caller set up from that
// read is missing: its later reads fail too, until the store is replaced.
TEST(DeviceStorageUnreadable, ReadsOfAStoreThatCannotBeReadFailAndAFailedFirstReadStays)
{
    testing::TempDir dir;
    const auto file = dir.path() / platform::KeyValueStore::FILE_NAME;
    // Written through a temporary store with the normal database, which is gone before the failing
    // one is set up.
    ASSERT_TRUE(platform::KeyValueStore(file).put("vx_settings", storedSettingsJson));
    // Two runs, which must end differently: a failure at the first read lasts, while one that
    // comes after a good read passes with its cause.
    for (const bool readBefore : {false, true}) {
        SCOPED_TRACE(readBefore ? "after a read that answered" : "at the first read");
        testing::CapturedConsole console;
        auto sqlite = std::make_shared<FailingSqlite>();
        sqlite->failing = !readBefore;
        auto store = std::make_shared<platform::KeyValueStore>(file, sqlite);
        DeviceStorage storage{std::make_shared<sdk::Storage>(store)};
        if (readBefore) {
            EXPECT_EQ(storage.getControllerId(), "controller-1");
            // The failure starts only now, after a good read. The write below makes what this
            // store knows out of date, so the next read has to go to the database and meets the
            // error; otherwise it could be answered from memory.
            sqlite->failing = true;
            // Another process writes: what this one knew is read anew.
            ASSERT_TRUE(platform::KeyValueStore(file).put("other", "x"));
        }
        EXPECT_THROW(storage.getControllerId(), platform::StoreError);
        // Answering false here would make a device with stored consent look like a fresh one, so
        // the error has to reach the caller.
        EXPECT_THROW(storage.settingsExist(), platform::StoreError);
        EXPECT_THROW(storage.getValueByKey("vx_settings"), platform::StoreError);

        sqlite->failing = false;
        if (readBefore) {
            EXPECT_EQ(storage.getControllerId(), "controller-1");
        } else {
            // The database works again, yet the read still throws: a failed first read is not
            // retried by itself.
            EXPECT_THROW(storage.getControllerId(), platform::StoreError);
            // The reset ends the lasting failure. The same file is then read and gives the stored
            // record.
            storage.resetInstance();
            EXPECT_EQ(storage.getControllerId(), "controller-1");
        }
    }
}

TEST(DeviceStorageConstruction, RefusesAMissingStore)
{
    // The refusal comes at construction, so a missing store is noticed there and not at some later
    // read or write.
    EXPECT_THROW(DeviceStorage(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace vardenix::services::deviceStorage
