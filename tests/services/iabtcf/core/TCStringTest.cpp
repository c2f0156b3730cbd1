// Encoding with the pre-encoder, round trips, segment choice, and what
// malformed input does to the decoder.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "services/iabtcf/core/TCString.h"
#include "tests/services/iabtcf/core/TCCoreFixtures.h"

namespace vardenix::services::iabtcf::core {
namespace {

using encoder::EncodingOptions;
using encoder::EncodingOptionsVersion;
using model::Segment;
using model::StringOrNumber;
using testing::Bits;
using testing::CoreEnv;
using testing::zeros;

// Cuts at every dot and keeps empty pieces, so n dots give n + 1 pieces: "a..b" becomes "a", ""
// and "b", and empty text gives one empty piece. Callers check the count before they index into a
// piece.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t dot; (dot = text.find('.', start)) != std::string::npos; start = dot + 1)
        pieces.push_back(text.substr(start, dot - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// Each model is encoded with default options, decoded into a new model, and the two are compared.
// Encoding also adjusts the model it is given, so a value dropped on the way would be missing on
// both sides and go unnoticed. A case meant to prove that a value survives has to use vendors and
// purposes the list declares.
TEST(TCStringTest, RoundTripsModelsFieldByField)
{
    struct Case {
        const char* name;
        std::function<void(TCModel&)> fill;
    };
    const std::vector<Case> cases = {
        {"fresh", [](TCModel&) {}},
        {"choices",
         [](TCModel& m) {
             // 4095 is the largest value that 12 bits hold, and 63 below is the largest for the
             // 6-bit screen field, so a field written one bit too narrow would show up here.
             m.setCmpId(StringOrNumber::Int(4095));
             m.setCmpVersion(StringOrNumber::Int(12));
             m.setConsentScreen(StringOrNumber::Int(63));
             // 24 is the last position of the 24-bit purpose field and 12 the last of the special
             // feature field; together with id 1 they catch an encoder or decoder that is off by
             // one.
             m.purposeConsents.set({1, 2, 24});
             m.purposeLegitimateInterests.set({2, 7});
             m.specialFeatureOptins.set({12});
             // Widely spaced ids: as a bit field this set needs 1000 bits, as three single entries
             // 12 + 3 * 17 = 63.
             m.vendorConsents.set({2, 300, 1000});
             m.vendorLegitimateInterests.set({300});
             m.setPublisherCountryCode("fr");
             m.setPurposeOneTreatment(true);
         }},
        {"restrictions of several purposes",
         [](TCModel& m) {
             // Two restrictions that differ in purpose, type and vendor, so a decoder that mixes
             // up groups or attaches a vendor to the wrong one fails the comparison.
             m.publisherRestrictions.add(2, model::PurposeRestriction(1, model::RestrictionType::NOT_ALLOWED));
             m.publisherRestrictions.add(300, model::PurposeRestriction(2, model::RestrictionType::REQUIRE_LI));
         }},
        {"service-specific with custom purposes",
         [](TCModel& m) {
             // A service-specific model gets a publisher segment in place of the disclosed
             // vendors. The publisher sets are filled only in this case; in the others they stay
             // empty and compare equal although no segment carries them.
             m.setIsServiceSpecific(true);
             m.publisherConsents.set({1, 24});
             m.publisherLegitimateInterests.set({3});
             // The ids are 2 and 5, with consent given to 5. A custom field as wide as the number
             // of entries, 2 bits, would lose id 5, so the round trip needs a width of at least 5.
             m.customPurposes = {{"2", "Two"}, {"5", "Five"}};
             m.publisherCustomConsents.set({5});
             m.publisherCustomLegitimateInterests.set({2});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreEnv env;
        // Each entry is a vendor id, its consent purposes, its legitimate interest purposes and
        // the flexible ones. Vendors 2 and 300 declare purpose 2 on both bases; vendor 1000
        // declares consent only, so the cases leave it out of the legitimate interest set.
        TCModel model = env.model(env.gvl({{2, {1, 2}, {2}, {2}}, {300, {1, 2}, {2}, {2}}, {1000, {1}, {}}}));
        // The clock has to be set before updated() is called, since the expected lastUpdated below
        // is derived from this time.
        env.clock->setWallMs(1'700'000'000'123);
        // The string stores tenths of a second and drops the rest: 1600000000199 ms becomes
        // 16000000001 and is read back as 1600000000100, not rounded up to 200. The trailing 123
        // of the clock becomes 100 in the same way.
        model.created = model::Date(std::chrono::milliseconds(1'600'000'000'199));
        model.updated();
        // A fresh model's cmpId 0 is written but refused when read back.
        model.setCmpId(StringOrNumber::Int(10));
        c.fill(model);
        const std::string text = TCString::encode(model);
        const TCModel back = TCString::decode(text, *env.context);
        EXPECT_EQ(back.created, model::Date(std::chrono::milliseconds(1'600'000'000'100)));
        EXPECT_EQ(back.lastUpdated, model::Date(std::chrono::milliseconds(1'700'000'000'100)));
        EXPECT_EQ(back.getCmpId(), model.getCmpId());
        EXPECT_EQ(back.getCmpVersion(), model.getCmpVersion());
        EXPECT_EQ(back.getConsentScreen(), model.getConsentScreen());
        EXPECT_EQ(back.getConsentLanguage(), "EN");
        // No setter in this test supplies either version; they come from the list, which gvl()
        // builds with 7 and 4 when no versions are passed.
        EXPECT_EQ(back.getVendorListVersion(), StringOrNumber::Int(7));
        EXPECT_EQ(back.getPolicyVersion(), StringOrNumber::Int(4));
        EXPECT_EQ(back.getPublisherCountryCode(), model.getPublisherCountryCode());
        EXPECT_EQ(back.getPurposeOneTreatment(), model.getPurposeOneTreatment());
        EXPECT_EQ(back.getIsServiceSpecific(), model.getIsServiceSpecific());
        EXPECT_EQ(back.purposeConsents.ids(), model.purposeConsents.ids());
        EXPECT_EQ(back.purposeLegitimateInterests.ids(), model.purposeLegitimateInterests.ids());
        EXPECT_EQ(back.specialFeatureOptins.ids(), model.specialFeatureOptins.ids());
        EXPECT_EQ(back.vendorConsents.ids(), model.vendorConsents.ids());
        EXPECT_EQ(back.vendorLegitimateInterests.ids(), model.vendorLegitimateInterests.ids());
        EXPECT_EQ(back.publisherRestrictions.getRestrictions(), model.publisherRestrictions.getRestrictions());
        EXPECT_EQ(back.publisherRestrictions.getVendors(), model.publisherRestrictions.getVendors());
        EXPECT_EQ(back.publisherConsents.ids(), model.publisherConsents.ids());
        EXPECT_EQ(back.publisherLegitimateInterests.ids(), model.publisherLegitimateInterests.ids());
        EXPECT_EQ(back.getNumCustomPurposes(), model.getNumCustomPurposes());
        EXPECT_EQ(back.publisherCustomConsents.ids(), model.publisherCustomConsents.ids());
        EXPECT_EQ(back.publisherCustomLegitimateInterests.ids(), model.publisherCustomLegitimateInterests.ids());
        // The disclosed set is filled from the whole list during encoding, so even the fresh
        // model, which has no consents, discloses all three vendors. Service-specific strings lack
        // that segment, so there is nothing to compare.
        if (!model.getIsServiceSpecific()) {
            EXPECT_EQ(back.vendorsDisclosed.ids(), (std::vector<std::int32_t>{2, 300, 1000}));
        }
    }
}

// Encoding changes the model it is given. The first call's string is ignored and the model itself
// is inspected; the second call encodes the already adjusted model and shows which versions reach
// the string.
TEST(TCStringTest, PreEncoderAlignsTheModelWithItsVendorList)
{
    CoreEnv env;
    // 1 declares both bases, 2 consent only, 3 legitimate interest only.
    TCModel model = env.model(env.gvl({{1, {1}, {2}}, {2, {1}, {}}, {3, {}, {2}}}, 42, 5));
    model.setCmpId(StringOrNumber::Int(10));
    // Both versions differ on purpose from the list's 42 and 5, so the last two checks can tell
    // the list's values from the ones set here.
    model.setVendorListVersion(StringOrNumber::Int(3));
    model.setPolicyVersion(StringOrNumber::Int(2));
    model.setConsentLanguage("xx");
    // Purpose 1 cannot rest on legitimate interest and is removed, which leaves {2}.
    model.purposeLegitimateInterests.set({1, 2});
    // Vendor 3 declares no consent purpose and vendor 9 is not in the list, so {1, 2} remains. For
    // legitimate interest below it is vendor 2 that lacks a declared purpose, which leaves {1, 3}.
    model.vendorConsents.set({1, 2, 3, 9});
    model.vendorLegitimateInterests.set({1, 2, 3, 9});
    TCString::encode(model);
    EXPECT_EQ(model.purposeLegitimateInterests.ids(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(model.vendorConsents.ids(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(model.vendorLegitimateInterests.ids(), (std::vector<std::int32_t>{1, 3}));
    // Taken from the list and not from the choices: vendors 1, 2 and 3 are disclosed whatever they
    // were granted.
    EXPECT_EQ(model.vendorsDisclosed.ids(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(model.getConsentLanguage(), "EN");
    // The string names the list it was checked against, never version 0.
    const TCModel back = TCString::decode(TCString::encode(model), *env.context);
    EXPECT_EQ(back.getVendorListVersion(), StringOrNumber::Int(42));
    EXPECT_EQ(back.getPolicyVersion(), StringOrNumber::Int(5));
}

// A missing list and a list that is not loaded yet are separate failures with separate messages.
// The try blocks compare the message text, which EXPECT_THROW alone would not do, and ADD_FAILURE
// covers the path where nothing is thrown.
TEST(TCStringTest, EncodingRefusesWithoutAUsableList)
{
    CoreEnv env;
    TCModel noList = env.model();
    noList.vendorConsents.set(5);
    try {
        TCString::encode(noList);
        ADD_FAILURE() << "encoded without a list";
    } catch (const errors::EncodingError& error) {
        EXPECT_STREQ(error.what(), "Unable to encode TCModel without a GVL");
    }
    // A refused encoding leaves the model as it was: vendor 5 is still there, although a list
    // without it would have had it removed.
    EXPECT_EQ(noList.vendorConsents.ids(), (std::vector<std::int32_t>{5}));

    // A list still waiting for its download (never started here).
    GVL::setBaseUrl(*env.context, "http://127.0.0.1:9/");
    // Empty Fields give the list no vendor data, so it exists but is not ready. That reaches the
    // second check instead of the one for a missing list.
    auto pending = std::make_shared<GVL>(env.context, GVL::Fields{});
    TCModel waiting = env.model(pending);
    try {
        TCString::encode(waiting);
        ADD_FAILURE() << "encoded with a list that is not ready";
    } catch (const errors::EncodingError& error) {
        EXPECT_STREQ(error.what(), "Unable to encode TCModel tcModel.gvl.readyPromise is not resolved");
    }
}

// The first character of each piece is enough to identify it, because it holds the top 6 bits: the
// version in a core segment, the 3-bit segment type plus 3 data bits in the others. The steps
// share one model, so each starts from what the previous calls left in it.
TEST(TCStringTest, ChoosesSegmentsByModelAndOptions)
{
    CoreEnv env;
    TCModel model = env.model(env.gvl({{1, {1}, {}}}));
    auto pieces = split(TCString::encode(model));
    ASSERT_EQ(pieces.size(), 2u);
    // Version 2 is 000010, index 2 in the base64 alphabet, hence C.
    EXPECT_EQ(pieces[0][0], 'C');
    // Type 1 is 001, followed by the top three bits of the 16-bit maximum vendor id, which are 0
    // for id 1. 001000 is 8, hence I.
    EXPECT_EQ(pieces[1][0], 'I');

    model.setIsServiceSpecific(true);
    // Purposes 1 to 3 make the first three data bits 111. After type 3, 011, that gives 011111,
    // which is 31, hence f. Without them the letter would differ.
    model.publisherConsents.set({1, 2, 3});
    pieces = split(TCString::encode(model));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1][0], 'f');

    // An explicitly empty segment list is honoured and gives an empty string; it does not fall
    // back to the default choice.
    EXPECT_EQ(TCString::encode(model, EncodingOptions{false, EncodingOptionsVersion::TWO, {}}), "");
    const std::string v1 =
        TCString::encode(model, EncodingOptions{false, EncodingOptionsVersion::ONE, {Segment::CORE}});
    // Version 1 is 000001, hence B. Encoding also stores the requested version in the model, so
    // the model is no longer at version 2 after this call.
    EXPECT_EQ(v1[0], 'B');
    EXPECT_EQ(model.getVersion(), 1);
    try {
        // Version 1 has no layout for this segment, so asking for it raises an error naming
        // version and segment instead of leaving the segment out.
        TCString::encode(model, EncodingOptions{false, EncodingOptionsVersion::ONE, {Segment::VENDORS_DISCLOSED}});
        ADD_FAILURE() << "version 1 wrote a disclosed-vendors segment";
    } catch (const errors::EncodingError& error) {
        EXPECT_STREQ(error.what(), "Unable to encode version 1, segment: VENDORS_DISCLOSED");
    }
}

TEST(TCStringTest, FieldThatDoesNotFitNamesSegmentAndField)
{
    CoreEnv env;
    TCModel model = env.model(env.gvl({{1, {1}, {}}}));
    // 4096 is 2^12, one more than a 12-bit field holds. The setter accepts it; the width is
    // enforced only when the field is written, which is why the error names the segment, the field
    // and the width.
    model.setCmpId(StringOrNumber::Int(4096));
    try {
        TCString::encode(model);
        ADD_FAILURE() << "cmpId 4096 encoded";
    } catch (const errors::EncodingError& error) {
        EXPECT_STREQ(error.what(), "Error encoding CORE->cmpId: 4096 too large to encode into 12");
    }
}

// A core segment of the default model up to the vendor sections.
Bits coreFixedPart()
{
    // put() takes a value and then its width in bits. The result is 213 bits long: 138 up to the
    // policy version, 2 flags, 61 zero bits for features, purposes and purpose one treatment, and
    // 12 for the country. Tests append vendor sections straight after it, so a changed width here
    // shifts all that follows.
    Bits bits;
    bits.put(2, 6).put(1, 36).put(1, 36).put(10, 12).put(3, 12).put(0, 6).letters("EN").put(7, 12).put(2, 6);
    bits.put(0, 2).raw(zeros(12 + 24 + 24 + 1)).letters("AA");
    return bits;
}

// Every malformed string raises DecodingError (under the sanitizers: no
// read past the end, no unbounded allocation, no deep recursion).
TEST(TCStringTest, MalformedStringsRaiseDecodingError)
{
    // Two vendor sections with maximum id 0 in bit field form, 17 bits each, then a restriction
    // count of 0 in 12 bits.
    const std::string emptySections =
        "0000000000000000"
        "0"
        "0000000000000000"
        "0" +
        zeros(12);
    // The core that the dot, cut and extra segment cases build on, so that only the added defect
    // can be the cause of an error.
    const std::string validCore = coreFixedPart().raw(emptySections).base64();
    struct Case {
        const char* name;
        std::string text;
    };
    // The first bits select the segment: g is 100000, type 4, and _ is 111111, type 7. Twenty
    // characters hold 120 bits, which ends the core right after the consent language. The short
    // bit field claims 1000 ids and brings 100 bits. The backwards restriction runs from 5 to 3.
    // The version cases replace only the first 6 bits. The cut disclosed segment announces ids up
    // to 255 without any bits, and the cut publisher segment has 30 of the 54 bits its fixed
    // fields take.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"trailing dot", validCore + "."},
        {"double dot", validCore + ".." + validCore},
        {"bad base64", "CAA=AAA"},
        {"segment type 4", "g"},
        {"segment type 7", "_AAA"},
        {"truncated core", validCore.substr(0, 20)},
        {"bit field shorter than its max id", coreFixedPart()
                                                  .raw("0000001111101000"
                                                       "0" +
                                                       std::string(100, '1'))
                                                  .base64()
                                                  .substr(0, 60)},
        {"restriction range end before start", coreFixedPart()
                                                   .raw("0000000000000000"
                                                        "0"
                                                        "0000000000000000"
                                                        "0")
                                                   .raw("000000000001"
                                                        "000001"
                                                        "00"
                                                        "000000000001"
                                                        "1"
                                                        "0000000000000101"
                                                        "0000000000000011")
                                                   .base64()},
        {"version 0", Bits().put(0, 6).raw(coreFixedPart().str().substr(6)).raw(emptySections).base64()},
        {"version 3", Bits().put(3, 6).raw(coreFixedPart().str().substr(6)).raw(emptySections).base64()},
        {"version 7", Bits().put(7, 6).raw(coreFixedPart().str().substr(6)).raw(emptySections).base64()},
        {"range with fewer entries than declared", coreFixedPart()
                                                       .raw("0000000000001010"
                                                            "1"
                                                            "000000000011"
                                                            "0"
                                                            "0000000000000101")
                                                       .base64()},
        {"vendor id 0", coreFixedPart()
                            .raw("0000000000001010"
                                 "1"
                                 "000000000001"
                                 "0" +
                                 zeros(16))
                            .base64()},
        {"restriction vendor id 0", coreFixedPart()
                                        .raw("0000000000000000"
                                             "0"
                                             "0000000000000000"
                                             "0")
                                        .raw("000000000001"
                                             "000001"
                                             "00"
                                             "000000000001"
                                             "0" +
                                             zeros(16))
                                        .base64()},
        {"restriction count beyond the text", coreFixedPart()
                                                  .raw("0000000000000000"
                                                       "0"
                                                       "0000000000000000"
                                                       "0"
                                                       "111111111111")
                                                  .base64()},
        {"disclosed segment cut", validCore + "." +
                                      Bits()
                                          .put(1, 3)
                                          .raw("0000000011111111"
                                               "0")
                                          .base64()},
        {"publisher segment cut", validCore + "." + Bits().put(3, 3).raw(zeros(30)).base64()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreEnv env;
        EXPECT_THROW(TCString::decode(c.text, *env.context), errors::DecodingError);
    }
}

TEST(TCStringTest, HugeRangesDecodeInBoundedTime)
{
    CoreEnv env;
    Bits bits = coreFixedPart();
    // Consents: maximum id 65535 in range form, with one entry from 1 to 65535. It takes 62 bits
    // of text and sets 65535 ids.
    bits.raw(
        "1111111111111111"
        "1"
        "000000000001"
        "1"
        "0000000000000001"
        "1111111111111111");
    bits.raw(
        "0000000000000000"
        "0");
    // 4095 restriction groups, each over every vendor id.
    bits.put(4095, 12);
    // Each group is 53 bits, yet all of them together name 4095 * 65535 = 268365825 vendors.
    // Purposes cycle through 1 to 24 and types through 0 to 2. As 24 is a multiple of 3, a purpose
    // meets the same type again each time: r = 0 and r = 24 both give purpose 1, type 0. That
    // leaves 24 distinct restrictions.
    for (int r = 0; r < 4095; ++r)
        bits.put(static_cast<std::uint64_t>(r % 24 + 1), 6)
            .put(static_cast<std::uint64_t>(r % 3), 2)
            .put(1, 12)
            .raw(
                "1"
                "0000000000000001"
                "1111111111111111");
    const TCModel model = TCString::decode(bits.base64(), *env.context);
    EXPECT_EQ(model.vendorConsents.getSize(), 65535);
    EXPECT_EQ(model.vendorConsents.getMaxId(), 65535);
    // One type per purpose and vendor: the last group of each purpose wins.
    EXPECT_EQ(model.publisherRestrictions.getNumRestrictions(), 24);
    EXPECT_EQ(model.publisherRestrictions.getMaxVendorId(), 65535);
}

// The overload that takes a model fills it in place, so a lone publisher segment can be added to a
// model that already holds other data.
TEST(TCStringTest, DecodingWritesIntoTheGivenModel)
{
    CoreEnv env;
    TCModel model = env.model();
    model.vendorConsents.set(9);
    // Type 3, purpose 2 by consent, no legitimate interest and 0 custom purposes. The type bits
    // identify the segment, so no core has to come before it.
    const std::string publisher = Bits().put(3, 3).field({2}, 24).field({}, 24).put(0, 6).base64();
    TCString::decode(publisher, model);
    EXPECT_EQ(model.publisherConsents.ids(), (std::vector<std::int32_t>{2}));
    // Vendor consents are not part of a publisher segment, so the value set beforehand survives.
    EXPECT_EQ(model.vendorConsents.ids(), (std::vector<std::int32_t>{9}));

    // The string ends right after a cmpId of 1. The error comes from the model refusing that id,
    // so it is a TCModelError and is raised before the missing rest is noticed; the other cores
    // use 10 for this reason.
    EXPECT_THROW(TCString::decode(Bits().put(2, 6).put(1, 36).put(1, 36).put(1, 12).base64(), *env.context),
                 errors::TCModelError);
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core

namespace vardenix::services::iabtcf::core {
namespace {

TEST(TCStringRealListTest, EveryVendorOfTheRealListIsDisclosedAndRoundTrips)
{
    testing::CoreEnv env;
    TCModel model = env.model(env.realGvl());
    model.setCmpId(model::StringOrNumber::Int(10));
    // Takes two of every three vendors in list order, so the consents have gaps and cannot be
    // written as one range.
    std::int32_t index = 0;
    for (const auto& entry : *model.getGvl()->vendors())
        if (index++ % 3 != 2) model.vendorConsents.set(entry.second.id);
    const TCModel back = TCString::decode(TCString::encode(model), *env.context);
    EXPECT_EQ(back.vendorsDisclosed.getSize(), static_cast<std::int32_t>(model.getGvl()->vendors()->size()));
    // The model was already adjusted by encode, so vendors dropped for lack of a consent purpose
    // are missing on both sides.
    EXPECT_EQ(back.vendorConsents.ids(), model.vendorConsents.ids());
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core

namespace vardenix::services::iabtcf::core {
namespace {

using testing::Bits;
using testing::CoreEnv;
using testing::zeros;

// A vendor section's range that ends before it starts holds no ids and is
// no error; the ranges around it still count.
TEST(TCStringVendorSectionTest, BackwardsRangeSetsNothing)
{
    CoreEnv env;
    Bits bits;
    // The same 213 bits as coreFixedPart(). The consent section has to start exactly behind them.
    bits.put(2, 6).put(1, 36).put(1, 36).put(10, 12).put(3, 12).put(0, 6).letters("EN").put(7, 12).put(2, 6);
    bits.put(0, 2).raw(zeros(12 + 24 + 24 + 1)).letters("AA");
    // Consents: 4-2 backwards, then 7 and 9-10.
    bits.put(10, 16).put(1, 1).put(3, 12);
    // A leading 1 marks a start and end pair, a leading 0 a single id. This entry still counts as
    // one of the three declared, and all 33 bits must be consumed for the next entry to be read
    // correctly.
    bits.put(1, 1).put(4, 16).put(2, 16);
    bits.put(0, 1).put(7, 16);
    bits.put(1, 1).put(9, 16).put(10, 16);
    bits.raw(zeros(16 + 1 + 16 + 1 + 12));

    const TCModel model = TCString::decode(bits.base64(), *env.context);

    // Publisher restrictions are stricter: there a range that ends before it starts raises
    // DecodingError.
    EXPECT_EQ(model.vendorConsents.ids(), (std::vector<std::int32_t>{7, 9, 10}));
}

// A version-1 core: the purposes and the vendor section of its own layout,
// where a range section starts with the consent every unlisted vendor has.
TEST(TCStringVersionOneTest, DecodesItsVendorSectionWithTheDefaultConsent)
{
    // A new Bits on each call, so one case's vendor section is not appended to another's. Unlike
    // version 2, the purposes follow the list version directly, with no policy version or flags
    // between them.
    const auto core = [] {
        Bits bits;
        bits.put(1, 6).put(15000000000, 36).put(15000000000, 36).put(10, 12).put(3, 12).put(1, 6).letters("FR");
        bits.put(7, 12).field({1, 3}, 24);
        return bits;
    };
    struct Case {
        const char* name;
        std::string vendorSection;
        std::vector<std::int32_t> consents;
    };
    // After the 16-bit maximum id and the range flag comes one more bit, the default consent. With
    // 0 the entries are the consents; with 1 they are the exceptions, taken out of 1 to the
    // maximum id. Maximum 8 without 2 and 5-6 leaves 1, 3, 4, 7 and 8. With 0 entries, each id up
    // to the maximum is set.
    const std::vector<Case> cases = {
        {"bit field", Bits().put(5, 16).put(0, 1).field({2, 5}, 5).str(), {2, 5}},
        {"ranges listing consents",
         Bits().put(20, 16).put(1, 1).put(0, 1).put(2, 12).put(0, 1).put(3, 16).put(1, 1).put(10, 16).put(12, 16).str(),
         {3, 10, 11, 12}},
        {"ranges listing the exceptions to a default consent",
         Bits().put(8, 16).put(1, 1).put(1, 1).put(2, 12).put(0, 1).put(2, 16).put(1, 1).put(5, 16).put(6, 16).str(),
         {1, 3, 4, 7, 8}},
        {"default consent without exceptions", Bits().put(3, 16).put(1, 1).put(1, 1).put(0, 12).str(), {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreEnv env;
        const TCModel model = TCString::decode(core().raw(c.vendorSection).base64(), *env.context);
        // The version is taken from the string, so the decoded model reports 1.
        EXPECT_EQ(model.getVersion(), 1);
        EXPECT_EQ(model.vendorConsents.ids(), c.consents);
        EXPECT_EQ(model.purposeConsents.ids(), (std::vector<std::int32_t>{1, 3}));
        EXPECT_EQ(model.getConsentLanguage(), "FR");
        EXPECT_EQ(model.getCmpId().asInt(), 10);
    }
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core
