/*
 * Takes each TCF record type through JSON, text form, hash and equality. The typed tests run the
 * same checks on every record, drawing a filled value and its expected key list from a Sample
 * specialisation. Small helpers parse the written JSON with Boost.JSON, drop or reorder its keys
 * and serialise it again, which gives the reader input the writer would not produce. The plain
 * tests pin exact output and the hash rule, which a round trip alone cannot, and end with access
 * through the common base. No test depends on another having run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "modules/records/Record.h"
#include "services/tcf/interfaces/TCFData.h"

namespace vardenix::services::tcf::interfaces {
namespace {

using modules::records::fromJson;
using modules::records::hashOf;
using modules::records::JsonReadError;
using modules::records::ReadMode;
using modules::records::textHash;
using modules::records::toJson;
using modules::records::toString;
using Keys = std::vector<std::string>;

// ---- One sample of every record, with the key list it must write ----
// The samples use what a round trip could lose: a non-ASCII text, an empty
// text, a negative id, an absent and a present stack id, a repeated list
// element and an empty list.

IdAndName sampleIdAndName()
{
    return IdAndName{-3, "Géolocalisation 🌍"};
}

TCFVendor sampleVendor()
{
    // The values are positional and follow the order of the vendor's key list: consent, features,
    // flexible purposes, id and so on. Neighbouring flags and lists share a type, so two swapped
    // values would still compile. The quotes in the name have to be escaped on writing and
    // restored on reading.
    return TCFVendor{true,
                     {IdAndName{1, "Match"}, IdAndName{1, "Match"}},
                     {},
                     755,
                     false,
                     {sampleIdAndName()},
                     "Vendor \"quoted\"",
                     "https://v.example/privacy?a=1&b=2",
                     {IdAndName{2, "Basic ads"}},
                     {},
                     {IdAndName{1, "Security"}},
                     true,
                     false};
}

// Declared without a body, so a record added to AllRecords without its own sample fails to compile
// instead of going untested.
template <class T>
struct Sample;

template <>
struct Sample<TCFFeature> {
    static TCFFeature make() { return TCFFeature{"Züge", "", 0, "Match"}; }
    static Keys keys() { return {"description", "descriptionLegal", "id", "name"}; }
};
template <>
struct Sample<TCFSpecialPurpose> {
    // The line break in the legal text must be written as an escape, since JSON does not allow a
    // raw one inside a string.
    static TCFSpecialPurpose make() { return TCFSpecialPurpose{"d", "legal\ntext", -1, "Security"}; }
    static Keys keys() { return {"description", "descriptionLegal", "id", "name"}; }
};
template <>
struct Sample<TCFPurpose> {
    // The four flags are consent, isPartOfASelectedStack, legitimateInterestConsent and
    // showLegitimateInterestToggle, in that order; the single false one shows up a mix-up with a
    // neighbour. The absent stack id is still written, as null, so its key belongs in the list
    // below.
    static TCFPurpose make() { return TCFPurpose{"d", "l", 2, "Basic ads", true, false, true, true, std::nullopt}; }
    static Keys keys()
    {
        return {"description",
                "descriptionLegal",
                "id",
                "name",
                "consent",
                "isPartOfASelectedStack",
                "legitimateInterestConsent",
                "showLegitimateInterestToggle",
                "stackId"};
    }
};
template <>
struct Sample<TCFSpecialFeature> {
    // The counterpart of the purpose sample: here the stack id is present, and the two flags
    // differ so that swapping them would be noticed.
    static TCFSpecialFeature make() { return TCFSpecialFeature{"d", "l", 1, "Geolocation", false, true, 42}; }
    static Keys keys()
    {
        return {"description", "descriptionLegal", "id", "name", "consent", "isPartOfASelectedStack", "stackId"};
    }
};
template <>
struct Sample<TCFStack> {
    // The repeated 2 must survive, so the ids have to be kept as a list; a set would give back {2,
    // 7} and fail the comparison.
    static TCFStack make() { return TCFStack{"Stack text", 42, "Stack", {2, 2, 7}, {}}; }
    static Keys keys() { return {"description", "id", "name", "purposeIds", "specialFeatureIds"}; }
};
template <>
struct Sample<IdAndName> {
    static IdAndName make() { return sampleIdAndName(); }
    static Keys keys() { return {"id", "name"}; }
};
template <>
struct Sample<TCFVendor> {
    static TCFVendor make() { return sampleVendor(); }
    static Keys keys()
    {
        // The order is the writing order, not an alphabetical one: the two show... keys come after
        // specialPurposes.
        return {"consent",
                "features",
                "flexiblePurposes",
                "id",
                "legitimateInterestConsent",
                "legitimateInterestPurposes",
                "name",
                "policyUrl",
                "purposes",
                "specialFeatures",
                "specialPurposes",
                "showConsentToggle",
                "showLegitimateInterestConsentToggle"};
    }
};
template <>
struct Sample<TCFData> {
    static TCFData make()
    {
        // Holds one element per list, except for the vendors, where a default-made one follows the
        // filled one. The equality test changes vendors[0], so the filled vendor has to stay
        // first.
        return TCFData{{Sample<TCFFeature>::make()},        {Sample<TCFPurpose>::make()},
                       {Sample<TCFSpecialFeature>::make()}, {Sample<TCFSpecialPurpose>::make()},
                       {Sample<TCFStack>::make()},          {sampleVendor(), TCFVendor{}}};
    }
    static Keys keys() { return {"features", "purposes", "specialFeatures", "specialPurposes", "stacks", "vendors"}; }
};

// Returns the top-level keys in the order they stand in the text. Boost.JSON keeps an object's
// members in insertion order, which is what lets the caller compare order as well as content.
Keys keysOf(const std::string& json)
{
    Keys keys;
    // The parsed value needs a name: looping directly over the object of a temporary would leave
    // the loop reading a destroyed value.
    const boost::json::value document = boost::json::parse(json);
    for (const auto& member : document.as_object()) keys.emplace_back(member.key());
    return keys;
}

// `json` with `key` taken out of its top-level object.
std::string without(const std::string& json, const std::string& key)
{
    auto object = boost::json::parse(json).as_object();
    // Boost.JSON fills the gap with the last member, so the remaining keys may change order. That
    // does not disturb the callers, as reading has to work in any order. A key that is not there
    // leaves the text as it was.
    object.erase(key);
    return boost::json::serialize(object);
}

// `json` with its top-level keys in reverse order.
std::string reversed(const std::string& json)
{
    const auto object = boost::json::parse(json).as_object();
    boost::json::object turned;
    // Walks back from the end, stepping before reading because end() itself holds no member; an
    // empty object skips the loop. Keys a, b, c come out as c, b, a, while nested objects keep
    // their own order.
    for (auto member = object.end(); member != object.begin();) {
        --member;
        turned.emplace(member->key(), member->value());
    }
    return boost::json::serialize(turned);
}

template <class T>
class TCFRecordJsonTest : public ::testing::Test {
};

using AllRecords = ::testing::Types<TCFFeature, TCFSpecialPurpose, TCFPurpose, TCFSpecialFeature, TCFStack, IdAndName,
                                    TCFVendor, TCFData>;
TYPED_TEST_SUITE(TCFRecordJsonTest, AllRecords);

// Key order matters when writing but not when reading: the list must match exactly, yet the
// reversed text has to give the same record in both modes.
TYPED_TEST(TCFRecordJsonTest, WritesEveryKeyInOrderAndReadsBackEqual)
{
    const TypeParam sample = Sample<TypeParam>::make();
    const std::string json = toJson(sample);
    EXPECT_EQ(keysOf(json), Sample<TypeParam>::keys()) << json;
    for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
        EXPECT_EQ(fromJson<TypeParam>(json, mode), sample) << json;
        EXPECT_EQ(fromJson<TypeParam>(reversed(json), mode), sample) << reversed(json);
    }
    // A default-made record (empty texts and lists, false flags) too.
    EXPECT_EQ(fromJson<TypeParam>(toJson(TypeParam{}), ReadMode::Strict), TypeParam{});
    // A list of them, as the consent screen's working copy writes it.
    const std::vector<TypeParam> list{sample, TypeParam{}, sample};
    // Puts a default-made record between two filled ones, so a value carried over from one element
    // to the next would break the comparison.
    EXPECT_EQ(fromJson<std::vector<TypeParam>>(toJson(list), ReadMode::Strict), list);
}

// Lenient reading forgives unknown keys, not missing ones. A purpose, with nine keys, is read 18
// times here, and leaving out stackId fails like the rest although its value may be null.
TYPED_TEST(TCFRecordJsonTest, EveryKeyIsRequired)
{
    const std::string json = toJson(Sample<TypeParam>::make());
    for (const std::string& key : Sample<TypeParam>::keys()) {
        for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
            // A try block in place of EXPECT_THROW, because the message must name the very key
            // that was taken out.
            try {
                (void)fromJson<TypeParam>(without(json, key), mode);
                // Records the failure without ending the test, so the remaining keys are still
                // tried.
                ADD_FAILURE() << "read without " << key;
            } catch (const JsonReadError& error) {
                EXPECT_EQ(std::string(error.what()), "Field '" + key + "' is required, but it was missing");
            }
        }
    }
}

TYPED_TEST(TCFRecordJsonTest, AnUnknownKeyFailsOnlyStrictReading)
{
    const TypeParam sample = Sample<TypeParam>::make();
    auto object = boost::json::parse(toJson(sample)).as_object();
    // The extra value is an array with mixed elements, so the lenient reader has to pass over a
    // whole nested value and not just a single number or text.
    object["extra"] = boost::json::array{1, "two"};
    const std::string json = boost::json::serialize(object);
    EXPECT_THROW((void)fromJson<TypeParam>(json, ReadMode::Strict), JsonReadError);
    EXPECT_EQ(fromJson<TypeParam>(json, ReadMode::Lenient), sample);
}

// Compares the exact text: key order, no spaces, null for an absent stack id and [] for an empty
// list. A key misspelt the same way in writer and reader would pass a round trip but fail here.
TEST(TCFRecordJson, WrittenForms)
{
    EXPECT_EQ(toJson(Sample<TCFPurpose>::make()),
              R"({"description":"d","descriptionLegal":"l","id":2,"name":"Basic ads","consent":true,)"
              R"("isPartOfASelectedStack":false,"legitimateInterestConsent":true,)"
              R"("showLegitimateInterestToggle":true,"stackId":null})");
    EXPECT_EQ(toJson(Sample<TCFSpecialFeature>::make()),
              R"({"description":"d","descriptionLegal":"l","id":1,"name":"Geolocation","consent":false,)"
              R"("isPartOfASelectedStack":true,"stackId":42})");
    EXPECT_EQ(toJson(TCFStack{"", 1, "S", {}, {}}),
              R"({"description":"","id":1,"name":"S","purposeIds":[],"specialFeatureIds":[]})");
    EXPECT_EQ(toJson(TCFData{}),
              R"({"features":[],"purposes":[],"specialFeatures":[],"specialPurposes":[],"stacks":[],"vendors":[]})");
    // A vendor with one feature and one consent purpose: the other four lists
    // are written as empty arrays.
    TCFVendor vendor;
    vendor.id = 8;
    vendor.name = "V";
    vendor.features = {IdAndName{1, "Match"}};
    vendor.purposes = {IdAndName{2, "Ads"}};
    EXPECT_EQ(toJson(vendor), R"({"consent":false,"features":[{"id":1,"name":"Match"}],"flexiblePurposes":[],)"
                              R"("id":8,"legitimateInterestConsent":false,"legitimateInterestPurposes":[],)"
                              R"("name":"V","policyUrl":"","purposes":[{"id":2,"name":"Ads"}],)"
                              R"("specialFeatures":[],"specialPurposes":[],"showConsentToggle":false,)"
                              R"("showLegitimateInterestConsentToggle":false})");
}

TEST(TCFRecordJson, StackIdMustBePresentButMayBeNull)
{
    const std::string present = toJson(Sample<TCFSpecialFeature>::make());
    auto nulled = boost::json::parse(present).as_object();
    // Assigning to a key that exists replaces its value in place, so the text differs from the
    // written one in 42 having become null.
    nulled["stackId"] = nullptr;
    const auto read = fromJson<TCFSpecialFeature>(boost::json::serialize(nulled), ReadMode::Strict);
    EXPECT_FALSE(read.stackId.has_value());
    // Comparing the optional with 42 also fails when it is empty, so this covers both presence and
    // value.
    EXPECT_EQ(fromJson<TCFSpecialFeature>(present, ReadMode::Strict).stackId, 42);
}

// Pins the text form: the record's name, then field=value pairs in the order of the JSON keys.
// Texts stand without quotes, an absent stack id reads null, and records inside a list are written
// out in full.
TEST(TCFRecordText, Forms)
{
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {toString(Sample<TCFPurpose>::make()),
         "TCFPurpose(description=d, descriptionLegal=l, id=2, name=Basic ads, consent=true, "
         "isPartOfASelectedStack=false, legitimateInterestConsent=true, showLegitimateInterestToggle=true, "
         "stackId=null)"},
        {toString(TCFStack{"d", 1, "S", {}, {}}),
         "TCFStack(description=d, id=1, name=S, purposeIds=[], specialFeatureIds=[])"},
        {toString(TCFFeature{"d", "l", 3, "N"}), "TCFFeature(description=d, descriptionLegal=l, id=3, name=N)"},
        {toString(TCFSpecialPurpose{"d", "l", 3, "N"}),
         "TCFSpecialPurpose(description=d, descriptionLegal=l, id=3, name=N)"},
        {toString(TCFData{}),
         "TCFData(features=[], purposes=[], specialFeatures=[], specialPurposes=[], stacks=[], vendors=[])"},
        {toString(TCFVendor{true, {IdAndName{1, "M"}}, {}, 8, false, {}, "V", "u", {}, {}, {}, true, false}),
         "TCFVendor(consent=true, features=[IdAndName(id=1, name=M)], flexiblePurposes=[], id=8, "
         "legitimateInterestConsent=false, legitimateInterestPurposes=[], name=V, policyUrl=u, purposes=[], "
         "specialFeatures=[], specialPurposes=[], showConsentToggle=true, showLegitimateInterestConsentToggle=false)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(TCFRecordHash, FollowsTheFieldRule)
{
    // An IdAndName hashes as 31 * id + the hash of its name.
    EXPECT_EQ(hashOf(IdAndName{7, "Ads"}), 31 * 7 + textHash("Ads"));

    // Every flag false and no stack id: the running hash after the first four
    // fields, multiplied by 31 five times (wrapping at 32 bits).
    const TCFPurpose purpose{"a description", "a legal text", 123456, "a name",    false,
                             false,           false,          false,  std::nullopt};
    // The sum is built in unsigned arithmetic because overflow there wraps, while signed overflow
    // is undefined. Wrapping does happen: the id is multiplied by 31 six more times, and 123456 *
    // 31^6 is far above 2^32.
    std::uint32_t expected = static_cast<std::uint32_t>(textHash("a description"));
    expected = 31u * expected + static_cast<std::uint32_t>(textHash("a legal text"));
    expected = 31u * expected + 123456u;
    expected = 31u * expected + static_cast<std::uint32_t>(textHash("a name"));
    // One step for each remaining field: four false flags and the absent stack id. Each adds 0 but
    // still multiplies, so leaving out a field that is empty would change the hash.
    for (int i = 0; i < 5; ++i) expected *= 31u;
    // The hash is a signed 32-bit number, so the wrapped result is converted before comparing.
    EXPECT_EQ(hashOf(purpose), static_cast<std::int32_t>(expected));
}

TEST(TCFRecordEquality, FieldChangesShowAndRestore)
{
    TCFPurpose purpose = Sample<TCFPurpose>::make();
    const TCFPurpose original = purpose;
    // The flag is flipped and flipped back with the hash taken each time. The hash must follow the
    // current values: one remembered from the changed state would fail the last check.
    purpose.consent = !purpose.consent;
    EXPECT_NE(purpose, original);
    EXPECT_NE(hashOf(purpose), hashOf(original));
    purpose.consent = !purpose.consent;
    EXPECT_EQ(purpose, original);
    EXPECT_EQ(hashOf(purpose), hashOf(original));

    // A vendor's flag inside the data record changes both records.
    TCFData data = Sample<TCFData>::make();
    // The copy must own its vendors. If it shared them with data, the change below would show in
    // both and the records would still compare equal.
    const TCFData before = data;
    data.vendors[0].consent = !data.vendors[0].consent;
    EXPECT_NE(data.vendors[0], before.vendors[0]);
    EXPECT_NE(data, before);
    EXPECT_NE(hashOf(data), hashOf(before));
    data.vendors[0].consent = !data.vendors[0].consent;
    EXPECT_EQ(data, before);
    EXPECT_EQ(hashOf(data), hashOf(before));

    // Round brackets are needed here: the preprocessor does not treat braces as grouping, so the
    // comma in a braced value would split the macro's arguments. Inside a call such as hashOf(...)
    // braces are fine.
    EXPECT_EQ(IdAndName(1, "Ads"), IdAndName(1, "Ads"));
    EXPECT_EQ(hashOf(IdAndName{1, "Ads"}), hashOf(IdAndName{1, "Ads"}));
    // Names are compared with regard to case.
    EXPECT_NE(IdAndName(1, "Ads"), IdAndName(1, "ads"));

    // Each stored field takes part in the equality of the purpose-like items.
    const TCFSpecialFeature feature = Sample<TCFSpecialFeature>::make();
    TCFSpecialFeature withoutStack = feature;
    // An absent stack id differs from a present one, so dropping 42 is enough to make the features
    // unequal.
    withoutStack.stackId.reset();
    EXPECT_NE(withoutStack, feature);
    TCFSpecialFeature renamed = feature;
    renamed.descriptionLegal += "!";
    EXPECT_NE(renamed, feature);
}

// Works on four kinds of item through their common base, first comparing them and then writing to
// them. The base calls have to reach the real type, since equality, text and hash depend on it.
TEST(BasePurposeTest, ReadsAndWritesTheItemThroughTheBase)
{
    TCFFeature feature{"d", "l", 1, "N"};
    TCFSpecialPurpose special{"d", "l", 1, "N"};
    TCFPurpose purpose = Sample<TCFPurpose>::make();
    TCFSpecialFeature specialFeature = Sample<TCFSpecialFeature>::make();

    // Same four values, different kinds: never equal, and the text forms
    // differ only in the record name.
    const BasePurpose& asFeature = feature;
    const BasePurpose& asSpecial = special;
    EXPECT_FALSE(asFeature == asSpecial);
    EXPECT_FALSE(asFeature.equals(asSpecial));
    // A separate copy is equal, so the comparison goes by kind and values, not by address.
    EXPECT_TRUE(asFeature == TCFFeature(feature));
    // Cuts off the record names, 10 and 17 characters long, which leaves "(description=d,
    // descriptionLegal=l, id=1, name=N)" on both sides.
    EXPECT_EQ(asFeature.toString().substr(std::string("TCFFeature").size()),
              asSpecial.toString().substr(std::string("TCFSpecialPurpose").size()));
    EXPECT_EQ(asFeature.hashCode(), hashOf(feature));

    // The pointers do not own anything; they refer to the four locals above, which are checked
    // again after the loop to show that the writes reached them.
    for (BasePurpose* item : std::vector<BasePurpose*>{&feature, &special, &purpose, &specialFeature}) {
        item->setId(-9);
        item->setName("name");
        item->setDescription("description");
        item->setDescriptionLegal("legal");
        EXPECT_EQ(item->getId(), -9);
        EXPECT_EQ(item->getName(), "name");
        EXPECT_EQ(item->getDescription(), "description");
        EXPECT_EQ(item->getDescriptionLegal(), "legal");
    }
    // The extra brackets keep the commas of the braced value inside one macro argument. The
    // expected order is description, legal text, id, name, unlike the order in which the setters
    // were called.
    EXPECT_EQ(feature, (TCFFeature{"description", "legal", -9, "name"}));
    // The item's own fields beside the four are untouched.
    EXPECT_EQ(purpose.consent, Sample<TCFPurpose>::make().consent);
    // The stack id belongs to the special feature and not to the base, so setting the four shared
    // values must leave the sample's 42 in place.
    EXPECT_EQ(specialFeature.stackId, 42);
}

}  // namespace
}  // namespace vardenix::services::tcf::interfaces
