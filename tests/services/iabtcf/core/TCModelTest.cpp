// The id vector, the restriction set and the TC model's own rules.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/encoder/field/FieldEncoders.h"
#include "tests/services/iabtcf/core/TCCoreFixtures.h"

namespace vardenix::services::iabtcf::core {
namespace {

using model::PurposeRestriction;
using model::RestrictionType;
using model::StringOrNumber;
using model::Vector;
using testing::CoreEnv;

// Checks the containers under a TC model and then the model's own rules. The id vector comes
// first, with its highest id and recorded bit length, then the ordered tree, the restriction set
// with its rule of one type per vendor and purpose, and last the model's start values, setters and
// copies. This helper lists what forEach reports as pairs of id and presence. Tests that need a
// model or vendor list build their own environment, while the container tests work on bare
// objects.
std::vector<std::pair<std::int32_t, bool>> walk(const Vector& vector)
{
    std::vector<std::pair<std::int32_t, bool>> out;
    vector.forEach([&](bool present, std::int32_t id) { out.emplace_back(id, present); });
    return out;
}

TEST(VectorTest, MaxIdAndBitLengthFollowTheirContract)
{
    Vector vector;
    vector.set(5);
    // forEach also reports the ids that are not set, from 1 up to the highest one.
    EXPECT_EQ(walk(vector),
              (std::vector<std::pair<std::int32_t, bool>>{{1, false}, {2, false}, {3, false}, {4, false}, {5, true}}));
    vector.set({3, 7});
    vector.unset(7);
    // Removing the highest id moves the maximum down to the next id still set, here 5, and to 0
    // once none is left.
    EXPECT_EQ(vector.getMaxId(), 5);
    vector.unset(5);
    vector.unset(3);
    EXPECT_EQ(vector.getMaxId(), 0);

    Vector emptied;
    emptied.set({2, 40});
    emptied.bitLength = 24;
    // Clearing removes the ids but keeps the highest id and the bit length. The vendor encoder
    // depends on the kept maximum and writes it even though no id is left.
    emptied.empty();
    EXPECT_EQ(emptied.getSize(), 0);
    EXPECT_EQ(emptied.getMaxId(), 40);
    EXPECT_EQ(emptied.bitLength, 24);
    // Setting an empty collection adds nothing and leaves the bit length alone.
    emptied.set(std::set<std::int32_t>{});
    EXPECT_EQ(emptied.bitLength, 24);
    // Id 9 is not in the vector, yet unsetting it still resets the bit length to 0.
    emptied.unset(9);
    EXPECT_EQ(emptied.bitLength, 0);

    Vector beyond;  // ids past the 16-bit range live in the sparse part
    beyond.set({70000, 3});
    EXPECT_TRUE(beyond.has(70000));
    EXPECT_EQ(beyond.ids(), (std::vector<std::int32_t>{3, 70000}));
    // With the sparse id gone, the maximum has to be found among the lower ids again.
    beyond.unset(70000);
    EXPECT_EQ(beyond.getMaxId(), 3);
}

TEST(VectorTest, SetRefusesNonPositiveIds)
{
    const std::string refusal =
        " passed for set() must be positive integer array, positive integer, Set<number>, or IntMap";
    Vector vector;
    try {
        // Ids are taken one by one: 2 is stored, 0 throws, and 4 is never reached. The call is not
        // undone, so 2 stays.
        vector.set({2, 0, 4});
        ADD_FAILURE();
    } catch (const errors::TCModelError& error) {
        EXPECT_EQ(std::string(error.what()), "invalid value 0" + refusal);
    }
    EXPECT_EQ(vector.ids(), (std::vector<std::int32_t>{2}));
    // A std::set is walked in ascending order, so -1 throws before 1 is stored.
    EXPECT_THROW(vector.set(std::set<std::int32_t>{1, -1}), errors::TCModelError);
    EXPECT_FALSE(vector.has(1));
    // Empty entries are skipped without an error. The 2 in the result is left from the failed call
    // above.
    vector.set(std::vector<std::optional<std::int32_t>>{3, std::nullopt, 1});
    EXPECT_EQ(vector.ids(), (std::vector<std::int32_t>{1, 2, 3}));

    model::gvl::IdMap<int> keys;
    keys.put("x", 1);
    // The map's keys are the ids, as text. "x" can't be read as a number, which ends in a standard
    // exception instead of TCModelError.
    EXPECT_THROW(vector.setAll(keys), std::invalid_argument);
}

TEST(VectorTest, TreeKeepsOrderedUniqueValues)
{
    model::BinarySearchTree tree;
    // The second 5 is ignored, so the tree holds three values.
    for (std::int32_t value : {5, 3, 8, 5}) tree.add(value);
    EXPECT_EQ(tree.get(), (std::vector<std::int32_t>{3, 5, 8}));
    EXPECT_EQ(tree.min(), 3);
    EXPECT_EQ(tree.max(), 8);
    tree.remove(8);
    EXPECT_EQ(tree.max(), 5);
    tree.remove(3);
    tree.remove(5);
    EXPECT_TRUE(tree.isEmpty());
    // An empty tree has no smallest value, and min() returns an empty optional.
    EXPECT_FALSE(tree.min());
}

TEST(PurposeRestrictionTest, HashTextsAndTheirRefusals)
{
    const PurposeRestriction restriction(2, RestrictionType::REQUIRE_CONSENT);
    // The hash is the purpose, a dash and the number of the type; REQUIRE_CONSENT is 1.
    EXPECT_EQ(restriction.getHash(), "2-1");
    EXPECT_TRUE(PurposeRestriction::unHash("2-1").isSameAs(restriction));
    // The text must split into exactly two parts, so both a third part and a missing dash are
    // refused. A part that is not a number fails with a different exception, and a number without
    // a matching type with a third.
    EXPECT_THROW(PurposeRestriction::unHash("2-1-1"), errors::TCModelError);
    EXPECT_THROW(PurposeRestriction::unHash("21"), errors::TCModelError);
    EXPECT_THROW(PurposeRestriction::unHash("a-1"), std::invalid_argument);
    try {
        PurposeRestriction::unHash("2-3");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid Value for RestrictionType: 3");
    }
    // Purpose 0 and a default-made restriction both count as invalid. getHash throws for them, so
    // they can't become keys.
    for (const PurposeRestriction& invalid :
         {PurposeRestriction(0, RestrictionType::NOT_ALLOWED), PurposeRestriction()}) {
        EXPECT_FALSE(invalid.isValid());
        EXPECT_THROW(invalid.getHash(), std::runtime_error);
    }
}

// One type per vendor and purpose; a ban never gives way to a weaker type,
// whatever order the ranges come in, and the result survives a round trip.
TEST(PurposeRestrictionTest, OneTypePerVendorAndPurposeAndBanNeverWeakens)
{
    constexpr auto NA = RestrictionType::NOT_ALLOWED;
    constexpr auto RC = RestrictionType::REQUIRE_CONSENT;
    constexpr auto RL = RestrictionType::REQUIRE_LI;
    struct Add {
        std::int32_t purpose;
        RestrictionType type;
        std::int32_t first;
        std::int32_t last;
    };
    struct Expect {
        std::int32_t vendor;
        std::int32_t purpose;
        std::optional<RestrictionType> type;
    };
    struct Case {
        const char* name;
        // Applied in the order given, since the outcome may depend on it. The vendor range
        // includes both ends.
        std::vector<Add> adds;
        std::vector<Expect> expected;
        // Counts the pairs of purpose and type that remain, not vendors.
        std::int32_t restrictions;
    };
    // In the fifth case vendors 5 to 9 are banned first, so the later range 1 to 20 reaches only 1
    // to 4 and 10 to 20, and two restrictions remain. In the last case the ban already covers
    // every id, so the three weaker ranges add nothing and one restriction is left.
    const std::vector<Case> cases = {
        {"same type twice", {{1, NA, 10, 10}, {1, NA, 10, 10}}, {{10, 1, NA}}, 1},
        {"ban, then a weaker type", {{1, NA, 10, 10}, {1, RL, 10, 10}}, {{10, 1, NA}}, 1},
        {"weaker type, then a ban", {{1, RC, 10, 10}, {1, NA, 10, 10}}, {{10, 1, NA}}, 1},
        {"between the weaker two the later wins", {{1, RC, 10, 10}, {1, RL, 10, 10}}, {{10, 1, RL}}, 1},
        {"a range over part of a ban keeps the ban there",
         {{1, NA, 5, 9}, {1, RC, 1, 20}},
         {{4, 1, RC}, {5, 1, NA}, {9, 1, NA}, {10, 1, RC}},
         2},
        {"a ban over part of a range takes only its own ids",
         {{1, RL, 1, 20}, {1, NA, 5, 9}},
         {{4, 1, RL}, {5, 1, NA}, {10, 1, RL}},
         2},
        {"other purposes are left alone", {{1, NA, 10, 10}, {2, RC, 10, 10}}, {{10, 1, NA}, {10, 2, RC}}, 2},
        {"alternating over every vendor id",
         {{3, NA, 1, 65535}, {3, RC, 1, 65535}, {3, RL, 1, 65535}, {3, RC, 1, 65535}},
         {{1, 3, NA}, {65535, 3, NA}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::PurposeRestrictionVector restrictions;
        for (const Add& add : c.adds)
            restrictions.addRange(add.first, add.last, PurposeRestriction(add.purpose, add.type));
        for (const Expect& e : c.expected)
            EXPECT_EQ(restrictions.getRestrictionType(e.vendor, e.purpose), e.type) << e.vendor;
        EXPECT_EQ(restrictions.getNumRestrictions(), c.restrictions);
        // When a ban takes a pair's last vendor, the pair itself has to go. An empty one would
        // still be counted and written.
        for (const auto& [hash, vendors] : restrictions.entries()) EXPECT_FALSE(vendors->isEmpty()) << hash;

        // Encoding the decoded set must give the same bits, so neither the order of restrictions
        // nor the merging of ranges may change on the way.
        const std::string once = encoder::field::PurposeRestrictionVectorEncoder::encode(restrictions);
        const model::PurposeRestrictionVector back = encoder::field::PurposeRestrictionVectorEncoder::decode(once);
        EXPECT_EQ(encoder::field::PurposeRestrictionVectorEncoder::encode(back), once);
        for (const Expect& e : c.expected) EXPECT_EQ(back.getRestrictionType(e.vendor, e.purpose), e.type) << e.vendor;
    }
}

TEST(PurposeRestrictionTest, ListAllowsOnlyDeclared)
{
    CoreEnv env;
    model::PurposeRestrictionVector checked;
    // Vendor 7 declares purposes 1 and 2 by consent and 3 by legitimate interest, with only 2
    // flexible. Vendor 8 declares purpose 1 by consent and nothing flexible.
    checked.setGvl(env.gvl({{7, {1, 2}, {3}, {2}}, {8, {1}, {}}}));
    struct Case {
        std::int32_t vendor;
        std::int32_t purpose;
        RestrictionType type;
        bool kept;
    };
    // A ban needs a purpose the vendor declares on either basis, so 1 and 3 pass for vendor 7 and
    // 4 does not. A change of basis also needs the purpose to be flexible, which only purpose 2
    // is. A vendor outside the list gets no restriction.
    for (const Case& c : std::vector<Case>{{7, 1, RestrictionType::NOT_ALLOWED, true},
                                           {7, 3, RestrictionType::NOT_ALLOWED, true},
                                           {7, 4, RestrictionType::NOT_ALLOWED, false},
                                           {7, 2, RestrictionType::REQUIRE_LI, true},
                                           {7, 1, RestrictionType::REQUIRE_LI, false},
                                           {7, 3, RestrictionType::REQUIRE_CONSENT, false},
                                           {8, 1, RestrictionType::REQUIRE_LI, false},
                                           {99, 1, RestrictionType::NOT_ALLOWED, false}})
        EXPECT_EQ(checked.isOkToHave(c.type, c.purpose, c.vendor), c.kept) << c.vendor << "/" << c.purpose;

    // Attaching a list later drops what it does not allow but keeps the restriction.
    model::PurposeRestrictionVector later;
    // No list is attached yet, so vendor 99 and purpose 4 go in unchecked.
    later.add(99, PurposeRestriction(4, RestrictionType::NOT_ALLOWED));
    later.setGvl(env.gvl({{7, {1}, {}}}));
    // The pair stays with an empty vendor set and is still counted, unlike a pair emptied by a
    // ban.
    EXPECT_EQ(later.getNumRestrictions(), 1);
    EXPECT_TRUE(later.getVendors().empty());
}

TEST(TCModelTest, StartValuesAndSetterRefusals)
{
    CoreEnv env;
    TCModel model = env.model();
    EXPECT_EQ(model.getVersion(), 2);
    EXPECT_EQ(model.getPolicyVersion(), StringOrNumber::Int(2));
    EXPECT_EQ(model.getConsentLanguage(), "EN");
    EXPECT_EQ(model.getPublisherCountryCode(), "AA");
    EXPECT_TRUE(model.getSupportOOB());
    // The model takes its time from the environment's manual clock, so the start value can be
    // compared exactly.
    EXPECT_EQ(model.created, model::Date(std::chrono::milliseconds(vardenix::testing::ManualClock::INITIAL_WALL_MS)));
    EXPECT_EQ(model.lastUpdated, model.created);

    struct Case {
        const char* name;
        std::function<void(TCModel&)> set;
        std::string message;
    };
    // cmpId refuses 1 and also refuses text, even when the text is a number. The expected messages
    // end in a space, which is part of the text.
    const std::vector<Case> refused = {
        {"cmpId 1", [](TCModel& m) { m.setCmpId(StringOrNumber::Int(1)); }, "invalid value 1 passed for cmpId "},
        {"cmpId text", [](TCModel& m) { m.setCmpId(StringOrNumber::String("5")); },
         "invalid value 5 passed for cmpId "},
        {"cmpVersion -1", [](TCModel& m) { m.setCmpVersion(StringOrNumber::Int(-1)); },
         "invalid value -1 passed for cmpVersion "},
        {"policy x", [](TCModel& m) { m.setPolicyVersion(StringOrNumber::String("x")); },
         "invalid value x passed for policyVersion "},
        {"version x", [](TCModel& m) { m.setVersion(StringOrNumber::String("x")); },
         "invalid value x passed for version "},
        {"country D1", [](TCModel& m) { m.setPublisherCountryCode("D1"); },
         "invalid value D1 passed for publisherCountryCode "},
        {"country DEU", [](TCModel& m) { m.setPublisherCountryCode("DEU"); },
         "invalid value DEU passed for publisherCountryCode "},
        {"unknown field", [](TCModel& m) { m.getFieldByName("supportOOB"); },
         "invalid value supportOOB passed for Unable to get field from TCModel "},
    };
    for (const Case& c : refused) {
        // The cases share one model, which is used again after the loop, so refused calls must
        // leave it usable.
        try {
            c.set(model);
            ADD_FAILURE() << c.name;
        } catch (const errors::TCModelError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
    model.setPublisherCountryCode("de");
    EXPECT_EQ(model.getPublisherCountryCode(), "DE");
    // Numeric text is accepted for this field and stored as a number, unlike cmpId.
    model.setPolicyVersion(StringOrNumber::String("4"));
    EXPECT_EQ(model.getPolicyVersion(), StringOrNumber::Int(4));
    // Setting no version leaves the start value of 2 in place.
    model.setVersion(std::nullopt);
    EXPECT_EQ(model.getVersion(), 2);
}

TEST(TCModelTest, ListNumbersAndCustomPurposes)
{
    CoreEnv env;
    TCModel model = env.model(env.gvl({{1, {1}, {}}, {8, {1}, {}}, {30, {1}, {}}}, 55));
    model.setVendorListVersion(StringOrNumber::Int(3));
    // With a list attached the getter answers with the list's version, 55. Access by field name
    // returns the 3 that was set.
    EXPECT_EQ(model.getVendorListVersion(), StringOrNumber::Int(55));
    EXPECT_EQ(std::get<StringOrNumber>(model.getFieldByName("vendorListVersion")), StringOrNumber::Int(3));
    model.customPurposes = {{"2", ""}, {"10", ""}, {"3", ""}};
    // The result is the highest key as a number, not the count of three. Comparing keys as text
    // would put "3" last and give the wrong answer.
    EXPECT_EQ(model.getNumCustomPurposes(), StringOrNumber::Int(10));
    model.setAllVendorConsents();
    EXPECT_EQ(model.vendorConsents.ids(), (std::vector<std::int32_t>{1, 8, 30}));
    // Access by name hands out a reference to the model's own vector, so an id set through it
    // appears in the model.
    std::get<std::reference_wrapper<Vector>>(model.getFieldByName("vendorConsents")).get().set(2);
    EXPECT_TRUE(model.vendorConsents.has(2));
}

TEST(TCModelTest, CloneCopiesIdsAndSharesRestrictionSets)
{
    CoreEnv env;
    TCModel model = env.model();
    model.vendorConsents.set({1, 8});
    model.setCmpId(StringOrNumber::Int(5));
    model.publisherRestrictions.add(4, PurposeRestriction(1, RestrictionType::NOT_ALLOWED));
    TCModel clone = model.clone();
    clone.vendorConsents.set(9);
    EXPECT_FALSE(model.vendorConsents.has(9));
    // The clone does not take over the CMP id: it has the value 0, not 5.
    EXPECT_EQ(clone.getCmpId(), StringOrNumber::Int(0));
    // The pair already exists in both models and its vendor set is shared, so vendor 5 also
    // appears in the original.
    clone.publisherRestrictions.add(5, PurposeRestriction(1, RestrictionType::NOT_ALLOWED));
    EXPECT_EQ(model.publisherRestrictions.getVendors(), (std::vector<std::int32_t>{4, 5}));
    // A new pair goes into the clone's own map only, so the original still counts one restriction.
    clone.publisherRestrictions.add(6, PurposeRestriction(2, RestrictionType::NOT_ALLOWED));
    EXPECT_EQ(model.publisherRestrictions.getNumRestrictions(), 1);
    // A plain copy is independent.
    TCModel copy = model;
    // Here the vendor sets are copied as well, so adding to the existing pair does not reach the
    // original.
    copy.publisherRestrictions.add(7, PurposeRestriction(1, RestrictionType::NOT_ALLOWED));
    EXPECT_FALSE(
        model.publisherRestrictions.vendorHasRestriction(7, PurposeRestriction(1, RestrictionType::NOT_ALLOWED)));
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core
