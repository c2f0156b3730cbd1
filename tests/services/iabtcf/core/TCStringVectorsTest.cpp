// TC strings laid out bit by bit, decoded and encoded: a table over facts.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "services/iabtcf/core/TCString.h"
#include "tests/services/iabtcf/core/TCCoreFixtures.h"

namespace vardenix::services::iabtcf::core {
namespace {

using model::RestrictionType;
using testing::Bits;
using testing::CoreEnv;
using testing::zeros;

// What a TC string says, field by field.
struct Facts {
    // Times are in tenths of a second, as in the string; the helpers multiply by 100 to get
    // milliseconds. The defaults from here to the country code repeat what coreHead() writes, so
    // the two must be changed together.
    std::int64_t createdDs = 16000000000;
    std::int64_t lastUpdatedDs = 16000000010;
    std::int32_t cmpId = 10;
    std::int32_t cmpVersion = 3;
    std::int32_t consentScreen = 1;
    // Language, list version and policy version are not copied into a model by modelOf(). When
    // encoding, they have to come from the fixture list.
    std::string consentLanguage = "EN";
    std::int32_t vendorListVersion = 7;
    std::int32_t policyVersion = 4;
    bool isServiceSpecific = false;
    bool useNonStandardStacks = true;
    std::vector<std::int32_t> specialFeatureOptins = {1};
    std::vector<std::int32_t> purposeConsents = {1, 3};
    std::vector<std::int32_t> purposeLegitimateInterests = {2};
    bool purposeOneTreatment = true;
    std::string publisherCountryCode = "DE";
    // These two sets are the ones written in kVendorSections.
    std::vector<std::int32_t> vendorConsents = {1, 3};
    std::vector<std::int32_t> vendorLegitimateInterests = {2};
    // Purpose, type and vendors of each restriction, in the order in which the model returns them,
    // because the lists are compared as a whole.
    std::vector<std::tuple<std::int32_t, RestrictionType, std::vector<std::int32_t>>> restrictions = {};
    // Empty unless a vector brings a disclosed-vendors segment; decoding a core alone does not
    // fill it.
    std::vector<std::int32_t> vendorsDisclosed = {};
    std::vector<std::int32_t> publisherConsents = {};
    std::vector<std::int32_t> publisherLegitimateInterests = {};
    std::int32_t numCustomPurposes = 0;
    std::vector<std::int32_t> publisherCustomConsents = {};
    std::vector<std::int32_t> publisherCustomLegitimateInterests = {};
};

// The core segment's fixed part for the default facts (serviceSpecific as given).
Bits coreHead(bool serviceSpecific = false)
{
    // 213 bits, so the vendor sections can be appended directly. Only the service-specific flag
    // varies; other facts that differ from the defaults have to be expressed in the sections
    // behind it.
    Bits bits;
    bits.put(2, 6).put(16000000000, 36).put(16000000010, 36).put(10, 12).put(3, 12).put(1, 6).letters("EN");
    bits.put(7, 12).put(4, 6).put(serviceSpecific ? 1 : 0, 1).put(1, 1);
    bits.field({1}, 12).field({1, 3}, 24).field({2}, 24).put(1, 1).letters("DE");
    return bits;
}

// {1, 3} and {2} as bit fields, no restriction.
const std::string kVendorSections =
    "0000000000000011"
    "0"
    "101"
    "0000000000000010"
    "0"
    "01" +
    zeros(12);
// Vendors 1, 2, 3 and 60 disclosed: ranges [1-3] and 60.
const std::string kDisclosed1to3And60 =
    "001"
    "0000000000111100"
    "1"
    "000000000010"
    "1"
    "0000000000000001"
    "0000000000000011"
    "0"
    "0000000000111100";

// One row serves both directions: the pieces are decoded and checked against the facts, and, where
// encodes is set, the facts are encoded and checked against the pieces.
struct Vector {
    const char* name;
    std::vector<std::string> pieces;  // each segment's bits
    Facts facts;
    bool encodes;  // the facts, encoded over the fixture list, give exactly these pieces
};

// Rows override only the facts that differ from the defaults. Designated initializers have to
// follow the order in which Facts declares its fields.
std::vector<Vector> vectors()
{
    std::vector<Vector> table;
    // Decodes only: encoding these facts would add the disclosed-vendors segment, so the result
    // would have two pieces instead of one.
    table.push_back({"core only", {coreHead().raw(kVendorSections).str()}, Facts{}, false});
    // Disclosed vendors are expected as ranges, although the entries take 12 + 33 + 17 = 62 bits
    // and a bit field up to id 60 would take 60. The expected form therefore does not follow from
    // comparing these two lengths alone.
    table.push_back({"core and disclosed vendors",
                     {coreHead().raw(kVendorSections).str(), kDisclosed1to3And60},
                     Facts{.vendorsDisclosed = {1, 2, 3, 60}},
                     true});
    // Vendor 60 alone takes 12 + 17 = 29 bits as a range entry against 60 as a bit field. The
    // legitimate interest section keeps its bit field, so each section chooses its form
    // separately.
    table.push_back({"range-encoded vendor consents",
                     {coreHead()
                          .raw("0000000000111100"
                               "1"
                               "000000000001"
                               "0"
                               "0000000000111100")
                          .raw("0000000000000010"
                               "0"
                               "01" +
                               zeros(12))
                          .str(),
                      kDisclosed1to3And60},
                     Facts{.vendorConsents = {60}, .vendorsDisclosed = {1, 2, 3, 60}},
                     true});
    // One group: purpose 2, type 01 for REQUIRE_CONSENT, and a single entry from 1 to 3. The
    // fixture list declares purpose 2 as flexible for exactly these three vendors.
    table.push_back(
        {"a restriction",
         {coreHead()
              .raw("0000000000000011"
                   "0"
                   "101"
                   "0000000000000010"
                   "0"
                   "01")
              .raw("000000000001"
                   "000010"
                   "01"
                   "000000000001"
                   "1"
                   "0000000000000001"
                   "0000000000000011")
              .str(),
          kDisclosed1to3And60},
         Facts{.restrictions = {{2, RestrictionType::REQUIRE_CONSENT, {1, 2, 3}}}, .vendorsDisclosed = {1, 2, 3, 60}},
         true});
    // Behind the count of 2 custom purposes come two fields of 2 bits each: 10 is consent for
    // custom purpose 1, 01 legitimate interest for custom purpose 2. The core has its
    // service-specific flag set, and encoding must not add disclosed vendors.
    table.push_back({"publisher segment",
                     {coreHead(true).raw(kVendorSections).str(),
                      Bits().put(3, 3).field({1}, 24).field({2}, 24).put(2, 6).raw("10").raw("01").str()},
                     Facts{.isServiceSpecific = true,
                           .publisherConsents = {1},
                           .publisherLegitimateInterests = {2},
                           .numCustomPurposes = 2,
                           .publisherCustomConsents = {1},
                           .publisherCustomLegitimateInterests = {2}},
                     true});
    return table;
}

// Converts each segment to base64 separately, so each one starts on a character boundary. The dot
// goes in front of all but the first, which relies on the first piece not being empty.
std::string join(const std::vector<std::string>& pieces)
{
    std::string out;
    for (const std::string& bits : pieces) {
        if (!out.empty()) out.push_back('.');
        out += Bits().raw(bits).base64();
    }
    return out;
}

// Flattens the model's restrictions into the tuple form of Facts. The order of getRestrictions()
// is kept, and the purpose id is dereferenced, so each restriction must have one.
std::vector<std::tuple<std::int32_t, RestrictionType, std::vector<std::int32_t>>> restrictionsOf(const TCModel& model)
{
    std::vector<std::tuple<std::int32_t, RestrictionType, std::vector<std::int32_t>>> out;
    for (const auto& restriction : model.publisherRestrictions.getRestrictions())
        out.emplace_back(*restriction.getPurposeId(), restriction.restrictionType(),
                         model.publisherRestrictions.getVendors(restriction));
    return out;
}

// Uses EXPECT checks throughout, so one run reports all differing fields. The version is fixed at
// 2, which rules out using it for version 1 strings.
void expectFacts(const TCModel& model, const Facts& facts)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(model.getVersion(), 2);
    EXPECT_EQ(model.created, model::Date(milliseconds(facts.createdDs * 100)));
    EXPECT_EQ(model.lastUpdated, model::Date(milliseconds(facts.lastUpdatedDs * 100)));
    EXPECT_EQ(model.getCmpId(), model::StringOrNumber::Int(facts.cmpId));
    EXPECT_EQ(model.getCmpVersion(), model::StringOrNumber::Int(facts.cmpVersion));
    EXPECT_EQ(model.getConsentScreen(), model::StringOrNumber::Int(facts.consentScreen));
    EXPECT_EQ(model.getConsentLanguage(), facts.consentLanguage);
    EXPECT_EQ(model.getVendorListVersion(), model::StringOrNumber::Int(facts.vendorListVersion));
    EXPECT_EQ(model.getPolicyVersion(), model::StringOrNumber::Int(facts.policyVersion));
    EXPECT_EQ(model.getIsServiceSpecific(), facts.isServiceSpecific);
    EXPECT_EQ(model.getUserNonStandardStacks(), facts.useNonStandardStacks);
    EXPECT_EQ(model.specialFeatureOptins.ids(), facts.specialFeatureOptins);
    EXPECT_EQ(model.purposeConsents.ids(), facts.purposeConsents);
    EXPECT_EQ(model.purposeLegitimateInterests.ids(), facts.purposeLegitimateInterests);
    EXPECT_EQ(model.getPurposeOneTreatment(), facts.purposeOneTreatment);
    EXPECT_EQ(model.getPublisherCountryCode(), facts.publisherCountryCode);
    EXPECT_EQ(model.vendorConsents.ids(), facts.vendorConsents);
    EXPECT_EQ(model.vendorLegitimateInterests.ids(), facts.vendorLegitimateInterests);
    EXPECT_EQ(restrictionsOf(model), facts.restrictions);
    EXPECT_EQ(model.vendorsDisclosed.ids(), facts.vendorsDisclosed);
    EXPECT_EQ(model.publisherConsents.ids(), facts.publisherConsents);
    EXPECT_EQ(model.publisherLegitimateInterests.ids(), facts.publisherLegitimateInterests);
    EXPECT_EQ(model.getNumCustomPurposes(), model::StringOrNumber::Int(facts.numCustomPurposes));
    EXPECT_EQ(model.publisherCustomConsents.ids(), facts.publisherCustomConsents);
    EXPECT_EQ(model.publisherCustomLegitimateInterests.ids(), facts.publisherCustomLegitimateInterests);
}

// The list every encodable vector was laid out against: vendors 1-3 declare
// purpose 1 by consent and purpose 2 by (flexible) legitimate interest;
// vendor 60 declares purpose 1 by consent.
std::shared_ptr<GVL> fixtureList(CoreEnv& env)
{
    // The trailing 7 and 4 are the list and policy version. They must equal the values in
    // coreHead(), since encoding writes the list's versions into the string.
    return env.gvl({{1, {1}, {2}, {2}}, {2, {1}, {2}, {2}}, {3, {1}, {2}, {2}}, {60, {1}, {}}}, 7, 4);
}

// Builds the input for encoding from the facts. The disclosed vendors are not set either: the
// encoder fills them from the list, whose vendors 1, 2, 3 and 60 are the ones the vectors expect.
TCModel modelOf(CoreEnv& env, const Facts& facts)
{
    TCModel model = env.model();
    model.created = model::Date(std::chrono::milliseconds(facts.createdDs * 100));
    // Set by hand instead of through the clock; the encoded string must carry exactly this time,
    // so encoding may not refresh it.
    model.lastUpdated = model::Date(std::chrono::milliseconds(facts.lastUpdatedDs * 100));
    model.setCmpId(model::StringOrNumber::Int(facts.cmpId));
    model.setCmpVersion(model::StringOrNumber::Int(facts.cmpVersion));
    model.setConsentScreen(model::StringOrNumber::Int(facts.consentScreen));
    model.setIsServiceSpecific(facts.isServiceSpecific);
    model.setUseNonStandardStacks(facts.useNonStandardStacks);
    model.specialFeatureOptins.set(facts.specialFeatureOptins);
    model.purposeConsents.set(facts.purposeConsents);
    model.purposeLegitimateInterests.set(facts.purposeLegitimateInterests);
    model.setPurposeOneTreatment(facts.purposeOneTreatment);
    model.setPublisherCountryCode(facts.publisherCountryCode);
    model.vendorConsents.set(facts.vendorConsents);
    model.vendorLegitimateInterests.set(facts.vendorLegitimateInterests);
    // The model takes restrictions one vendor at a time; the encoder has to merge vendors 1, 2 and
    // 3 back into one range.
    for (const auto& [purpose, type, vendors] : facts.restrictions)
        for (std::int32_t vendor : vendors)
            model.publisherRestrictions.add(vendor, model::PurposeRestriction(purpose, type));
    model.publisherConsents.set(facts.publisherConsents);
    model.publisherLegitimateInterests.set(facts.publisherLegitimateInterests);
    model.setNumCustomPurposes(model::StringOrNumber::Int(facts.numCustomPurposes));
    model.publisherCustomConsents.set(facts.publisherCustomConsents);
    model.publisherCustomLegitimateInterests.set(facts.publisherCustomLegitimateInterests);
    model.setGvl(fixtureList(env));
    return model;
}

TEST(TCStringVectorsTest, DecodesEveryFieldOfHandLaidStrings)
{
    for (const Vector& vector : vectors()) {
        SCOPED_TRACE(vector.name);
        CoreEnv env;
        // Decoding gets only the context and no vendor list, so the facts must come from the
        // string alone.
        const TCModel model = TCString::decode(join(vector.pieces), *env.context);
        expectFacts(model, vector.facts);
    }
}

TEST(TCStringVectorsTest, EncodesModelsToTheSameStrings)
{
    for (const Vector& vector : vectors()) {
        if (!vector.encodes) continue;
        SCOPED_TRACE(vector.name);
        CoreEnv env;
        TCModel model = modelOf(env, vector.facts);
        // Compares the complete text, so the choice between range and bit field, the order of
        // segments and the padding must match as well as the values.
        EXPECT_EQ(TCString::encode(model), join(vector.pieces));
    }
}

TEST(TCStringVectorsTest, TrailingPadAndExtraCharactersAreIgnored)
{
    CoreEnv env;
    // 213 bits of head and 51 of vendor sections make 264, exactly 44 characters, so the
    // characters added below lie wholly behind the data.
    const std::string core = Bits().raw(coreHead().raw(kVendorSections).str()).base64();
    // AAAA adds 24 zero bits. Reading stops after the restriction count of 0, so they are neither
    // taken for another group nor reported as an error.
    const TCModel model = TCString::decode(core + "AAAA", *env.context);
    expectFacts(model, Facts{});
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core
