/*
 * Pins the JSON form of a decision record and the mapping that builds such a record from settings
 * and services. sampleRecord and sampleJson hold the same record as an object and as text; the
 * reading tests change the text in one place and look at what the reader makes of it. Strict mode
 * refuses undeclared keys and Lenient mode drops them, while missing keys and values of the wrong
 * kind fail in both. The mapping tests start from settings with both UI variants present and
 * remove one where needed. The last test fixes the timestamp as wall time in seconds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/helpers/MapDataTransferObject.h"
#include "modules/records/Record.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/DataTransferObject.h"
#include "tests/services/settings/SettingsModelJsonChecks.h"
#include "tests/services/settings/SettingsModelSamples.h"
#include "tests/support/ManualClock.h"

namespace vardenix::services::dataFacade {
namespace {

using modules::helpers::decisionTimestamp;
using modules::helpers::mapDataTransferObject;
using modules::records::hashOf;
using modules::records::JsonReadError;
using modules::records::ReadMode;
using modules::records::toString;
namespace samples = settings::modelSamples;

// The quotes in the first service's name force escaping in the JSON, and the two services differ
// in status, so a swapped or constant value shows up. Each call builds a separate object that a
// test may change freely.
DataTransferObject sampleRecord()
{
    return DataTransferObject{
        "SDK-1.0.0",
        DataTransferObjectConsent{CONSENT_ACTION::UPDATE_SERVICES, CONSENT_TYPE::EXPLICIT},
        DataTransferObjectSettings{"settings-1", "controller-1", "", "de", "7.0.3"},
        {DataTransferObjectService{"svc1", "Processor \"svc1\"", true, "3.1.svc1", "processor-svc1"},
         DataTransferObjectService{"svc2", "Processor svc2", false, "3.1.svc2", "processor-svc2"}},
        1700000000.5,
    };
}

// Has to match sampleRecord field by field. The timestamp 1700000000.5 appears as 1.7000000005E9,
// which is 1.7000000005 times ten to the ninth.
const std::string sampleJson =
    R"({"applicationVersion":"SDK-1.0.0","consent":{"action":"UPDATE_SERVICES","type":"EXPLICIT"},)"
    R"("settings":{"id":"settings-1","controllerId":"controller-1","referrerControllerId":"","language":"de","version":"7.0.3"},)"
    R"("services":[{"id":"svc1","name":"Processor \"svc1\"","status":true,"version":"3.1.svc1","processorId":"processor-svc1"},)"
    R"({"id":"svc2","name":"Processor svc2","status":false,"version":"3.1.svc2","processorId":"processor-svc2"}],)"
    R"("timestamp":1.7000000005E9})";

// Replaces the first match only and works on its own copy of the text. A pattern that is not found
// is reported as a failure, since the unchanged text would otherwise be read as if the edit had
// been made.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(DataTransferObjectJson, WritesTheDeviceFormWithEveryKeyInFieldOrder)
{
    // Compares the text as a whole, so key order, escaping and the absence of spaces are all part
    // of the form.
    EXPECT_EQ(toJson(sampleRecord()), sampleJson);

    // The "none" entries are written by name although their wire values are
    // empty; an empty referrer and an empty service list are still written.
    DataTransferObject none = sampleRecord();
    none.consent = DataTransferObjectConsent{CONSENT_ACTION::NONE_ACTION, CONSENT_TYPE::NONE_TYPE};
    none.services.clear();
    // A whole number of seconds loses its trailing zeros: 1700000000.0 is written as 1.7E9.
    none.timestamp = 1700000000.0;
    EXPECT_EQ(
        toJson(none),
        R"({"applicationVersion":"SDK-1.0.0","consent":{"action":"NONE_ACTION","type":"NONE_TYPE"},)"
        R"("settings":{"id":"settings-1","controllerId":"controller-1","referrerControllerId":"","language":"de","version":"7.0.3"},)"
        R"("services":[],"timestamp":1.7E9})");
}

TEST(DataTransferObjectJson, EveryEntryAndTimestampReadsBackEqual)
{
    for (const CONSENT_ACTION action : values<CONSENT_ACTION>()) {
        for (const CONSENT_TYPE type : values<CONSENT_TYPE>()) {
            // The comparison after reading is exact. A value such as 1700000000.123 has no exact
            // double, so the text must carry enough digits to lead back to the same one.
            for (const double timestamp : {1700000000.5, 1700000001.25, 1700000000.123, 0.001, 1234567.0}) {
                DataTransferObject written = sampleRecord();
                written.consent = DataTransferObjectConsent{action, type};
                written.timestamp = timestamp;
                for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
                    EXPECT_EQ(readDataTransferObject(toJson(written), mode), written) << toString(written);
                }
            }
        }
    }
}

TEST(DataTransferObjectJson, KeyOrderNumberFormAndUndeclaredKeysAsTheModeSays)
{
    // Key order is not checked even in Strict mode, and the plain notation of the timestamp counts
    // the same as the one with an exponent.
    EXPECT_EQ(readDataTransferObject(testing::model::keysReversed(sampleJson), ReadMode::Strict), sampleRecord());
    EXPECT_EQ(readDataTransferObject(replaced(sampleJson, "1.7000000005E9", "1700000000.5"), ReadMode::Strict),
              sampleRecord());

    // The undeclared key sits inside a service and not at the top level, which shows that the mode
    // also applies to nested objects.
    const std::string extra = replaced(sampleJson, R"("status":true,)", R"("status":true,"note":1,)");
    EXPECT_THROW((void)readDataTransferObject(extra, ReadMode::Strict), JsonReadError);
    EXPECT_EQ(readDataTransferObject(extra, ReadMode::Lenient), sampleRecord());
}

TEST(DataTransferObjectJson, AnyMissingKeyOrForeignValueMakesTheWholeRecordUnreadable)
{
    // Each row damages one place. Removed members take their comma with them, so the text stays
    // well-formed JSON and the reader has to notice the missing key itself; only the truncated row
    // breaks the syntax. The "no services" row renames the key: Lenient mode accepts the unknown
    // name, so there the failure comes from the absence of `services`.
    const struct {
        const char* what;
        std::string from;
        std::string to;
    } cases[] = {
        {"no referrer", R"("referrerControllerId":"",)", ""},
        {"no application version", R"("applicationVersion":"SDK-1.0.0",)", ""},
        {"no consent type", R"(,"type":"EXPLICIT")", ""},
        {"no services", R"("services":[)", R"("other":[)"},
        {"no timestamp", R"(,"timestamp":1.7000000005E9)", ""},
        {"service without processor id", R"(,"processorId":"processor-svc2")", ""},
        {"service without status", R"("status":false,)", ""},
        {"wire value as action", R"("UPDATE_SERVICES")", R"("onAcceptAllServices")"},
        {"wire value as type", R"("EXPLICIT")", R"("explicit")"},
        {"entry name in lower case", R"("UPDATE_SERVICES")", R"("update_services")"},
        {"null text", R"("language":"de")", R"("language":null)"},
        {"quoted flag", R"("status":true)", R"("status":"true")"},
        {"quoted timestamp", "1.7000000005E9", R"("1.7000000005E9")"},
        {"consent as text", R"({"action":"UPDATE_SERVICES","type":"EXPLICIT"})", R"("UPDATE_SERVICES")"},
        {"truncated text", R"("timestamp":1.7000000005E9})", R"("timestamp":1.7)"},
    };
    for (const auto& c : cases) {
        const std::string text = replaced(sampleJson, c.from, c.to);
        for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
            EXPECT_THROW((void)readDataTransferObject(text, mode), JsonReadError) << c.what;
        }
    }
}

TEST(DataTransferObjectRecord, ComparesByValueSoSeparatelyBuiltRecordsAreEqual)
{
    const DataTransferObject first = sampleRecord();
    const DataTransferObject second = sampleRecord();
    EXPECT_EQ(first, second);
    // Equal records must have equal hashes. Nothing is asserted about the hashes of different
    // records, which may coincide.
    EXPECT_EQ(hashOf(first), hashOf(second));
    EXPECT_EQ(toString(first), toString(second));

    DataTransferObject otherType = sampleRecord();
    otherType.consent.type = CONSENT_TYPE::IMPLICIT;
    EXPECT_NE(otherType, first);
    DataTransferObject laterByOneMillisecond = sampleRecord();
    // Neighbouring doubles near 1700000000 are about 0.00000024 apart, so adding 0.001 gives a
    // different value, and the comparison has no tolerance that would hide it.
    laterByOneMillisecond.timestamp += 0.001;
    EXPECT_NE(laterByOneMillisecond, first);
}

// ---- mapDataTransferObject ----

class DataTransferObjectMapping : public ::testing::Test {
protected:
    DataTransferObjectMapping()
    {
        // tcfui is filled before its language is set below; ui already comes with the sample
        // settings. The two languages differ, so a test can tell from the result which variant was
        // read.
        settings.tcfui = samples::tcfUISettings();
        settings.ui->language.selected = "de";
        settings.tcfui->language.selected = "fr";
        services = {samples::service("svc1", "marketing"), samples::service("svc2", "marketing")};
        services[1].consent.status = false;
    }
    settings::ExtendedSettings settings = samples::extendedSettings();
    std::vector<settings::Service> services;
};

TEST_F(DataTransferObjectMapping, CarriesTheDecisionTheServicesInOrderAndTheSettings)
{
    const DataTransferObject record = mapDataTransferObject(settings, services, CONSENT_ACTION::DENY_ALL_SERVICES,
                                                            CONSENT_TYPE::EXPLICIT, 1700000000.5);
    EXPECT_EQ(record.applicationVersion, "SDK-1.0.0");
    EXPECT_EQ(record.consent, (DataTransferObjectConsent{CONSENT_ACTION::DENY_ALL_SERVICES, CONSENT_TYPE::EXPLICIT}));
    // The referrer is empty because no controller id was passed as last argument, and "de" shows
    // that ui is the active variant in the sample settings.
    EXPECT_EQ(record.settings, (DataTransferObjectSettings{"settings-1", "controller-1", "", "de", "7.0.3"}));
    EXPECT_EQ(record.services, (std::vector<DataTransferObjectService>{
                                   {"svc1", "Processor svc1", true, "3.1.svc1", "processor-svc1"},
                                   {"svc2", "Processor svc2", false, "3.1.svc2", "processor-svc2"},
                               }));
    EXPECT_EQ(record.timestamp, 1700000000.5);

    // An empty service list is accepted, the optional last argument becomes the referrer, and the
    // timestamp keeps its microseconds without rounding.
    const DataTransferObject restored = mapDataTransferObject(
        settings, {}, CONSENT_ACTION::SESSION_RESTORED, CONSENT_TYPE::IMPLICIT, 1700000000.123456, "controller-0");
    EXPECT_TRUE(restored.services.empty());
    EXPECT_EQ(restored.settings.referrerControllerId, "controller-0");
    EXPECT_EQ(restored.timestamp, 1700000000.123456);
    EXPECT_NE(toJson(restored).find(R"("services":[])"), std::string::npos);
}

TEST_F(DataTransferObjectMapping, LanguageComesFromTheActiveVariantOnly)
{
    // In the first two rows both variants are present, so the language reveals which one was used.
    // The last two lack the inactive variant, which must not be needed.
    const struct {
        bool tcf;
        bool withUi;
        bool withTcfUi;
        const char* language;
    } cases[] = {
        {false, true, true, "de"},
        {true, true, true, "fr"},
        {false, true, false, "de"},
        {true, false, true, "fr"},
    };
    for (const auto& c : cases) {
        settings::ExtendedSettings variant = settings;
        variant.isTcfEnabled = c.tcf;
        if (!c.withUi) variant.ui.reset();
        if (!c.withTcfUi) variant.tcfui.reset();
        EXPECT_EQ(mapDataTransferObject(variant, services, CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_TYPE::EXPLICIT,
                                        1700000000.0)
                      .settings.language,
                  c.language)
            << "tcf=" << c.tcf << " ui=" << c.withUi << " tcfui=" << c.withTcfUi;
    }
}

TEST_F(DataTransferObjectMapping, MissingActiveUiSettingsAreRefusedNotGuessed)
{
    // ui with its "de" is still present here, so falling back to the other variant would be
    // possible; the mapping has to throw instead.
    settings::ExtendedSettings tcfWithoutTcfUi = settings;
    tcfWithoutTcfUi.isTcfEnabled = true;
    tcfWithoutTcfUi.tcfui.reset();
    settings::ExtendedSettings gdprWithoutUi = settings;
    // isTcfEnabled keeps the sample's value, which is off, so the variant removed here is the
    // active one.
    gdprWithoutUi.ui.reset();
    for (const auto& variant : {tcfWithoutTcfUi, gdprWithoutUi}) {
        EXPECT_THROW((void)mapDataTransferObject(variant, services, CONSENT_ACTION::UPDATE_SERVICES,
                                                 CONSENT_TYPE::EXPLICIT, 1700000000.0),
                     std::invalid_argument);
    }
}

TEST(DecisionTimestamp, IsTheClocksWallTimeInSecondsWithItsMilliseconds)
{
    testing::ManualClock clock;
    const struct {
        std::int64_t wallMs;
        double seconds;
    } cases[] = {
        {1700000000123, 1700000000.123},
        {1700000000000, 1700000000.0},
        {1765000000999, 1765000000.999},
        // A clock set back to before the epoch still gives its time.
        {-1500, -1.5},
    };
    for (const auto& c : cases) {
        clock.setWallMs(c.wallMs);
        // Doubles are compared exactly, so the result has to be the very double that the literal
        // denotes: 1700000000123 ms must give 1700000000.123, not a close neighbour.
        EXPECT_EQ(decisionTimestamp(clock), c.seconds) << c.wallMs;
    }
    // The monotonic time does not count.
    clock.setWallMs(1700000000000);
    // advance moves the wall time along: 1700000000000 ms plus 250 ms is 1700000000.25 s.
    clock.advance(250);
    EXPECT_EQ(decisionTimestamp(clock), 1700000000.25);
}

}  // namespace
}  // namespace vardenix::services::dataFacade
