/*
 * Exercises the consent buffer, an ordered list of decisions keyed by timestamp, through adding,
 * writing as JSON and reading back. A decision normally sits under its own timestamp; if a
 * different one holds that key, it moves to the next free double, so none is overwritten. Reading
 * does not fail on damaged text: it skips what it cannot use and reports it on the console without
 * quoting the content. Writing is stricter and throws for numbers that JSON cannot express.
 * Several tests write and read back, which ties the two directions together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "modules/records/Record.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::deviceStorage {
namespace {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using dataFacade::DataTransferObject;
using modules::records::JsonWriteError;

// The status of svc1 follows the action: true for ACCEPT_ALL_SERVICES, false for the others.
// Records with equal arguments compare equal, which the duplicate checks rely on.
DataTransferObject record(double timestamp, CONSENT_ACTION action = CONSENT_ACTION::ACCEPT_ALL_SERVICES,
                          const std::string& controllerId = "controller-1")
{
    return DataTransferObject{
        "SDK-1.0.0",
        {action, CONSENT_TYPE::EXPLICIT},
        {"settings-1", controllerId, "", "de", "7.0.3"},
        {{"svc1", "Processor svc1", action == CONSENT_ACTION::ACCEPT_ALL_SERVICES, "3.1", "processor-svc1"}},
        timestamp,
    };
}

// Returns the keys in buffer order without sorting, so a test can check the order too.
std::vector<double> keysOf(const ConsentBuffer& buffer)
{
    std::vector<double> keys;
    for (const auto& [key, entry] : buffer) keys.push_back(key);
    return keys;
}

// The member names of a stored buffer, in the order of the text.
std::vector<std::string> memberNames(const std::string& stored)
{
    std::vector<std::string> names;
    const boost::json::value document = boost::json::parse(stored);
    // Boost.JSON keeps object members in insertion order, so this loop sees them as they stand in
    // the text.
    for (const auto& member : document.as_object()) names.emplace_back(member.key());
    return names;
}

TEST(ConsentBufferForm, KeysUseTheDoubleTextAndReadBackToTheSameDoublesInOrder)
{
    // 1.0E7 already has an exponent while 1234567.5 is written plainly. The last row is the double
    // right above 1700000000.5; it needs 17 digits, and with fewer it would read back as its
    // neighbour and two decisions would share a key.
    const struct {
        double key;
        const char* text;
    } cases[] = {
        {1700000000.5, "1.7000000005E9"},
        {1700000000.0, "1.7E9"},
        {1700000001.25, "1.70000000125E9"},
        {1700000000.123, "1.700000000123E9"},
        {1.0E7, "1.0E7"},
        {1234567.5, "1234567.5"},
        {0.5, "0.5"},
        {std::nextafter(1700000000.5, 2.0E9), "1.7000000005000002E9"},
    };
    ConsentBuffer buffer;
    std::vector<std::string> texts;
    for (const auto& c : cases) {
        buffer.emplace_back(c.key, BufferedConsent{record(c.key), std::nullopt});
        texts.emplace_back(c.text);
    }
    const std::string stored = writeConsentBuffer(buffer);
    // The keys in the table are not ascending, so this also shows that writing keeps the buffer's
    // order and does not sort.
    EXPECT_EQ(memberNames(stored), texts);
    EXPECT_EQ(readConsentBuffer(stored), buffer);
}

TEST(ConsentBufferForm, EntriesAreThePlainRecordJsonPlusAConsentStringOnlyWhenPresent)
{
    // The three entries cover no consent string, one with quotes to escape, and an empty one.
    // Absent and empty are different: the empty string is written as a member and reads back as
    // present.
    const ConsentBuffer buffer = {
        {1700000000.5, BufferedConsent{record(1700000000.5), std::nullopt}},
        {1700000001.25, BufferedConsent{record(1700000001.25, CONSENT_ACTION::TCF_STRING_CHANGE), "CPX\"1\""}},
        {1700000002.0, BufferedConsent{record(1700000002.0), ""}},
    };
    std::string withString = dataFacade::toJson(buffer[1].second.record);
    // Inserts before the closing brace, which makes consentString the last member, after the
    // timestamp.
    withString.insert(withString.size() - 1, R"(,"consentString":"CPX\"1\"")");
    std::string withEmptyString = dataFacade::toJson(buffer[2].second.record);
    withEmptyString.insert(withEmptyString.size() - 1, R"(,"consentString":"")");

    const std::string stored = writeConsentBuffer(buffer);
    EXPECT_EQ(stored, "{\"1.7000000005E9\":" + dataFacade::toJson(buffer[0].second.record) +
                          ",\"1.70000000125E9\":" + withString + ",\"1.700000002E9\":" + withEmptyString + "}");
    EXPECT_EQ(readConsentBuffer(stored), buffer);
    EXPECT_EQ(writeConsentBuffer({}), "{}");
}

TEST(ConsentBufferForm, ReadsEitherNotationAndSkipsUndeclaredKeys)
{
    const std::string plain = dataFacade::toJson(record(1700000000.5));
    std::string extended = dataFacade::toJson(record(1700000001.25));
    // Position 1 is just behind the opening brace, so the undeclared key comes first and holds a
    // nested value that has to be skipped as a whole.
    extended.insert(1, R"("addedLater":{"x":[1]},)");
    const std::string stored = "{\"1700000000.5\":" + plain + ",\"1.70000000125e9\":" + extended +
                               ",\"17E8\":" + dataFacade::toJson(record(1.7E9)) + "}";
    testing::CapturedConsole console;
    const ConsentBuffer read = readConsentBuffer(stored);
    // "17E8" is 1.7E9, the smallest key here, yet it stays last: reading keeps the order of the
    // text.
    EXPECT_EQ(keysOf(read), (std::vector<double>{1700000000.5, 1700000001.25, 1.7E9}));
    EXPECT_EQ(read[1].second.record, record(1700000001.25));
    EXPECT_TRUE(console.lines().empty());
}

TEST(ConsentBufferRead, BlankOrUnreadableTextGivesAnEmptyBufferNeverAFailure)
{
    // Blank text and an empty object count as an empty buffer and are not reported. The others
    // give one console line each, including valid JSON that is not an object, such as null, and an
    // object followed by more text.
    const struct {
        const char* stored;
        bool reported;
    } cases[] = {
        {"", false},  {" \n\t", false}, {"{}", false},    {" { } ", false}, {"not json", true},
        {"[]", true}, {"null", true},   {"\"{}\"", true}, {"{", true},      {"{} {}", true},
    };
    for (const auto& c : cases) {
        testing::CapturedConsole console;
        EXPECT_TRUE(readConsentBuffer(c.stored).empty()) << c.stored;
        EXPECT_EQ(console.lines().size(), c.reported ? 1u : 0u) << c.stored;
    }
}

TEST(ConsentBufferRead, ADamagedEntryIsSkippedAndTheOthersAreKeptInOrder)
{
    const std::string first = "\"1.7E9\":" + dataFacade::toJson(record(1.7E9));
    const std::string last = "\"1.700000002E9\":" + dataFacade::toJson(record(1700000002.0));
    const std::string good = dataFacade::toJson(record(1700000001.0, CONSENT_ACTION::DENY_ALL_SERVICES));
    // Edits a copy, so `good` can be used again in the next row. A pattern that is not found makes
    // replace throw, so a row cannot silently test undamaged text.
    const auto without = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        return text.replace(text.find(from), from.size(), to);
    };
    // The first six rows damage the key, the others the value. "NaN" and "inf" are refused because
    // a key must be finite, and 1e400 lies beyond the largest double, about 1.8e308.
    const struct {
        const char* what;
        std::string middle;
    } cases[] = {
        {"key is no number", "\"controller-1\":" + good},
        {"key with trailing text", "\"1.700000001E9s\":" + good},
        {"key NaN", "\"NaN\":" + good},
        {"key Infinity", "\"inf\":" + good},
        {"key out of range", "\"1e400\":" + good},
        {"empty key", "\"\":" + good},
        {"record without referrer", "\"1.700000001E9\":" + without(R"("referrerControllerId":"",)", "")},
        {"wire value as action", "\"1.700000001E9\":" + without("\"DENY_ALL_SERVICES\"", "\"onDenyAllServices\"")},
        {"consent string not a text", "\"1.700000001E9\":" + without("}],", R"(}],"consentString":5,)")},
        {"value not an object", "\"1.700000001E9\":[\"controller-1\"]"},
    };
    for (const auto& c : cases) {
        testing::CapturedConsole console;
        const ConsentBuffer read = readConsentBuffer("{" + first + "," + c.middle + "," + last + "}");
        EXPECT_EQ(read, (ConsentBuffer{{1.7E9, {record(1.7E9), std::nullopt}},
                                       {1700000002.0, {record(1700000002.0), std::nullopt}}}))
            << c.what;
        const auto lines = console.lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        // The report may say that an entry was skipped, but not whose it was, what was decided or
        // when.
        for (const char* secret : {"controller-1", "settings-1", "svc1", "Deny", "1.7"}) {
            EXPECT_EQ(lines[0].find(secret), std::string::npos) << c.what << ": " << lines[0];
        }
    }
}

TEST(ConsentBufferAdd, KeepsEveryDistinctDecisionAndNoExactDuplicate)
{
    const double at = 1700000000.5;
    // The next representable double, roughly a quarter of a microsecond later at this size.
    const double next = std::nextafter(at, std::numeric_limits<double>::infinity());
    const double nextButOne = std::nextafter(next, std::numeric_limits<double>::infinity());

    ConsentBuffer buffer;
    addToConsentBuffer(buffer, record(at), std::nullopt);
    EXPECT_EQ(buffer, (ConsentBuffer{{at, {record(at), std::nullopt}}}));

    addToConsentBuffer(buffer, record(at), std::nullopt);
    EXPECT_EQ(buffer.size(), 1u) << "an equal record under the same key changes nothing";

    // The key `at` is taken by a different record, so the denial moves to `next`. The following
    // call differs only in its consent string, finds both keys taken and lands on `nextButOne`.
    // The two repeats after that are recognised under their moved keys and add nothing.
    addToConsentBuffer(buffer, record(at, CONSENT_ACTION::DENY_ALL_SERVICES), std::nullopt);
    addToConsentBuffer(buffer, record(at), "CPX");
    addToConsentBuffer(buffer, record(at, CONSENT_ACTION::DENY_ALL_SERVICES), std::nullopt);
    addToConsentBuffer(buffer, record(at), "CPX");
    addToConsentBuffer(buffer, record(1700000001.0), std::nullopt);
    const ConsentBuffer expected = {
        {at, {record(at), std::nullopt}},
        {next, {record(at, CONSENT_ACTION::DENY_ALL_SERVICES), std::nullopt}},
        {nextButOne, {record(at), "CPX"}},
        {1700000001.0, {record(1700000001.0), std::nullopt}},
    };
    EXPECT_EQ(buffer, expected);

    // The distinct keys survive the stored form, so no decision is lost on the way.
    EXPECT_EQ(readConsentBuffer(writeConsentBuffer(buffer)), expected);

    // Once the first record was sent and removed, a failed resend of the one
    // moved above its key does not buffer it a second time under the freed key.
    buffer.erase(buffer.begin());
    // The key `at` is free again, so a search that stopped at the first free key would add the
    // denial twice. It has to be found at `next` first.
    addToConsentBuffer(buffer, record(at, CONSENT_ACTION::DENY_ALL_SERVICES), std::nullopt);
    EXPECT_EQ(buffer, ConsentBuffer(expected.begin() + 1, expected.end()));
}

TEST(ConsentBufferRead, NamesThatDenoteOneNumberKeepDifferentDecisionsApart)
{
    // All three names mean 1700000000. The second holds a different decision and moves up by one
    // double; the third equals the first and is dropped, which leaves two entries.
    const std::string stored = "{\"1.7E9\":" + dataFacade::toJson(record(1.7E9)) + ",\"1700000000\":" +
                               dataFacade::toJson(record(1.7E9, CONSENT_ACTION::DENY_ALL_SERVICES)) +
                               ",\"1700000000.0\":" + dataFacade::toJson(record(1.7E9)) + "}";
    const ConsentBuffer read = readConsentBuffer(stored);
    EXPECT_EQ(read,
              (ConsentBuffer{
                  {1.7E9, {record(1.7E9), std::nullopt}},
                  {std::nextafter(1.7E9, 2.0E9), {record(1.7E9, CONSENT_ACTION::DENY_ALL_SERVICES), std::nullopt}},
              }));
}

TEST(ConsentBufferForm, RefusesNonFiniteNumbersInsteadOfWritingUnreadableText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)writeConsentBuffer({{nan, {record(1.7E9), std::nullopt}}}), JsonWriteError);
    EXPECT_THROW((void)writeConsentBuffer({{infinity, {record(1.7E9), std::nullopt}}}), JsonWriteError);
    // The key is finite here; the infinite timestamp inside the record is enough to refuse the
    // whole buffer.
    EXPECT_THROW((void)writeConsentBuffer({{1.7E9, {record(infinity), std::nullopt}}}), JsonWriteError);

    // Adding never loops, whatever the timestamp.
    ConsentBuffer buffer;
    // There is no double above infinity, and NaN does not even equal itself, so stepping to the
    // next key gets nowhere. Each call must still return, and the three different records are all
    // kept.
    addToConsentBuffer(buffer, record(infinity), std::nullopt);
    addToConsentBuffer(buffer, record(infinity, CONSENT_ACTION::DENY_ALL_SERVICES), std::nullopt);
    addToConsentBuffer(buffer, record(nan), std::nullopt);
    EXPECT_EQ(buffer.size(), 3u);
}

}  // namespace
}  // namespace vardenix::services::deviceStorage
