/*
 * Pins how a consent entry is stored, read back, compared and hashed, and how its two enumerations
 * map to the backend's wire values. The record tests share one value and one JSON text that
 * describe the same entry: the writer must turn the value into that exact text, and the reader
 * must accept reordered keys and other number forms of it. The failing reads are made by replacing
 * one piece of the text at a time. The enumeration tests keep two spellings apart: entry names
 * belong to the stored JSON, wire values to the lookups.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/records/Record.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/ConsentHistory.h"
#include "tests/services/settings/SettingsModelJsonChecks.h"

namespace vardenix::services::dataFacade {
namespace {

using modules::records::fromJson;
using modules::records::hashOf;
using modules::records::JsonReadError;
using modules::records::ReadMode;
using modules::records::toJson;
using modules::records::toString;

// Must stay an exact substring of storedEntry, spacing and key order included, because the cases
// that null or remove the versions search for it there.
const std::string storedVersions = R"({"application":"SDK-1.0.0","service":"1.2","settings":"3"})";
// Holds the keys in the order the writer emits them, since the first test compares whole strings.
// The timestamp is 1700000000.5 with the point moved nine places: 1.7000000005E9.
const std::string storedEntry =
    R"({"action":"ACCEPT_ALL_SERVICES","status":true,"type":"IMPLICIT","language":"en","timestamp":1.7000000005E9,)"
    R"("versions":{"application":"SDK-1.0.0","service":"1.2","settings":"3"}})";

// The value that storedEntry describes. A change to one of them needs the same change in the
// other, and new hash numbers in TextFormsAndHashes.
ConsentHistory entry()
{
    return ConsentHistory{CONSENT_ACTION::ACCEPT_ALL_SERVICES, true, CONSENT_TYPE::IMPLICIT, "en", 1700000000.5,
                          Versions{"SDK-1.0.0", "1.2", "3"}};
}

// Returns the message of the read error, or an empty string when the read succeeds, so a test can
// expect failure by asking for non-empty text. It reads in Lenient mode, which shows that even
// this mode refuses the bad values. An exception of another type passes through and fails the
// test.
std::string readFailure(const std::string& text)
{
    try {
        (void)readConsentHistoryJson(text, ReadMode::Lenient);
        return "";
    } catch (const JsonReadError& error) {
        return error.what();
    }
}

// Swaps the first occurrence only, in a copy of the text. Callers keep the JSON quotes in the
// search text so that, for example, "1.2" hits the service version as a whole value.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    // A search text that is not found would leave the entry valid and the test pointless, so it
    // counts as a failure. The check does not stop the function, and replace would throw at npos,
    // hence the guard on the next line.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ConsentHistoryRecords, WritesEntryNamesAndTheDoubleFormOfTheTimestamp)
{
    EXPECT_EQ(writeConsentHistoryJson(entry()), storedEntry);
    // The none entries are written by name too, not as the empty string that is their wire value.
    EXPECT_EQ(toJson(Consent{CONSENT_ACTION::NONE_ACTION, false, CONSENT_TYPE::NONE_TYPE}),
              R"({"action":"NONE_ACTION","status":false,"type":"NONE_TYPE"})");
}

// With nine actions, three types and five timestamps this writes 135 entries and reads each in
// both modes.
TEST(ConsentHistoryRecords, EveryEntryOfBothEnumerationsAndFractionalTimestampsReadBackEqual)
{
    for (const CONSENT_ACTION action : values<CONSENT_ACTION>()) {
        for (const CONSENT_TYPE type : values<CONSENT_TYPE>()) {
            // A value such as 1700000000.123 has no exact binary form, so reading back an equal
            // entry needs text with enough digits to restore the same double.
            for (const double timestamp : {1700000000.123, 1700000000.0, 0.001, 1.0E-4, 1234567.5}) {
                // The status follows the type so that both true and false are written, and the
                // empty service version shows that an empty string is a value, not a missing key.
                const ConsentHistory written{action,    type == CONSENT_TYPE::EXPLICIT, type, "de",
                                             timestamp, Versions{"a", "", "c"}};
                for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
                    EXPECT_EQ(readConsentHistoryJson(writeConsentHistoryJson(written), mode), written)
                        << toString(written);
                }
            }
            const Consent consent{action, true, type};
            EXPECT_EQ(fromJson<Consent>(toJson(consent), ReadMode::Strict), consent);
        }
    }
}

TEST(ConsentHistoryRecords, KeyOrderAndIntegerTimestampsDoNotMatter)
{
    EXPECT_EQ(readConsentHistoryJson(testing::model::keysReversed(storedEntry), ReadMode::Strict), entry());

    ConsentHistory whole = entry();
    whole.timestamp = 1700000000.0;
    // Four spellings of one number, with and without exponent, sign and fraction; each must read
    // as the double 1700000000.0 even in Strict mode.
    for (const char* form : {"1700000000", "1.7E9", "1.7e+9", "1700000000.000"}) {
        EXPECT_EQ(readConsentHistoryJson(replaced(storedEntry, "1.7000000005E9", form), ReadMode::Strict), whole)
            << form;
    }
}

TEST(ConsentHistoryRecords, EveryKeyIsRequiredAndNamedWhenMissing)
{
    // Each case pairs a record with the full list of its keys. A field added to one of these
    // records has to be added to its list as well, or the comparison with the written keys fails.
    const std::vector<testing::model::JsonCase> cases = {
        testing::model::jsonCase("ConsentHistory", entry(),
                                 {"action", "status", "type", "language", "timestamp", "versions"}),
        testing::model::jsonCase("Versions", entry().versions, {"application", "service", "settings"}),
        testing::model::jsonCase("Consent", Consent{CONSENT_ACTION::UPDATE_SERVICES, true, CONSENT_TYPE::EXPLICIT},
                                 {"action", "status", "type"}),
    };
    for (const auto& test : cases) {
        EXPECT_EQ(testing::model::writtenKeys(test.written), test.keys) << test.record;
        testing::model::expectMissingKeysNamed(test);
    }
}

TEST(ConsentHistoryRecords, StoredValuesThatAreNoEntryNamesOrNullFailTheRead)
{
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // Each text differs from storedEntry in one place, so the message can only come from that
    // change. Wire values are refused because the stored form uses entry names, matched with their
    // case. For a nested field the message gives the bare key, 'service', without the path through
    // 'versions'.
    const std::vector<Case> cases = {
        {"wire value for the action", replaced(storedEntry, "\"ACCEPT_ALL_SERVICES\"", "\"onAcceptAllServices\""),
         "Field 'action' holds \"onAcceptAllServices\", which names no entry of its enumeration"},
        {"wire value for the type", replaced(storedEntry, "\"IMPLICIT\"", "\"implicit\""),
         "Field 'type' holds \"implicit\", which names no entry of its enumeration"},
        {"entry name in lower case", replaced(storedEntry, "\"ACCEPT_ALL_SERVICES\"", "\"accept_all_services\""),
         "Field 'action' holds \"accept_all_services\", which names no entry of its enumeration"},
        {"empty action", replaced(storedEntry, "\"ACCEPT_ALL_SERVICES\"", "\"\""),
         "Field 'action' holds \"\", which names no entry of its enumeration"},
        {"null language", replaced(storedEntry, "\"en\"", "null"), "Field 'language' must not be null"},
        {"null versions", replaced(storedEntry, storedVersions, "null"), "Field 'versions' must not be null"},
        {"null version text", replaced(storedEntry, "\"1.2\"", "null"), "Field 'service' must not be null"},
        {"no versions", replaced(storedEntry, R"(,"versions":)" + storedVersions, ""),
         "Field 'versions' is required, but it was missing"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(readFailure(test.text), test.message) << test.what;
    }
    // A number in quotes is not converted. Only the failure itself is required here; the wording
    // of the message is left open.
    for (const char* badTimestamp : {R"("1700000000")", "true", "null", "[]"}) {
        EXPECT_NE(readFailure(replaced(storedEntry, "1.7000000005E9", badTimestamp)), "") << badTimestamp;
    }
}

// The hash multiplies the sum so far by 31 and adds the next field. For entry() that gives 0, 1,
// 32, 4233, 33248659 and 2333739181, which wraps around as a signed 32-bit number to -1961228115.
// Reordering fields or enumeration entries therefore changes these numbers.
TEST(ConsentHistoryRecords, TextFormsAndHashes)
{
    EXPECT_EQ(toString(entry()),
              "ConsentHistory(action=ACCEPT_ALL_SERVICES, status=true, type=IMPLICIT, language=en, "
              "timestamp=1.7000000005E9, versions=Versions(application=SDK-1.0.0, service=1.2, settings=3))");
    EXPECT_EQ(toString(Consent{CONSENT_ACTION::TCF_STRING_CHANGE, false, CONSENT_TYPE::EXPLICIT}),
              "Consent(action=TCF_STRING_CHANGE, status=false, type=EXPLICIT)");
    // Ordinals 7, 0, 0: 7 * 31 * 31.
    EXPECT_EQ(hashOf(Consent{CONSENT_ACTION::TCF_STRING_CHANGE, false, CONSENT_TYPE::EXPLICIT}), 6727);
    // Text hashes of "SDK-1.0.0", "1.2" and "3" folded by 31.
    EXPECT_EQ(hashOf(entry().versions), 1303030752);
    // Ordinal 0, true, ordinal 1, "en" (3241), the timestamp's bits folded
    // to 32 (33117436), then the versions' hash.
    EXPECT_EQ(hashOf(entry()), -1961228115);
}

TEST(ConsentHistoryRecords, ChangingTheDecisionFieldsChangesEqualityAndHash)
{
    struct Case {
        const char* what;
        void (*change)(ConsentHistory&);
    };
    // The millisecond case works because doubles near 1.7e9 lie far closer together than 0.001, so
    // the addition yields a different value.
    for (const Case& test : std::vector<Case>{
             {"status", [](ConsentHistory& e) { e.status = false; }},
             {"action", [](ConsentHistory& e) { e.action = CONSENT_ACTION::DENY_ALL_SERVICES; }},
             {"type", [](ConsentHistory& e) { e.type = CONSENT_TYPE::EXPLICIT; }},
             {"timestamp by a millisecond", [](ConsentHistory& e) { e.timestamp += 0.001; }},
         }) {
        ConsentHistory changed = entry();
        test.change(changed);
        EXPECT_NE(changed, entry()) << test.what;
        EXPECT_NE(hashOf(changed), hashOf(entry())) << test.what;
    }
}

// One decision on one service is its time, action and status; an entry
// rebuilt from the backend may differ in the rest and still be the same one.
TEST(ConsentHistoryRecords, SameDecisionLooksAtTimeActionAndStatusOnly)
{
    struct Case {
        const char* name;
        void (*change)(ConsentHistory&);
        bool same;
    };
    const std::vector<Case> cases = {
        {"identical", [](ConsentHistory&) {}, true},
        {"another type", [](ConsentHistory& e) { e.type = CONSENT_TYPE::EXPLICIT; }, true},
        {"another language", [](ConsentHistory& e) { e.language = "de"; }, true},
        {"other versions",
         [](ConsentHistory& e) {
             e.versions = Versions{"SDK-2", "9", "9"};
         },
         true},
        {"a millisecond later", [](ConsentHistory& e) { e.timestamp += 0.001; }, false},
        {"another action", [](ConsentHistory& e) { e.action = CONSENT_ACTION::DENY_ALL_SERVICES; }, false},
        {"another status", [](ConsentHistory& e) { e.status = false; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsentHistory other = entry();
        c.change(other);
        // Asked in both directions, since the answer must not depend on which entry comes first.
        EXPECT_EQ(sameDecision(entry(), other), c.same);
        EXPECT_EQ(sameDecision(other, entry()), c.same);
    }
}

TEST(ConsentHistoryEnums, WireValuesAndOrder)
{
    // Listed in declaration order, so the index of a row is also the expected ordinal. The hashes
    // build on these ordinals: TCF_STRING_CHANGE at 7 gives the 6727 above.
    const std::vector<std::pair<CONSENT_ACTION, std::string_view>> actions = {
        {CONSENT_ACTION::ACCEPT_ALL_SERVICES, "onAcceptAllServices"},
        {CONSENT_ACTION::DENY_ALL_SERVICES, "onDenyAllServices"},
        {CONSENT_ACTION::ESSENTIAL_CHANGE, "onEssentialChange"},
        {CONSENT_ACTION::INITIAL_PAGE_LOAD, "onInitialPageLoad"},
        {CONSENT_ACTION::NON_EU_REGION, "onNonEURegion"},
        {CONSENT_ACTION::SESSION_RESTORED, "onSessionRestored"},
        {CONSENT_ACTION::UPDATE_SERVICES, "onUpdateServices"},
        {CONSENT_ACTION::TCF_STRING_CHANGE, "onTcfStringChange"},
        {CONSENT_ACTION::NONE_ACTION, ""},
    };
    const auto declared = values<CONSENT_ACTION>();
    // Stops the test on a mismatch, because the loop indexes both lists with the same i. A new
    // action without a row here fails at this point.
    ASSERT_EQ(declared.size(), actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(declared[i], actions[i].first) << i;
        EXPECT_EQ(wireValue(actions[i].first), actions[i].second) << i;
        EXPECT_EQ(modules::records::enumOrdinal(actions[i].first), static_cast<std::int32_t>(i));
    }

    const auto types = values<CONSENT_TYPE>();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], CONSENT_TYPE::EXPLICIT);
    EXPECT_EQ(types[1], CONSENT_TYPE::IMPLICIT);
    EXPECT_EQ(types[2], CONSENT_TYPE::NONE_TYPE);
    EXPECT_EQ(wireValue(CONSENT_TYPE::EXPLICIT), "explicit");
    EXPECT_EQ(wireValue(CONSENT_TYPE::IMPLICIT), "implicit");
    EXPECT_EQ(wireValue(CONSENT_TYPE::NONE_TYPE), "");
}

TEST(ConsentHistoryEnums, SortedValuesPutNoneActionBeforeNonEuRegion)
{
    // VALUES sorts by entry name, while values keeps the declaration order. NONE_ACTION and
    // NON_EU_REGION first differ in their fourth character, and 'E' comes before '_' in ASCII, so
    // NONE_ACTION moves ahead although it is declared last.
    const auto sorted = VALUES<CONSENT_ACTION>();
    const std::vector<CONSENT_ACTION> expected = {
        CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_ACTION::DENY_ALL_SERVICES, CONSENT_ACTION::ESSENTIAL_CHANGE,
        CONSENT_ACTION::INITIAL_PAGE_LOAD,   CONSENT_ACTION::NONE_ACTION,       CONSENT_ACTION::NON_EU_REGION,
        CONSENT_ACTION::SESSION_RESTORED,    CONSENT_ACTION::TCF_STRING_CHANGE, CONSENT_ACTION::UPDATE_SERVICES};
    EXPECT_EQ(std::vector<CONSENT_ACTION>(sorted.begin(), sorted.end()), expected);
    // The three types are already declared in alphabetical order, so both functions must give the
    // same sequence.
    const auto sortedTypes = VALUES<CONSENT_TYPE>();
    const auto declaredTypes = values<CONSENT_TYPE>();
    EXPECT_EQ(sortedTypes, declaredTypes);
}

TEST(ConsentHistoryEnums, FromMatchesWholeWireValuesOnlyAndFallsBackToNone)
{
    // A different case, a trailing space, a mere prefix or the entry name itself all end in
    // NONE_ACTION.
    const std::vector<std::pair<std::string, CONSENT_ACTION>> actions = {
        {"onTcfStringChange", CONSENT_ACTION::TCF_STRING_CHANGE},
        {"onAcceptAllServices", CONSENT_ACTION::ACCEPT_ALL_SERVICES},
        {"onNonEURegion", CONSENT_ACTION::NON_EU_REGION},
        {"ontcfstringchange", CONSENT_ACTION::NONE_ACTION},
        {"TCF_STRING_CHANGE", CONSENT_ACTION::NONE_ACTION},
        {"onTcfStringChange ", CONSENT_ACTION::NONE_ACTION},
        {"onTcfString", CONSENT_ACTION::NONE_ACTION},
        {"", CONSENT_ACTION::NONE_ACTION},
    };
    for (const auto& [text, expected] : actions) {
        EXPECT_EQ(from<CONSENT_ACTION>(text), expected) << '"' << text << '"';
    }
    const std::vector<std::pair<std::string, CONSENT_TYPE>> types = {
        {"implicit", CONSENT_TYPE::IMPLICIT},  {"explicit", CONSENT_TYPE::EXPLICIT},
        {"IMPLICIT", CONSENT_TYPE::NONE_TYPE}, {"Explicit", CONSENT_TYPE::NONE_TYPE},
        {"", CONSENT_TYPE::NONE_TYPE},         {"NONE_TYPE", CONSENT_TYPE::NONE_TYPE},
    };
    for (const auto& [text, expected] : types) {
        EXPECT_EQ(from<CONSENT_TYPE>(text), expected) << '"' << text << '"';
    }
    // Includes NONE_ACTION, whose empty wire value leads back to itself.
    for (const CONSENT_ACTION action : values<CONSENT_ACTION>()) {
        EXPECT_EQ(from<CONSENT_ACTION>(wireValue(action)), action);
    }
    // Unlike from, fromWire reports an unknown text as nullopt, so a caller can tell it from a
    // real none entry.
    EXPECT_EQ(fromWire<CONSENT_ACTION>("onUpdateServices"), CONSENT_ACTION::UPDATE_SERVICES);
    EXPECT_EQ(fromWire<CONSENT_ACTION>("unknown"), std::nullopt);
}

}  // namespace
}  // namespace vardenix::services::dataFacade
