// The eighteen IAB in-app key values of a model.

#include <gtest/gtest.h>

#include <string>

#include "services/iabtcf/core/TCString.h"
#include "tests/services/iabtcf/core/TCCoreFixtures.h"

namespace vardenix::services::iabtcf::core {
namespace {

using model::StringOrNumber;
using testing::CoreEnv;
using testing::zeros;

// Checks the key values that encoding derives from a model against complete expected structs or
// single keys. The tests use this same list of vendors 2, 5 and 300, each in an environment of its
// own. The expected struct starts from the keys of an untouched model and is changed only where a
// choice should show, so a key that moves without reason fails the comparison too. The last tests
// cover service-specific models and models that can't be encoded.
std::shared_ptr<GVL> listOf(CoreEnv& env)
{
    return env.gvl({{2, {1}, {2}, {2}}, {5, {1}, {2}}, {300, {1}, {}}});
}

IABTCF_KEYS freshKeys()
{
    IABTCF_KEYS keys;
    keys.IABTCF_CmpSdkID = 0;
    keys.IABTCF_CmpSdkVersion = 0;
    // This is the policy version of the attached list, which the fixture sets to 4 by default. A
    // model without a list starts at 2.
    keys.IABTCF_PolicyVersion = 4;
    keys.IABTCF_PublisherCC = "AA";
    keys.IABTCF_PurposeOneTreatment = 0;
    keys.IABTCF_UseNonStandardStacks = 0;
    // With no vendor chosen the vendor keys are empty texts, while the purpose keys keep their
    // full width of zeros.
    keys.IABTCF_VendorConsents = "";
    keys.IABTCF_VendorLegitimateInterests = "";
    keys.IABTCF_PurposeConsents = zeros(24);
    keys.IABTCF_PurposeLegitimateInterests = zeros(24);
    keys.IABTCF_SpecialFeaturesOptIns = zeros(12);
    // Not a bit field: the 12 zeros are a restriction count of 0.
    keys.IABTCF_PublisherRestrictions = zeros(12);
    // The four publisher keys stay empty unless the model is service-specific.
    keys.IABTCF_PublisherConsent = "";
    keys.IABTCF_PublisherLegitimateInterests = "";
    keys.IABTCF_PublisherCustomPurposesConsents = "";
    keys.IABTCF_PublisherCustomPurposesLegitimateInterests = "";
    return keys;
}

TEST(IabTCFKeysTest, KeysOfAFreshModel)
{
    CoreEnv env;
    TCModel model = env.model(listOf(env));
    EXPECT_EQ(TCString::encodeIabTCFKeys(model), freshKeys());
}

TEST(IabTCFKeysTest, KeysFollowTheChoices)
{
    CoreEnv env;
    TCModel model = env.model(listOf(env));
    model.setCmpId(StringOrNumber::Int(10));
    model.setCmpVersion(StringOrNumber::Int(3));
    model.purposeConsents.set({1, 3});
    model.purposeLegitimateInterests.set({1, 2});
    model.specialFeatureOptins.set(2);
    model.vendorConsents.set({2, 5});
    model.vendorLegitimateInterests.set(2);
    model.setPublisherCountryCode("DE");
    model.setPurposeOneTreatment(true);
    model.setUseNonStandardStacks(true);
    model.publisherRestrictions.add(2, model::PurposeRestriction(2, model::RestrictionType::REQUIRE_CONSENT));

    IABTCF_KEYS expected = freshKeys();
    expected.IABTCF_CmpSdkID = 10;
    expected.IABTCF_CmpSdkVersion = 3;
    expected.IABTCF_PublisherCC = "DE";
    expected.IABTCF_PurposeOneTreatment = 1;
    expected.IABTCF_UseNonStandardStacks = 1;
    expected.IABTCF_PurposeConsents = "101" + zeros(21);
    expected.IABTCF_PurposeLegitimateInterests = "01" + zeros(22);  // purpose 1 never by legitimate interest
    expected.IABTCF_SpecialFeaturesOptIns = "01" + zeros(10);
    // The text ends at the highest vendor chosen, so {2, 5} takes five characters and {2} takes
    // two.
    expected.IABTCF_VendorConsents = "01001";
    expected.IABTCF_VendorLegitimateInterests = "01";
    // One restriction for purpose 2 of type 1 with one entry, the single vendor 2.
    expected.IABTCF_PublisherRestrictions =
        "000000000001"
        "000010"
        "01"
        "000000000001"
        "0"
        "0000000000000010";
    EXPECT_EQ(TCString::encodeIabTCFKeys(model), expected);
    // The model changed as encoding changes it, so a second call agrees.
    EXPECT_EQ(TCString::encodeIabTCFKeys(model), expected);
}

TEST(IabTCFKeysTest, VendorThreeHundredAlone)
{
    CoreEnv env;
    TCModel model = env.model(listOf(env));
    model.vendorConsents.set(300);
    // The key has one character for each id up to the highest, with no range form as in a vendor
    // section, so one vendor costs 300 characters.
    EXPECT_EQ(TCString::encodeIabTCFKeys(model).IABTCF_VendorConsents, zeros(299) + "1");
}

TEST(IabTCFKeysTest, ServiceSpecificModelFillsThePublisherKeys)
{
    CoreEnv env;
    TCModel model = env.model(listOf(env));
    model.setIsServiceSpecific(true);
    model.setPublisherCountryCode("FR");
    model.publisherConsents.set({1, 24});
    model.publisherLegitimateInterests.set(2);
    // The highest key, 3, sets the width, not the two entries. Both custom-purpose keys are
    // therefore three characters long.
    model.customPurposes = {{"1", "One"}, {"3", "Three"}};
    model.publisherCustomConsents.set(3);
    model.publisherCustomLegitimateInterests.set(1);
    const IABTCF_KEYS keys = TCString::encodeIabTCFKeys(model);
    EXPECT_EQ(keys.IABTCF_PublisherCC, "FR");  // the publisher segment's "AA" default never overwrites it
    EXPECT_EQ(keys.IABTCF_PublisherConsent, "1" + zeros(22) + "1");
    EXPECT_EQ(keys.IABTCF_PublisherLegitimateInterests, "01" + zeros(22));
    EXPECT_EQ(keys.IABTCF_PublisherCustomPurposesConsents, "001");
    EXPECT_EQ(keys.IABTCF_PublisherCustomPurposesLegitimateInterests, "100");
    // Encoding leaves these two unset; they do not come from the model's fields.
    EXPECT_FALSE(keys.IABTCF_gdprApplies);
    EXPECT_FALSE(keys.IABTCF_TCString);
}

TEST(IabTCFKeysTest, FailuresNameSegmentAndField)
{
    CoreEnv env;
    TCModel model = env.model(listOf(env));
    // The setter takes 64, but it needs seven bits and the field has six, so the failure appears
    // only on encoding. The message then puts segment and field in front of the encoder's own
    // text.
    model.setConsentScreen(StringOrNumber::Int(64));
    try {
        TCString::encodeIabTCFKeys(model);
        ADD_FAILURE() << "consentScreen 64 fitted into 6 bits";
    } catch (const errors::EncodingError& error) {
        EXPECT_STREQ(error.what(), "Error encoding CORE->consentScreen: 64 too large to encode into 6");
    }
    TCModel versionOne = env.model(listOf(env));
    // Version 1 is likewise accepted by the setter and refused only when the keys are encoded.
    versionOne.setVersion(1);
    EXPECT_THROW(TCString::encodeIabTCFKeys(versionOne), std::invalid_argument);
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core
