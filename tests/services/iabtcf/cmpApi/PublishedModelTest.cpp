// The model that one encoding hands the CMP API beside its string stands for
// the string: every answer built from it is the answer built from a decode
// of the same string, for models as the TCF service makes them.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/iabtcf/cmpApi/CmpApi.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/response/InAppTCData.h"
#include "services/iabtcf/cmpApi/response/Ping.h"
#include "services/iabtcf/cmpApi/response/TCData.h"
#include "services/iabtcf/core/TCString.h"
#include "services/iabtcf/core/encoder/field/FieldTable.h"
#include "services/iabtcf/core/model/PurposeRestriction.h"
#include "tests/services/iabtcf/cmpApi/CmpApiTestSupport.h"
#include "tests/services/iabtcf/core/TCCoreFixtures.h"

namespace vardenix::services::iabtcf::cmpApi {
namespace {

using core::TCModel;
using core::TCString;
using core::model::PurposeRestriction;
using core::model::RestrictionType;
using core::testing::Bits;
using core::testing::CoreEnv;
using core::testing::VendorSpec;
using response::BooleanVectorOrString;
using testing::Recorder;
using testing::responseOf;

// ---- Text forms, so that a difference shows where it is ----

// Runs of equal flags: "1-3+ 4- 5-9+ ".
std::string text(const BooleanVectorOrString& flags)
{
    std::string out;
    if (const auto* map = flags.map()) {
        for (std::size_t i = 0; i < map->size();) {
            // Widens the run while the next flag is equal. For 1+ 2+ 3+ 4- it stops at index 2,
            // writes "1-3+ ", and continues at index 3 with "4- ". Runs follow positions, so in a
            // filtered answer "2-21+" covers the listed ids between those two and not every
            // number.
            std::size_t j = i;
            while (j + 1 < map->size() && (*map)[j + 1].second == (*map)[i].second) ++j;
            out += (*map)[i].first + (j > i ? "-" + (*map)[j].first : "") + ((*map)[i].second ? "+ " : "- ");
            i = j + 1;
        }
    } else {
        // The prefix keeps the string form from being mistaken for a map's runs.
        out = "text:" + std::get<std::string>(flags.value);
    }
    return out;
}

// Labels both halves, so a flag that moved from consent to legitimate interest changes the text.
std::string text(const response::ConsentData& data)
{
    return "consents[" + text(data.consents) + "] li[" + text(data.legitimateInterests) + "]";
}

// Writes one group per purpose, with a vendor:type pair for each vendor and the type as its
// number. A purpose without vendors still shows as empty braces.
std::string text(const response::Restrictions& restrictions)
{
    std::string out;
    if (const auto* purposes = restrictions.mapOfMap()) {
        for (const auto& [purpose, vendors] : *purposes) {
            out += purpose + "{";
            for (const auto& [vendor, type] : vendors)
                out += vendor + ":" + std::to_string(core::model::value(type)) + " ";
            out += "}";
        }
    }
    return out;
}

// Keeps an unset field, written as "none", apart from one that is set but empty. Callers name T
// explicitly because it cannot be deduced from a lambda passed as a std::function.
template <class T>
std::string optionalText(const std::optional<T>& value, const std::function<std::string(const T&)>& show)
{
    return value ? show(*value) : "none";
}

// Writes the fields common to all responses first, then adds those of the dynamic type. Enums go
// out as integers, and optional fields as "none" when unset, so false and unset stay distinct.
std::string text(const response::Response& r)
{
    std::ostringstream out;
    out << "cmpId=" << (r.cmpId ? std::to_string(*r.cmpId) : "none")
        << " cmpVersion=" << (r.cmpVersion ? std::to_string(*r.cmpVersion) : "none")
        << " gdprApplies=" << (r.gdprApplies ? (*r.gdprApplies ? "true" : "false") : "none")
        << " policy=" << r.tcfPolicyVersion;
    if (const auto* ping = dynamic_cast<const response::Ping*>(&r)) {
        out << " cmpLoaded=" << ping->cmpLoaded << " cmpStatus=" << static_cast<int>(ping->cmpStatus)
            << " displayStatus=" << static_cast<int>(ping->displayStatus) << " apiVersion=" << ping->apiVersion
            << " gvlVersion=" << ping->gvlVersion;
    }
    if (const auto* data = dynamic_cast<const response::TCData*>(&r)) {
        out << " listenerId=" << (data->listenerId ? std::to_string(*data->listenerId) : "none")
            << " eventStatus=" << (data->eventStatus ? std::to_string(static_cast<int>(*data->eventStatus)) : "none")
            << " cmpStatus=" << static_cast<int>(data->cmpStatus) << " isServiceSpecific=" << data->isServiceSpecific
            << " useNonStandardStacks=" << data->useNonStandardStacks
            << " purposeOneTreatment=" << data->purposeOneTreatment << " tcString=" << data->tcString.value_or("none")
            << " publisherCC=" << data->publisherCC.value_or("none");
        // Each group starts on a new line, so the line comparison points to the group that differs
        // instead of printing the whole answer.
        out << "\n outOfBand=" << optionalText<response::OutOfBand>(data->outOfBand, [](const response::OutOfBand& o) {
            return "allowed[" + text(o.allowedVendors) + "] disclosed[" + text(o.disclosedVendors) + "]";
        });
        out << "\n purpose="
            << optionalText<response::ConsentData>(data->purpose, [](const auto& d) { return text(d); });
        out << "\n vendor=" << optionalText<response::ConsentData>(data->vendor, [](const auto& d) { return text(d); });
        out << "\n specialFeatureOptins="
            << optionalText<BooleanVectorOrString>(data->specialFeatureOptins, [](const auto& f) { return text(f); });
        out << "\n publisher="
            << optionalText<response::PublisherData>(data->publisher, [](const response::PublisherData& p) {
                   return "consents[" + text(p.consents) + "] li[" + text(p.legitimateInterests) + "] custom " +
                          text(p.customPurpose) + " restrictions " + text(p.restrictions);
               });
    }
    return out.str();
}

// Every field of a model as the field table reads it, vectors with their
// highest id and width.
std::string text(TCModel& model)
{
    std::ostringstream out;
    for (const auto& entry : core::encoder::field::FieldTable::entries) {
        // Entries without a getter have nothing to read from the model, and calling an empty one
        // would fail.
        if (!entry.get) continue;
        out << entry.name << "=";
        const auto value = entry.get(model);
        // The value is a variant: plain fields are held directly, while vectors come as references
        // into the model and are read in place.
        std::visit(
            [&](const auto& held) {
                using T = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, bool>) {
                    out << held;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    out << held;
                } else if constexpr (std::is_same_v<T, core::model::StringOrNumber>) {
                    out << held.text();
                } else if constexpr (std::is_same_v<T, std::optional<core::model::Date>>) {
                    // Written as raw clock ticks, so even a difference below the string's
                    // resolution of a tenth of a second shows.
                    out << (held ? std::to_string(held->time_since_epoch().count()) : "none");
                } else if constexpr (std::is_same_v<T, std::reference_wrapper<core::model::Vector>>) {
                    const auto& v = held.get();
                    // The highest id and the width are written beside the ids because two vectors
                    // with equal ids can still differ in them, for example after ids have been
                    // unset.
                    out << "max " << v.getMaxId() << " width " << v.bitLength << " ids " << v.getSize() << ":";
                    for (std::int32_t id : v.ids()) out << " " << id;
                } else {
                    // The remaining alternative is the restriction vector. A new kind of field
                    // that has no get() would stop the build here rather than go unchecked.
                    const auto& r = held.get();
                    // The count has to be written separately: a restriction that has lost its
                    // vendors adds nothing in the loops below but is still counted.
                    out << r.getNumRestrictions() << " width " << r.bitLength;
                    for (const auto& restriction : r.getRestrictions())
                        for (std::int32_t vendor : r.getVendors(restriction))
                            out << " " << restriction.getPurposeId().value_or(-1) << "/"
                                << core::model::value(restriction.restrictionType()) << "/" << vendor;
                }
            },
            value);
        out << "\n";
    }
    out << "supportOOB=" << model.getSupportOOB() << " customPurposes=" << model.customPurposes.size()
        << " numCustomPurposes=" << model.getNumCustomPurposes().text() << "\n";
    return out.str();
}

// ---- What a CMP API answers ----

// Every answer a host can ask for, in one text: ping, getTCData with and
// without vendor ids, getInAppTCData with and without, and what a listener
// receives on registering and on the update after it.
std::string answersOf(const std::function<void(CmpApi&)>& publish, const std::vector<std::int64_t>& vendorIds)
{
    // Each call gets its own context and API, so the two ways of publishing under comparison share
    // no state. The CMP id 314 and version 3 match those that the calling test gives its model.
    auto context = std::make_shared<platform::Context>();
    CmpApi api(context, 314, 3);
    CallResponder responder(context);
    Recorder listener;
    // Registered before the first publish, so the text covers the answer to registering with no
    // model as well as the later events.
    responder.apiCall("addEventListener", 2, listener.callback());
    publish(api);

    std::vector<Value> idValues;
    for (std::int64_t id : vendorIds) idValues.emplace_back(id);
    std::string out;
    const auto ask = [&](const std::string& command, Values params) {
        Recorder caller;
        responder.apiCall(command, 2, caller.callback(), std::move(params));
        out += command + ": ";
        // A wrong number of callbacks goes into the text and the remaining commands still run. The
        // cast to void lets the lambda append and return in one statement.
        if (caller.size() != 1) return void(out += "no single answer\n");
        // Asking for the base type accepts whichever kind of response the command gives; text()
        // then sorts out which it is.
        const auto answer = responseOf<response::Response>(caller.last());
        out += (answer ? text(*answer) : std::string("not a response")) + "\n";
    };
    ask("ping", {});
    ask("getTCData", {});
    ask("getTCData", {Value(Values(idValues))});
    ask("getInAppTCData", {});
    ask("getInAppTCData", {Value(Values(idValues))});
    publish(api);  // the same again: no event
    // Passing no string moves the API away from the published state, so the publish after it is a
    // real change and not another repeat.
    api.update(std::nullopt, false, false);
    publish(api);
    // The number of events is part of the text, so an extra or missing event counts as a
    // difference even if the contents agree.
    out += "listener heard " + std::to_string(listener.size()) + "\n";
    for (std::size_t i = 0; i < listener.size(); ++i) {
        const auto heard = responseOf<response::Response>(listener.at(i));
        out += "event: " + (heard ? text(*heard) : std::string("not a response")) + "\n";
    }
    return out;
}

// The first line where two texts differ, or none.
void expectSameLines(const std::string& expected, const std::string& actual)
{
    // Both texts end in a line break, so once one has run out it reads as an empty line and
    // differs from any non-empty line left in the other. Success needs both to end together.
    std::istringstream a(expected);
    std::istringstream b(actual);
    std::string left;
    std::string right;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(a, left));
        const bool moreActual = static_cast<bool>(std::getline(b, right));
        if (!more && !moreActual) return;
        // Whole lines are compared but at most 600 characters of each are printed, since the runs
        // for a large vendor list can be very long. Stopping here avoids a chain of follow-on
        // differences.
        if (left != right) {
            ADD_FAILURE() << "line " << line << " differs:\n  " << left.substr(0, 600) << "\n  "
                          << right.substr(0, 600);
            return;
        }
    }
}

// ---- The models ----

// A version-1 string: purposes 1-3, vendors 8 and 21 by exception to a
// default consent over ids 1-21.
std::string versionOneString()
{
    Bits bits;
    bits.put(1, 6).put(15000000000, 36).put(15000000000, 36).put(10, 12).put(3, 12).put(1, 6).letters("EN");
    bits.put(7, 12).field({1, 2, 3}, 24);
    // Highest vendor id 21, range encoding, default consent on, two entries. With that default,
    // the entries name the vendors that do not have consent.
    bits.put(21, 16).put(1, 1).put(1, 1).put(2, 12);
    // The two ranges are 1-7 and 9-20. Taken out of 1-21, they leave 8 and 21.
    bits.put(1, 1).put(1, 16).put(7, 16).put(1, 1).put(9, 16).put(20, 16);
    return bits.base64();
}

// One way of filling a model before it is encoded. The flag picks the real vendor list or the
// small one. One test runs decide twice on separate models and expects equal results, so it must
// not keep state between runs.
struct Case {
    const char* name;
    bool realList;
    std::function<void(TCModel&)> decide;
};

// The ids are sparse on purpose: 33 lies below the highest id, 40, yet is not in the list, which
// lets the cases below give consent or a restriction to a vendor that encoding has to take out.
const std::vector<VendorSpec> smallList = {
    {2, {1, 2}, {}}, {6, {1}, {2, 7}}, {8, {3}, {4}}, {9, {}, {2}}, {21, {1, 4}, {7}}, {40, {2}, {}},
};

void acceptAll(TCModel& m)
{
    m.setAll();
    m.specialFeatureOptins.set({1, 2});
}

const std::vector<Case> cases = {
    {"fresh", false, [](TCModel&) {}},
    {"accept all", false, acceptAll},
    {"deny all after accept all: emptied vectors keep their highest ids", false,
     [](TCModel& m) {
         acceptAll(m);
         m.unsetAll();
     }},
    {"per vendor, the highest objected to after being set", false,
     [](TCModel& m) {
         // After these steps 2, 21 and 33 are set, and encoding removes 33. The highest id still
         // set is then 21, although the vector has held 40, so the two models could disagree on
         // how far the ids run.
         m.vendorConsents.set({2, 21, 40});
         m.vendorConsents.unset(40);
         m.vendorConsents.set(33);  // not in the list: cleared on encoding
         m.vendorLegitimateInterests.set({6, 8, 9});
     }},
    {"legitimate interest, purpose 1 among it", false,
     [](TCModel& m) {
         // In the TCF, purpose 1 rests on consent alone, so a legitimate interest in it is a value
         // on which the model and the string could part ways.
         m.purposeLegitimateInterests.set({1, 2, 7});
         m.vendorLegitimateInterests.set({6, 8, 9, 21});
     }},
    // Vendor 33 is not in the list: encoding takes it out and leaves its
    // restriction empty, which the string still counts.
    {"publisher restrictions, one emptied", false,
     [](TCModel& m) {
         // The vendor is the first argument. Six additions make four restrictions, because vendors
         // 2 and 6 share one and 21 and 40 share another.
         m.publisherRestrictions.add(2, PurposeRestriction(2, RestrictionType::REQUIRE_CONSENT));
         m.publisherRestrictions.add(6, PurposeRestriction(2, RestrictionType::REQUIRE_CONSENT));
         m.publisherRestrictions.add(8, PurposeRestriction(4, RestrictionType::NOT_ALLOWED));
         m.publisherRestrictions.add(33, PurposeRestriction(5, RestrictionType::REQUIRE_CONSENT));
         m.publisherRestrictions.add(21, PurposeRestriction(7, RestrictionType::REQUIRE_LI));
         m.publisherRestrictions.add(40, PurposeRestriction(7, RestrictionType::REQUIRE_LI));
     }},
    {"service specific with the publisher segment and custom purposes", false,
     [](TCModel& m) {
         m.setIsServiceSpecific(true);
         m.setPurposeOneTreatment(true);
         m.setPublisherCountryCode("de");
         m.publisherConsents.set({1, 3});
         m.publisherLegitimateInterests.set({2});
         m.customPurposes = {{"1", "one"}, {"3", "three"}};
         // Id 5 has no entry among the custom purposes, which are 1 and 3, so this vector reaches
         // beyond them.
         m.publisherCustomConsents.set({1, 3, 5});
         m.publisherCustomLegitimateInterests.set({2});
         m.vendorConsents.set({2, 6});
     }},
    {"version-1 stored string, written as version 2", false,
     [](TCModel& m) {
         TCString::decode(versionOneString(), m);
         // Has to come after the decode, because the string itself carries version 1.
         m.setVersion(2);
     }},
    {"every vendor of the real list (ranges)", true, acceptAll},
    {"every other vendor of the real list (bit field)", true,
     [](TCModel& m) {
         // Takes the vendors at positions 0, 2, 4 and so on. Skipping every other one breaks up
         // the runs: a single id costs 17 bits as a range entry but one bit per id in a bit field,
         // so the bit field is shorter. Accepting every vendor has long runs, which favour ranges.
         std::int32_t n = 0;
         for (const auto& entry : *m.getGvl()->vendors())
             if (n++ % 2 == 0) m.vendorConsents.set(entry.second.id);
         m.vendorLegitimateInterests.set({1, 2, 3, 4, 5});
     }},
};

TEST(PublishedModel, AnswersFromTheEncodersModelAreThoseOfTheDecodedString)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment per case keeps the clock and context of one case out of the next.
        CoreEnv env;
        // Times that are no whole number of deciseconds, as a real clock's.
        env.clock->setWallMs(1'765'000'123'456);
        // Created after the clock is set, so its times end in 56 ms: 1765000123456 ms is
        // 17650001234.56 deciseconds, and the string can hold just the whole part. A handed-over
        // model that kept the rest would differ from the decoded one.
        TCModel model = env.model(c.realList ? env.realGvl() : env.gvl(smallList));
        model.setCmpId(core::model::StringOrNumber::Int(314));
        model.setCmpVersion(core::model::StringOrNumber::Int(3));
        c.decide(model);
        // Moves the clock on before updated(), so the creation and last-update times are not the
        // same and swapping them would show.
        env.clock->advance(1234);
        model.setConsentScreen(core::model::StringOrNumber::Int(2));
        model.updated();

        const TCString::Encoded encoded = TCString::encodeAll(model);

        // Stops this test before the pointer is dereferenced below.
        ASSERT_TRUE(encoded.decoded);
        TCModel decoded = TCString::decode(encoded.tcString, *env.context);
        // Compares the models field by field first. The decoded string is the expected side, so a
        // failure prints its line above that of the handed-over model.
        expectSameLines(text(decoded), text(*encoded.decoded));

        // Mixes ids that are in the small list with ids that are not, such as 1, 1007 and 2000,
        // and repeats 2 to cover duplicates in a filter.
        const std::vector<std::int64_t> vendorIds = {1, 2, 6, 21, 40, 1007, 2000, 2};
        const std::string fromModel = answersOf(
            [&](CmpApi& api) {
                // answersOf publishes three times, so each publish gets its own copy and nothing
                // done to one can carry over to the next.
                api.update(encoded.tcString, std::make_shared<TCModel>(*encoded.decoded), false, true);
            },
            vendorIds);
        // The same string and flags, but with no model beside it. This is the reference for the
        // comparison below.
        const std::string fromString =
            answersOf([&](CmpApi& api) { api.update(encoded.tcString, false, true); }, vendorIds);
        expectSameLines(fromString, fromModel);
    }
}

// The one pass answers what the three separate operations answer.
TEST(PublishedModel, OnePassGivesTheStringAndKeysOfTheSeparateOperations)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreEnv env;
        // Builds equal models from one environment. Two are needed because encoding can change its
        // model, for example by removing vendors that are not in the list, and the second path
        // must not start from what the first left behind.
        const auto make = [&] {
            TCModel made = env.model(c.realList ? env.realGvl() : env.gvl(smallList));
            made.setCmpId(core::model::StringOrNumber::Int(314));
            c.decide(made);
            return made;
        };
        TCModel once = make();
        TCModel separately = make();

        // The counters are cumulative, so differences are used. This reading comes after both
        // models are built, since the version-1 case decodes a string while being set up and that
        // decode must not be counted.
        const auto before = TCString::counts();
        const TCString::Encoded encoded = TCString::encodeAll(once);
        EXPECT_EQ(TCString::counts().encodes - before.encodes, 1U);
        // The model that comes with the string has to be made without decoding that string again.
        EXPECT_EQ(TCString::counts().decodes - before.decodes, 0U);

        // Runs after the counter checks because this call encodes as well and would raise the
        // count to 2.
        EXPECT_EQ(encoded.tcString, TCString::encode(separately));
        EXPECT_EQ(encoded.keys, TCString::encodeIabTCFKeys(separately));
    }
}

}  // namespace
}  // namespace vardenix::services::iabtcf::cmpApi
