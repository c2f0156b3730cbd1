/*
 * These checks pin the exact text that toString gives for records of the SDK and of the samples.
 * Each table row pairs a finished string with the expected one, and a single loop compares them.
 * Two Item rows mark the ends of the range: one has nothing set, the other has every field filled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "sdk/PublicRecords.h"
#include "sdk/VardenixView.h"
#include "tests/modules/records/RecordTestRecords.h"

namespace vardenix::modules::records {
namespace {

using namespace samples;

TEST(RecordText, TextFormsMatchExactly)
{
    Item full;
    // The bytes C3 A9 are one UTF-8 character. They, the comma and the quotes come out unescaped,
    // so the text is for reading and cannot be parsed back reliably.
    full.name = "Caf\xC3\xA9, \"open\"";
    full.enabled = true;
    full.count = -7;
    full.big = 1700000000123;
    // Comes out as 1.7000000005E9, with a capital E and no plus sign, while a zero ratio gives
    // 0.0.
    full.ratio = 1.7000000005e9;
    full.colour = Colour::GREEN;
    // Set but empty prints as "note=", while an absent note prints as "note=null".
    full.note = "";
    full.tags = {"a", "b"};
    full.tag = Tag{"t"};
    full.children = {Tag{"x"}, Tag{"y"}};

    struct Case {
        const char* label;
        std::string actual;
        std::string expected;
    };
    // The Description row needs renamed keys because default and short are C++ keywords and cannot
    // be member names.
    const std::vector<Case> cases = {
        {"UserDecision", toString(sdk::UserDecision{"x", true}), "UserDecision(serviceId=x, status=true)"},
        {"UserOptions all null", toString(sdk::UserOptions{}),
         "UserOptions(controllerId=null, defaultLanguage=null, version=null, debugMode=null, predefinedUI=null)"},
        {"UserOptions set", toString(sdk::UserOptions{"c1", "de", "1.2.3", false, true}),
         "UserOptions(controllerId=c1, defaultLanguage=de, version=1.2.3, debugMode=false, predefinedUI=true)"},
        {"VXError", toString(sdk::VXError{"boom"}), "VXError(message=boom)"},
        {"InitialUIValues by entry names",
         toString(sdk::InitialUIValues{sdk::INITIAL_VIEW::FIRST_LAYER, sdk::UI_VARIANT::TCF}),
         "InitialUIValues(initialLayer=FIRST_LAYER, variant=TCF)"},
        {"UserAgentInfo", toString(sdk::UserAgentInfo{"Linux", "6.1", "1.7.1", ""}),
         "UserAgentInfo(platform=Linux, osVersion=6.1, sdkVersion=1.7.1, appID=)"},
        {"CustomAssets with a platform font", toString(sdk::CustomAssets{QFont("Inter", 14), std::nullopt}),
         "CustomAssets(customFontRegular=Font(family=Inter, pointSize=14.0, bold=false), customFontBold=null)"},
        {"defaults, null and empty lists", toString(Item{}),
         "Item(name=, enabled=false, count=0, big=0, ratio=0.0, colour=RED, note=null, tags=[], tag=null, "
         "children=[])"},
        {"every kind of field", toString(full),
         "Item(name=Caf\xC3\xA9, \"open\", enabled=true, count=-7, big=1700000000123, ratio=1.7000000005E9, "
         "colour=GREEN, note=, tags=[a, b], tag=Tag(name=t), children=[Tag(name=x), Tag(name=y)])"},
        {"renamed keys show the key", toString(Description{std::nullopt, "long text", "short text"}),
         "Description(additionalInfo=null, default=long text, short=short text)"},
        {"list of records", toString(std::vector<Tag>{Tag{"a"}, Tag{"b"}}), "[Tag(name=a), Tag(name=b)]"},
    };
    for (const auto& c : cases) {
        // The label tells which row failed, since the loop reports them all from this one line.
        EXPECT_EQ(c.actual, c.expected) << c.label;
    }
}

}  // namespace
}  // namespace vardenix::modules::records
