/*
 * Checks how vendor lists and translation files are read from JSON into records. The failure tests
 * build a document from Parts, spoil one or two members and compare the message of the
 * JsonReadError, which pins down the order in which problems are reported. Others check optional
 * values, unknown keys, the order and lookup of map entries, and the cut of long texts. The sample
 * files are read whole and compared with a separate Boost.JSON parse. The last test covers
 * equality, hash and text form of a vendor record.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "modules/helpers/Text.h"
#include "modules/records/JsonReader.h"
#include "modules/records/Record.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"
#include "tests/services/iabtcf/core/gvl/GVLTestSupport.h"

namespace vardenix::services::iabtcf::core::gvltest {
namespace {

using model::gvl::IdMap;
using model::gvl::readDeclarations;
using model::gvl::readVendorList;
using modules::records::JsonReadError;

// A document made of the given top-level members; a member given as "" is
// left out. Each part is valid unless a case breaks it.
struct Parts {
    // Goes straight after the opening brace and brings its own trailing comma, because text() adds
    // none between it and the first part. A replacement must end in a comma too, unless it is
    // meant to break the syntax.
    std::string base = R"("vendorListVersion":5,)";
    std::string purposes = R"("purposes":{"1":{"id":1,"name":"p","description":"d","descriptionLegal":"l"}})";
    std::string specialPurposes = R"("specialPurposes":{})";
    std::string features = R"("features":{})";
    std::string specialFeatures = R"("specialFeatures":{})";
    std::string stacks = R"("stacks":{})";
    std::string vendors =
        R"("vendors":{"4":{"id":4,"name":"v","purposes":[1],"legIntPurposes":[],"flexiblePurposes":[],)"
        R"("specialPurposes":[],"features":[],"specialFeatures":[],"policyUrl":"https://v.example"}})";

    std::string text() const
    {
        std::string out = "{" + base;
        bool first = true;
        // Vendors first in the file: the order of the parts, not of the
        // file, decides which failure is reported.
        for (const std::string* part : {&vendors, &stacks, &specialFeatures, &features, &specialPurposes, &purposes}) {
            // An emptied part must leave no stray comma behind, or the document would fail as
            // malformed instead of as missing a member. With stacks emptied, vendors is followed
            // by one comma and then specialFeatures.
            if (part->empty()) continue;
            if (!first) out += ",";
            out += *part;
            first = false;
        }
        return out + "}";
    }
};

// Turns the result into text, so success and failure can be compared alike. Another kind of
// exception is not caught here and fails the test that called it.
std::string readError(const std::string& document)
{
    try {
        readVendorList(document);
    } catch (const JsonReadError& error) {
        return error.what();
    }
    return "(read without error)";
}

TEST(VendorListReaderTest, TheFirstFailingPartNamesTheError)
{
    struct Case {
        const char* name;
        Parts parts;
        std::string expected;
    };
    // Every case starts from fresh valid parts, so a change made for one cannot leak into the
    // next.
    auto broken = [](auto change) {
        Parts parts;
        change(parts);
        return parts;
    };
    // Where a case spoils two members, the expected text names the one that must be reported
    // first. The cases rely on that order, so moving a check in the reader can change which
    // message appears.
    const std::vector<Case> cases = {
        {"not JSON beats everything", broken([](Parts& p) {
             // The second comma breaks the syntax, and stacks is missing as well; the syntax error
             // must win.
             p.base = R"("vendorListVersion":5,,)";
             p.stacks = "";
         }),
         "Malformed JSON"},
        {"a version beyond 32 bits fails the base part before missing stacks", broken([](Parts& p) {
             // 3000000000 is above 2147483647, the largest signed 32-bit value, and must be
             // refused rather than wrapped to a negative version.
             p.base = R"("vendorListVersion":3000000000,)";
             p.stacks = "";
         }),
         "Field 'vendorListVersion' expected a whole number within 32 bits, but found 3000000000"},
        {"a fraction is no version", broken([](Parts& p) { p.base = R"("tcfPolicyVersion":2.5,)"; }),
         "Field 'tcfPolicyVersion' expected a whole number within 32 bits, but found a number"},
        {"a text lastUpdated is required to be a text", broken([](Parts& p) { p.base = R"("lastUpdated":7,)"; }),
         "Field 'lastUpdated' expected a string"},
        {"null purposes fail before missing stacks", broken([](Parts& p) {
             // A null member counts as present with the wrong type, so the message differs from
             // the one for a missing member.
             p.purposes = R"("purposes":null)";
             p.stacks = "";
         }),
         "Field 'purposes' expected an object, but found null"},
        {"a broken special purpose beats missing features", broken([](Parts& p) {
             p.specialPurposes =
                 R"("specialPurposes":{"1":{"id":1,"name":5,"description":"d","descriptionLegal":"l"}})";
             p.features = "";
         }),
         "Field 'name' expected a string, but found a number"},
        {"missing stacks beat a broken vendor", broken([](Parts& p) {
             // The vendors part stands first in the text and its only vendor lacks nearly every
             // field, yet the missing stacks must be named.
             p.stacks = "";
             p.vendors = R"("vendors":{"4":{"id":4}})";
         }),
         "Field 'stacks' is required, but it was missing"},
        {"no vendors", broken([](Parts& p) { p.vendors = ""; }), "Field 'vendors' is required, but it was missing"},
        {"a vendor without flexiblePurposes", broken([](Parts& p) {
             p.vendors = R"("vendors":{"4":{"id":4,"name":"v","purposes":[],"legIntPurposes":[],)"
                         R"("specialPurposes":[],"features":[],"specialFeatures":[],"policyUrl":"u"}})";
         }),
         "Field 'flexiblePurposes' is required"},
        {"policyUrl is named before name", broken([](Parts& p) {
             // Both name and policyUrl are absent here, so the message shows which of the two is
             // checked first.
             p.vendors = R"("vendors":{"4":{"id":4,"purposes":[],"legIntPurposes":[],"flexiblePurposes":[],)"
                         R"("specialPurposes":[],"features":[],"specialFeatures":[]}})";
         }),
         "Field 'policyUrl' is required"},
        {"an overflow without its limit", broken([](Parts& p) {
             // An overflow that is present must carry its limit; leaving it out or giving null is
             // accepted, as OptionalValuesReadAsNone shows.
             p.vendors = R"("vendors":{"4":{"id":4,"name":"v","purposes":[],"legIntPurposes":[],"flexiblePurposes":[],)"
                         R"("specialPurposes":[],"features":[],"specialFeatures":[],"policyUrl":"u","overflow":{}}})";
         }),
         "Field 'httpGetLimit' is required"},
        {"an id list holding a text", broken([](Parts& p) {
             // A wrong element is reported under the name of the list that holds it. Here that is
             // the purposes list of a stack, not the top-level purposes map.
             p.stacks = R"("stacks":{"1":{"id":1,"name":"s","description":"d","purposes":["1"],"specialFeatures":[]}})";
         }),
         "Field 'purposes' expected a whole number within 32 bits, but found a string"},
        {"nesting beyond the cap, even under a key nobody reads",
         broken([](Parts& p) { p.base = "\"extra\":" + std::string(40, '[') + std::string(40, ']') + ","; }),
         "Malformed JSON"},
    };
    // The search is for a part of the message, so text around the expected words may change
    // freely. The second read runs only when the check fails, to print what was reported.
    for (const Case& c : cases) {
        EXPECT_NE(readError(c.parts.text()).find(c.expected), std::string::npos)
            << c.name << ": " << readError(c.parts.text());
    }
    EXPECT_NE(readError("[]").find("expected an object"), std::string::npos);
    EXPECT_NE(readError("").find("Malformed JSON"), std::string::npos);
    // The unchanged parts must read without error; otherwise the failures above could come from
    // the template and not from the change each case makes.
    EXPECT_EQ(readError(Parts{}.text()), "(read without error)");
}

TEST(VendorListReaderTest, OptionalValuesReadAsNone)
{
    Parts parts;
    // Replaces the whole base, so the policy version is null and the other three base values are
    // absent. Both forms must read as none.
    parts.base = R"("tcfPolicyVersion":null,)";
    parts.vendors =
        R"("vendors":{"1":{"id":1,"name":"a","purposes":[],"legIntPurposes":[],"flexiblePurposes":[],)"
        R"("specialPurposes":[],"features":[],"specialFeatures":[],"policyUrl":"u"},)"
        R"("2":{"id":2,"name":"b","purposes":[],"legIntPurposes":[],"flexiblePurposes":[],"specialPurposes":[],)"
        R"("features":[],"specialFeatures":[],"policyUrl":"u","deletedDate":null,"overflow":{"httpGetLimit":32}},)"
        R"("3":{"id":3,"name":"c","purposes":[],"legIntPurposes":[],"flexiblePurposes":[],"specialPurposes":[],)"
        R"("features":[],"specialFeatures":[],"policyUrl":"u","deletedDate":"2020-01-01","overflow":null}})";
    const auto list = readVendorList(parts.text());
    EXPECT_FALSE(list->lastUpdated());
    EXPECT_FALSE(list->tcfPolicyVersion());
    EXPECT_FALSE(list->vendorListVersion());
    EXPECT_FALSE(list->gvlSpecificationVersion());

    // Vendor 1 leaves both optional fields out, vendor 2 has a null deletedDate with an overflow,
    // and vendor 3 the reverse. Each field is thus seen absent, null and set.
    const auto& vendors = *list->vendors();
    EXPECT_FALSE(vendors.find(1)->deletedDate);
    EXPECT_FALSE(vendors.find(1)->overflow);
    EXPECT_FALSE(vendors.find(2)->deletedDate);
    EXPECT_EQ(vendors.find(2)->overflow, model::gvl::Overflow{32});
    EXPECT_EQ(vendors.find(3)->deletedDate, "2020-01-01");
    EXPECT_FALSE(vendors.find(3)->overflow);
}

TEST(VendorListReaderTest, KeysNobodyDeclaresAreSkippedAtEveryDepth)
{
    // Unknown keys sit at the top level and inside a purpose, a stack and a vendor. The value 1e30
    // fits no 32-bit field, so the read succeeds only if skipped values are not range-checked.
    const std::string document =
        R"({"extra":{"deep":[1,{"x":null}]},"vendorListVersion":9,"purposes":{"1":{"id":1,"name":"p",)"
        R"("description":"d","descriptionLegal":"l","illustrations":["i"]}},"specialPurposes":{},"features":{},)"
        R"("specialFeatures":{},"stacks":{"1":{"id":1,"name":"s","description":"d","purposes":[],)"
        R"("specialFeatures":[],"note":1}},"vendors":{"4":{"id":4,"name":"v","purposes":[1],"legIntPurposes":[],)"
        R"("flexiblePurposes":[],"specialPurposes":[],"features":[],"specialFeatures":[],"policyUrl":"u",)"
        R"("usesCookies":true,"cookieMaxAgeSeconds":1e30}},"dataCategories":{}})";
    const auto list = readVendorList(document);
    EXPECT_EQ(list->vendorListVersion(), 9);
    EXPECT_EQ(list->purposes()->find(1)->name, "p");
    EXPECT_EQ(list->stacks()->find(1)->name, "s");
    EXPECT_EQ(list->vendors()->find(4)->purposes, std::vector<std::int32_t>{1});
}

TEST(VendorListReaderTest, MapsKeepTheFileOrderAndTheirOwnKeys)
{
    Parts parts;
    // Five members give four entries, because "1" occurs twice and is kept once, in third place.
    parts.purposes = R"("purposes":{"2":{"id":2,"name":"two","description":"d","descriptionLegal":"l"},)"
                     R"("7":{"id":8,"name":"seven holds eight","description":"d","descriptionLegal":"l"},)"
                     R"("1":{"id":1,"name":"first one","description":"d","descriptionLegal":"l"},)"
                     R"("012":{"id":12,"name":"padded","description":"d","descriptionLegal":"l"},)"
                     R"("1":{"id":1,"name":"last one","description":"d","descriptionLegal":"l"}})";
    const auto list = readVendorList(parts.text());
    const auto& purposes = *list->purposes();

    EXPECT_EQ(keysOf(purposes), (std::vector<std::string>{"2", "7", "1", "012"}));
    // The key, not the id inside, finds an entry.
    EXPECT_EQ(purposes.find(7)->id, 8);
    // The entry under "7" says its id is 8, but that number is not indexed, so looking up 8 finds
    // nothing.
    EXPECT_EQ(purposes.find(8), nullptr);
    // A repeated key keeps its first place and its last value.
    EXPECT_EQ(purposes.find(1)->name, "last one");
    // Only the canonical decimal text is an id.
    EXPECT_EQ(purposes.find(12), nullptr);
    // Lookup by text compares the key as written: "012" is found, while "12" is not treated as the
    // same key.
    EXPECT_EQ(purposes.find("012")->name, "padded");
    EXPECT_EQ(purposes.find(std::string_view("12")), nullptr);
}

TEST(VendorListReaderTest, ReadsTheRealListInFileOrder)
{
    const std::string text = readDataFile("tcf2/en.json");
    const auto list = readVendorList(text);
    EXPECT_EQ(list->vendorListVersion(), 224);
    EXPECT_EQ(list->gvlSpecificationVersion(), 2);
    EXPECT_EQ(list->tcfPolicyVersion(), 2);
    EXPECT_EQ(list->lastUpdated(), "2023-11-16T16:05:29Z");
    EXPECT_EQ(list->purposes()->find(1)->name, "Store and/or access information on a device");
    EXPECT_EQ(list->stacks()->find(1)->name, "Precise geolocation data, and identification through device scanning");

    const model::gvl::Vendor* emerse = list->vendors()->find(8);
    // The pointer is null when the key is absent, so the test stops here instead of reading
    // through it.
    ASSERT_NE(emerse, nullptr);
    EXPECT_EQ(emerse->name, "Emerse Sverige AB");
    EXPECT_EQ(emerse->purposes, (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(emerse->legIntPurposes, (std::vector<std::int32_t>{2, 7, 8, 9}));
    EXPECT_EQ(emerse->flexiblePurposes, (std::vector<std::int32_t>{2, 9}));
    EXPECT_EQ(emerse->specialPurposes, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(emerse->policyUrl, "https://www.emerse.com/privacy-policy/");
    EXPECT_TRUE(list->vendors()->find(7)->deletedDate);
    EXPECT_TRUE(list->vendors()->find(6)->overflow);

    // Every map in the order of the file, compared with an independent parse.
    const boost::json::object file = boost::json::parse(text).as_object();
    // Boost.JSON objects iterate in insertion order, so these keys follow the file and can be
    // compared position by position with keysOf.
    const auto fileKeys = [&](const char* member) {
        std::vector<std::string> keys;
        for (const auto& entry : file.at(member).as_object()) keys.emplace_back(entry.key());
        return keys;
    };
    EXPECT_EQ(keysOf(*list->vendors()), fileKeys("vendors"));
    EXPECT_EQ(keysOf(*list->stacks()), fileKeys("stacks"));
    EXPECT_EQ(keysOf(*list->purposes()), fileKeys("purposes"));
}

TEST(VendorListReaderTest, TranslationFilesReadWholeAsDeclarations)
{
    const auto german = readDeclarations(readDataFile("tcf2/de.json"));
    EXPECT_EQ(german->purposes()->find(1)->name, "Informationen auf einem Gerät speichern und/oder abrufen");
    ASSERT_TRUE(german->stacks());

    const std::string maps = R"("purposes":{},"specialPurposes":{},"features":{},"specialFeatures":{})";
    // A null stacks is accepted by readDeclarations and reads as none, whereas leaving the member
    // out is an error, as the first failure below shows. The version is there as a member a
    // translation need not have.
    const auto nullStacks = readDeclarations("{" + maps + R"(,"stacks":null,"vendorListVersion":3})");
    EXPECT_FALSE(nullStacks->stacks());
    EXPECT_TRUE(nullStacks->purposes());

    struct Case {
        std::string document;
        std::string expected;
    };
    // The second document lacks three members, yet the bad id inside features is named, as it
    // comes first in the text. In readVendorList the fixed order of the parts decides instead.
    const std::vector<Case> failures = {
        {"{" + maps + "}", "Field 'stacks' is required, but it was missing"},
        // Members are read in file order before a missing one is named.
        {R"({"features":{"1":{"id":"1"}},"purposes":{}})", "Field 'id' expected a whole number within 32 bits"},
        {R"({"purposes":[],"specialPurposes":{}})", "Field 'purposes' expected an object, but found an array"},
    };
    for (const Case& c : failures) {
        try {
            readDeclarations(c.document);
            // Without this line a document that is wrongly accepted would pass unnoticed, since
            // the check on the message runs only in the handler.
            ADD_FAILURE() << c.document << " was read";
        } catch (const JsonReadError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

// A hostile text of the list or of a translation is cut when it is read, on
// a character boundary; texts within the limit stay whole.
TEST(VendorListReaderTest, LongTextsAreCutOnACharacterBoundary)
{
    const std::size_t limit = modules::helpers::kMaxTextBytes;
    struct Case {
        const char* name;
        std::string text;
        std::size_t keptBytes;
    };
    // The leading "a" puts the character boundaries at odd offsets, so an even limit falls inside
    // a character. With a limit of 10, "a" and four characters fill 9 bytes and the fifth would
    // end at 11, so 9 are kept. The 6001 bytes must exceed the limit for this case to test a cut.
    const std::vector<Case> cases = {
        {"within the limit", std::string(limit, 'a'), limit},
        {"2 MB of ASCII", std::string(2 * 1024 * 1024, 'a'), limit},
        // "é" is two bytes: the cut falls inside the last one and steps back.
        {"two-byte characters across the limit",
         "a" +
             [] {
                 std::string text;
                 for (int i = 0; i < 3000; ++i) text += "\u00e9";
                 return text;
             }(),
         limit - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serializing adds the quotes and any escapes, so the text can be pasted into the
        // documents as a JSON string.
        const std::string quoted = boost::json::serialize(boost::json::value(c.text));
        Parts parts;
        parts.purposes =
            R"("purposes":{"1":{"id":1,"name":)" + quoted + R"(,"description":"d","descriptionLegal":"l"}})";
        parts.vendors = R"("vendors":{"4":{"id":4,"name":)" + quoted +
                        R"(,"purposes":[1],"legIntPurposes":[],"flexiblePurposes":[],)"
                        R"("specialPurposes":[],"features":[],"specialFeatures":[],"policyUrl":"https://v.example"}})";
        const auto list = readVendorList(parts.text());
        const std::string& purposeName = list->purposes()->find(1)->name;
        EXPECT_EQ(purposeName.size(), c.keptBytes);
        EXPECT_EQ(list->vendors()->find(4)->name.size(), c.keptBytes);
        // The kept text must be an exact prefix, which rules out an added ellipsis or a
        // replacement character at the cut.
        EXPECT_TRUE(std::string_view(c.text).starts_with(purposeName)) << "cut, not changed";

        // Translations are read through another entry point, so the same limit is checked there
        // too.
        const auto texts = readDeclarations(R"({"purposes":{"1":{"id":1,"name":)" + quoted +
                                            R"(,"description":"d","descriptionLegal":"l"}},"specialPurposes":{},)"
                                            R"("features":{},"specialFeatures":{},"stacks":{}})");
        EXPECT_EQ(texts->purposes()->find(1)->name.size(), c.keptBytes);
    }
}

TEST(VendorListRecordsTest, VendorsCompareHashAndPrintByTheirFields)
{
    const auto list = readVendorList(smallVendorList());
    // Both vendors are copies, so clearing a list in one changes neither the other nor the list
    // they came from.
    model::gvl::Vendor first = *list->vendors()->find(1);
    model::gvl::Vendor same = first;
    EXPECT_EQ(first, same);
    // Equal records must hash alike. Nothing is asserted about the hashes of unequal ones, because
    // a collision would be legal.
    EXPECT_EQ(modules::records::hashOf(first), modules::records::hashOf(same));
    same.flexiblePurposes.clear();
    EXPECT_NE(first, same);
    // Pins the printed field order, purposes first and id and name last, and shows that an empty
    // optional prints as null. Reordering the fields of the record would break both checks.
    EXPECT_TRUE(modules::records::toString(first).starts_with("Vendor(purposes=[1], legIntPurposes=[2]"));
    EXPECT_NE(modules::records::toString(first).find("deletedDate=null, overflow=null, id=1, name=Vendor 1)"),
              std::string::npos);
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core::gvltest
