// The field table every part of the TC codec reads: each entry's width,
// its write-read round trip through the model, and its in-app key.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "services/iabtcf/core/encoder/SegmentEncoder.h"
#include "services/iabtcf/core/encoder/field/FieldEncoders.h"
#include "services/iabtcf/core/encoder/field/FieldTable.h"
#include "tests/services/iabtcf/core/TCCoreFixtures.h"

namespace vardenix::services::iabtcf::core::encoder {
namespace {

using field::FieldTable;
using field::Width;
using model::Fields;
using model::StringOrNumber;
using testing::CoreEnv;

// Walks the field table and checks each entry in two ways. First a filled model is written field
// by field to bits, measured, read into a new model and compared as text, so values of different
// types share one comparison. Then the entries' key texts and member pointers are matched with the
// members of IABTCF_KEYS through Boost.Describe. This count ties the first part together: the
// filled model, the expected width and the reading model must all use the same number.
constexpr std::int32_t kCustomPurposes = 3;

// Every field set away from its start value.
void fill(TCModel& m)
{
    m.setVersion(1);
    m.setCmpId(StringOrNumber::Int(300));
    m.setCmpVersion(StringOrNumber::Int(4000));
    m.setConsentLanguage("FR");
    m.setConsentScreen(StringOrNumber::Int(33));
    // Both dates are whole multiples of 100 ms. The field stores deciseconds, so a finer value
    // would be cut on writing and would not compare equal after reading.
    m.created = model::Date(std::chrono::milliseconds(1'600'000'000'100));
    m.lastUpdated = model::Date(std::chrono::milliseconds(1'650'000'000'900));
    m.setIsServiceSpecific(true);
    m.setNumCustomPurposes(StringOrNumber::Int(kCustomPurposes));
    m.setPolicyVersion(StringOrNumber::Int(5));
    m.setPublisherCountryCode("DE");
    // Custom ids have to stay within kCustomPurposes: in a field of 3 bits an id of 4 would be
    // dropped on writing and the round trip would differ.
    m.publisherCustomConsents.set({1, 3});
    m.publisherCustomLegitimateInterests.set({2});
    m.publisherLegitimateInterests.set({3, 24});
    m.publisherConsents.set({1, 7});
    m.publisherRestrictions.add(2, model::PurposeRestriction(1, model::RestrictionType::NOT_ALLOWED));
    m.publisherRestrictions.add(300, model::PurposeRestriction(2, model::RestrictionType::REQUIRE_LI));
    m.purposeConsents.set({1, 2, 10});
    m.purposeLegitimateInterests.set({2, 24});
    m.setPurposeOneTreatment(true);
    // Id 12 sits on the last bit of this 12-bit field, as 24 does in the 24-bit purpose fields, so
    // a field one bit short would lose it.
    m.specialFeatureOptins.set({1, 12});
    m.setUseNonStandardStacks(true);
    m.vendorConsents.set({2, 300, 1000});
    m.vendorLegitimateInterests.set({300});
    m.setVendorListVersion(StringOrNumber::Int(150));
    m.vendorsAllowed.set({5});
    m.vendorsDisclosed.set({2, 3, 4, 999});
}

// A value as comparable text.
std::string shown(const model::TCModelPropType& value)
{
    // std::visit picks the overload for the type held. The leading word keeps types apart: a plain
    // 5 becomes "int 5" and a StringOrNumber 5 becomes "number 5", so a field that comes back as
    // the wrong kind doesn't match.
    struct Show {
        std::string operator()(std::int32_t v) const { return std::string("int ").append(std::to_string(v)); }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(const std::optional<model::Date>& v) const
        {
            return v ? std::to_string(v->time_since_epoch().count()) + " ms" : "no date";
        }
        std::string operator()(const std::string& v) const { return "text " + v; }
        std::string operator()(const StringOrNumber& v) const { return std::string("number ").append(v.text()); }
        std::string operator()(std::reference_wrapper<model::Vector> v) const
        {
            std::string ids = "ids";
            // Only the ids go into the text. bitLength is left out, so a vector read from bits can
            // match one filled by hand.
            v.get().forEachSetId([&](std::int32_t id) { ids.append(" ").append(std::to_string(id)); });
            return ids;
        }
        std::string operator()(std::reference_wrapper<model::PurposeRestrictionVector> v) const
        {
            // Restrictions are compared by their encoded bits, whose exact layout is checked by
            // the field encoder tests.
            return std::string("restrictions ").append(field::PurposeRestrictionVectorEncoder::encode(v.get()));
        }
    };
    return std::visit(Show{}, value);
}

TEST(FieldTableTest, EveryFieldKeepsItsWidthAndComesBackAsWritten)
{
    for (const auto& entry : FieldTable::entries) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_EQ(model::label(entry.field), entry.name);
        EXPECT_EQ(model::fieldByLabel(entry.name), entry.field);
        // Each entry gets its own environment and models, so writing one field can't influence the
        // check of the next.
        CoreEnv env;
        TCModel written = env.model();
        TCModel fresh = env.model();
        fill(written);
        // An empty get marks such an entry. It must not be called, so the loop moves on before the
        // width and round-trip checks.
        if (!entry.get) {
            // A field with no place in a TC string is refused, not skipped.
            BitWriter out;
            EXPECT_THROW(SegmentEncoder::writeField(out, written, entry.field), errors::EncodingError);
            EXPECT_THROW(written.getField(entry.field), errors::TCModelError);
            continue;
        }
        const std::string before = shown(entry.get(written));
        // If the filled value equalled the start value, a field that is never written or never
        // read would still compare equal. ASSERT ends the whole test, so entries after a failing
        // one are not checked in that run.
        ASSERT_NE(before, shown(entry.get(fresh))) << "the fixture leaves the field at its start value";

        BitWriter out;
        SegmentEncoder::writeField(out, written, entry.field);
        // A variable field's length depends on its contents, so only the round trip is checked for
        // it. A fixed field must fill its table width, and the remaining kind takes one bit per
        // custom purpose, here 3.
        if (entry.sizing != Width::Variable) {
            EXPECT_EQ(out.size(),
                      static_cast<std::size_t>(entry.sizing == Width::Fixed ? entry.width : kCustomPurposes));
        }

        // The reader sizes custom-purpose fields by the count already read.
        TCModel read = env.model();
        read.setNumCustomPurposes(StringOrNumber::Int(kCustomPurposes));
        const PackedBits bits = PackedBits::fromBitString(out.toBitString());
        BitReader in = bits.reader();
        SegmentEncoder::readField(in, read, entry.field);
        // The value read back is fetched once by field and once by name, so both lookups must lead
        // to the same property.
        EXPECT_EQ(shown(read.getField(entry.field)), before);
        EXPECT_EQ(shown(read.getFieldByName(entry.name)), before);
    }
}

// Each key text names the IABTCF_KEYS member its entry writes, and every
// member made from the model's fields has exactly one entry.
TEST(FieldTableTest, KeyTextsNameTheMembersTheEntriesWrite)
{
    // Counts, for each member name, the table entries that write to that member.
    std::map<std::string, int> claimed;
    // Runs the lambda once for each described public member. Each call gets an argument of a
    // different type, so the member's own type is known at compile time.
    boost::mp11::mp_for_each<boost::describe::describe_members<IABTCF_KEYS, boost::describe::mod_public>>(
        [&](auto member) {
            for (const auto& entry : FieldTable::entries) {
                bool same = false;
                // Pointers to members of different types can't be compared, so the types are
                // matched first and the branch that doesn't fit is discarded at compile time. The
                // described pointer is a constant, hence the const is removed before matching. A
                // member of neither type leaves same at false.
                if constexpr (std::is_same_v<std::remove_const_t<decltype(member.pointer)>, decltype(entry.intKey)>)
                    same = entry.intKey == member.pointer;
                else if constexpr (std::is_same_v<std::remove_const_t<decltype(member.pointer)>,
                                                  decltype(entry.textKey)>)
                    same = entry.textKey == member.pointer;
                if (!same) continue;
                EXPECT_EQ(entry.key, std::string_view(member.name)) << entry.name;
                ++claimed[member.name];
            }
            // A member that no entry writes is recorded with 0. Otherwise it would be absent from
            // the map and could not be compared with the expected zero.
            if (!claimed.contains(member.name)) claimed[member.name] = 0;
        });
    for (const auto& entry : FieldTable::entries) {
        SCOPED_TRACE(std::string(entry.name));
        // An entry writes to a number member or a text member, not both, and it carries a key text
        // exactly when it writes to one of them.
        EXPECT_LE(static_cast<int>(entry.intKey != nullptr) + static_cast<int>(entry.textKey != nullptr), 1);
        EXPECT_EQ(entry.key.empty(), !entry.intKey && !entry.textKey);
    }
    // Set by the TCF service from outside the model.
    const std::map<std::string, int> expected = {{"IABTCF_CmpSdkID", 1},
                                                 {"IABTCF_CmpSdkVersion", 1},
                                                 {"IABTCF_PolicyVersion", 1},
                                                 {"IABTCF_gdprApplies", 0},
                                                 {"IABTCF_PublisherCC", 1},
                                                 {"IABTCF_PurposeOneTreatment", 1},
                                                 {"IABTCF_UseNonStandardStacks", 1},
                                                 {"IABTCF_TCString", 0},
                                                 {"IABTCF_VendorConsents", 1},
                                                 {"IABTCF_VendorLegitimateInterests", 1},
                                                 {"IABTCF_PurposeConsents", 1},
                                                 {"IABTCF_PurposeLegitimateInterests", 1},
                                                 {"IABTCF_SpecialFeaturesOptIns", 1},
                                                 {"IABTCF_PublisherRestrictions", 1},
                                                 {"IABTCF_PublisherConsent", 1},
                                                 {"IABTCF_PublisherLegitimateInterests", 1},
                                                 {"IABTCF_PublisherCustomPurposesConsents", 1},
                                                 {"IABTCF_PublisherCustomPurposesLegitimateInterests", 1}};
    // Comparing whole maps catches a member without an entry, a member with two entries and a
    // newly added member alike. Sixteen members have one entry, two have none.
    EXPECT_EQ(claimed, expected);
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core::encoder
