/*
 * Pins the fixed values that settings documents depend on: names and ordinals of the enumerations,
 * their numeric codes and text keys, three string constants, and the exact bytes that the JSON
 * writer produces. Expected values are spelled out as literals, so a renamed, reordered or recoded
 * entry fails here. The enumeration checks walk allEntries through namesInOrder, and the version
 * checks run LegacyVersionSerializer in both directions, with valid texts first and refused ones
 * after.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/Constants.h"
#include "services/settings/LegacyBaseService.h"
#include "services/settings/LegacyVersionSerializer.h"
#include "services/settings/ServiceHashArrayObject.h"
#include "services/settings/SettingsEnums.h"

namespace vardenix::services::settings {
namespace {

using modules::records::enumName;
using modules::records::enumOrdinal;
using modules::records::JsonReadError;
using modules::records::toJson;

// The names of every entry, in declaration order, checked against ordinals.
template <class E>
std::vector<std::string> namesInOrder()
{
    // Ordinals are checked while the names are collected. The counter starts at 0 and grows by one
    // per entry, so a gap or an entry listed out of order is reported with its name. The result of
    // enumName is dereferenced unchecked, so every entry that allEntries yields must have a name.
    std::vector<std::string> names;
    std::int32_t expectedOrdinal = 0;
    for (const E entry : allEntries<E>()) {
        EXPECT_EQ(enumOrdinal(entry), expectedOrdinal) << *enumName(entry);
        ++expectedOrdinal;
        names.emplace_back(*enumName(entry));
    }
    return names;
}

using Names = std::vector<std::string>;

TEST(SettingsWireEnums, EntriesAndOrdinalsFollowDeclarationOrder)
{
    // The expected list stands in parentheses because the preprocessor would otherwise split it at
    // its commas into extra macro arguments.
    EXPECT_EQ(namesInOrder<THEME>(), (Names{"DARK", "LIGHT"}));
    EXPECT_EQ(namesInOrder<CONSENT_STATUS>(), (Names{"FALSE", "TRUE"}));
    EXPECT_EQ(namesInOrder<DATA_EXCHANGE_TYPE>(), (Names{"DATA_LAYER", "WINDOW_EVENT"}));
    EXPECT_EQ(namesInOrder<VERSION>(), (Names{"MAJOR", "MINOR", "PATCH"}));
    EXPECT_EQ(namesInOrder<TCF_SCOPE>(), (Names{"GLOBAL", "SERVICE"}));
    EXPECT_EQ(namesInOrder<LEGACY_BACKGROUND_OVERLAY_TARGET>(), (Names{"FIRST_LAYER", "SECOND_LAYER"}));
    EXPECT_EQ(namesInOrder<LEGACY_DATA_EXCHANGE_TYPE>(), (Names{"DATA_LAYER", "WINDOW_EVENT", "UNKNOWN"}));
    EXPECT_EQ(namesInOrder<LEGACY_STRING_TO_LIST_PROPERTIES>(),
              (Names{"DATA_COLLECTED_LIST", "DATA_PURPOSES_LIST", "DATA_RECIPIENTS_LIST", "TECHNOLOGY_USED"}));
    EXPECT_EQ(namesInOrder<LEGACY_VERSION>(), (Names{"MAJOR", "MINOR", "PATCH"}));
}

TEST(SettingsWireEnums, WireEnumerationsCarryTheirCodesAndKeys)
{
    // ordinal, i, and the wire value the record machinery would use
    struct Code {
        std::int32_t ordinal;
        std::int32_t i;
        std::int32_t wire;
        bool operator==(const Code&) const = default;
    };
    // Ordinal and wire value are separate numbers and can't replace each other: SECOND_LAYER has
    // ordinal 1 but wire value 3, and UNKNOWN has ordinal 2 but wire value -1.
    const auto code = [](auto entry) { return Code{*enumOrdinal(entry), i(entry), wireValue(entry)}; };
    EXPECT_EQ(code(LEGACY_BACKGROUND_OVERLAY_TARGET::FIRST_LAYER), (Code{0, 1, 1}));
    EXPECT_EQ(code(LEGACY_BACKGROUND_OVERLAY_TARGET::SECOND_LAYER), (Code{1, 3, 3}));
    EXPECT_EQ(code(LEGACY_DATA_EXCHANGE_TYPE::DATA_LAYER), (Code{0, 1, 1}));
    EXPECT_EQ(code(LEGACY_DATA_EXCHANGE_TYPE::WINDOW_EVENT), (Code{1, 4, 4}));
    EXPECT_EQ(code(LEGACY_DATA_EXCHANGE_TYPE::UNKNOWN), (Code{2, -1, -1}));

    // The last two rows ask wireValue for entries already listed above, so both ways of getting
    // the text must agree.
    const std::vector<std::pair<std::string_view, std::string_view>> texts = {
        {s(LEGACY_STRING_TO_LIST_PROPERTIES::DATA_COLLECTED_LIST), "dataCollectedList"},
        {s(LEGACY_STRING_TO_LIST_PROPERTIES::DATA_PURPOSES_LIST), "dataPurposesList"},
        {s(LEGACY_STRING_TO_LIST_PROPERTIES::DATA_RECIPIENTS_LIST), "dataRecipientsList"},
        {s(LEGACY_STRING_TO_LIST_PROPERTIES::TECHNOLOGY_USED), "technologyUsed"},
        {s(LEGACY_VERSION::MAJOR), "major"},
        {s(LEGACY_VERSION::MINOR), "minor"},
        {s(LEGACY_VERSION::PATCH), "patch"},
        {wireValue(LEGACY_VERSION::PATCH), "patch"},
        {wireValue(LEGACY_STRING_TO_LIST_PROPERTIES::TECHNOLOGY_USED), "technologyUsed"},
    };
    for (const auto& [actual, expected] : texts) {
        EXPECT_EQ(actual, expected);
    }
}

TEST(SettingsWireEnums, Constants)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two character pointers would compare
    // addresses.
    EXPECT_STREQ(Constants::CATEGORY_NONE, "none");
    EXPECT_STREQ(Constants::FIRST_LAYER_SERVICE_ID, "HJI5SmLm7");
    EXPECT_STREQ(Constants::VARDENIX_URL, "https://vardenix.com");
}

TEST(SettingsWireLegacyVersion, ReadsAnyLetterCaseAndWritesTheEntryName)
{
    // In the last row the blanks are outside the quotes, where JSON allows whitespace, so they
    // aren't part of the text that is matched.
    const std::vector<std::pair<std::string, LEGACY_VERSION>> reads = {
        {R"("minor")", LEGACY_VERSION::MINOR}, {R"("Minor")", LEGACY_VERSION::MINOR},
        {R"("MINOR")", LEGACY_VERSION::MINOR}, {R"("major")", LEGACY_VERSION::MAJOR},
        {R"("pAtCh")", LEGACY_VERSION::PATCH}, {R"( "patch" )", LEGACY_VERSION::PATCH},
    };
    for (const auto& [json, expected] : reads) {
        EXPECT_EQ(LegacyVersionSerializer::deserialize(std::string_view(json)), expected) << json;
    }

    // Writing uses the entry name and not the lower-case key: PATCH is written as "PATCH" although
    // its wire value is "patch". The loop below still reads each result back, because reading
    // ignores letter case.
    EXPECT_EQ(LegacyVersionSerializer::serialize(LEGACY_VERSION::PATCH), R"("PATCH")");
    for (const LEGACY_VERSION entry : allEntries<LEGACY_VERSION>()) {
        const std::string written = LegacyVersionSerializer::serialize(entry);
        EXPECT_EQ(written, "\"" + std::string(*enumName(entry)) + "\"");
        EXPECT_EQ(LegacyVersionSerializer::deserialize(std::string_view(written)), entry);
    }
    EXPECT_EQ(LegacyVersionSerializer::DESCRIPTOR_NAME, "LegacyVersion");
}

TEST(SettingsWireLegacyVersion, RefusesWhatNamesNoEntry)
{
    struct Case {
        std::string json;
        std::string message;  // empty: any JsonReadError
    };
    // The message quotes the text after upper-casing, so "lateSt" is reported as LATEST. The two
    // bytes C3 A4 stay as they are, where a full Unicode conversion would give C3 84. For " major"
    // the message has two blanks in a row, one of its own and one from the text.
    const std::vector<Case> cases = {
        {R"("minorx")", "Invalid enum value name: MINORX"},
        {R"("")", "Invalid enum value name: "},
        {R"("lateSt")", "Invalid enum value name: LATEST"},
        // Only ASCII letters change case.
        {"\"m\xC3\xA4jor\"", "Invalid enum value name: M\xC3\xA4JOR"},
        // Blanks are not trimmed.
        {R"(" major")", "Invalid enum value name:  MAJOR"},
        {"1", ""},
        {"null", ""},
        {"minor", ""},
        {R"("minor" 1)", ""},
    };
    for (const auto& c : cases) {
        try {
            LegacyVersionSerializer::deserialize(std::string_view(c.json));
            // Reached only if the read returned normally, so accepting a bad text counts as a
            // failure. An exception of another type isn't caught here and fails the test too.
            ADD_FAILURE() << "read " << c.json;
        } catch (const JsonReadError& error) {
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(error.what()), c.message) << c.json;
            }
        }
    }
}

// The writer of the settings package is the record machinery's: hashes and
// consent ids depend on its bytes.
TEST(SettingsWireJson, WritesCompactlyWithTheFixedEscapes)
{
    const ServiceHashArrayObject entry{"q\"b\\s\tn\nr\rf\fb\b", "\x01\x1F\x7F", "caf\xC3\xA9/\xF0\x9F\x98\x80"};
    EXPECT_EQ(toJson(entry),
              "{\"id\":\"q\\\"b\\\\s\\tn\\nr\\rf\\fb\\b\",\"language\":\"\\u0001\\u001f\x7F\","
              "\"version\":\"caf\xC3\xA9/\xF0\x9F\x98\x80\"}");
    // Default values are written like any other.
    EXPECT_EQ(toJson(LegacyBaseService{}), R"({"description":"","templateId":"","version":""})");
    // A description without a value is written as null, which keeps it distinct from the empty
    // text of the default record above.
    EXPECT_EQ(toJson(LegacyBaseService{std::nullopt, "", ""}), R"({"description":null,"templateId":"","version":""})");
    EXPECT_EQ(toJson(std::vector<ServiceHashArrayObject>{}), "[]");
}

}  // namespace
}  // namespace vardenix::services::settings
