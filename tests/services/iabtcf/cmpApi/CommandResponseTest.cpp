/*
 * Sends CMP API commands through a CallResponder over a fresh context and checks the answers
 * against the model state that each test prepares. A test usually fills the TCModel first, then
 * issues the command, because an answer copies the state at the time of the call. Typed answers
 * are unpacked from the callback's list with responseOf, while vendor lists are read from the list
 * directly. Failures show up in three ways: as a thrown exception with no callback, as a null
 * command, or as fields left unset. Expected id maps are written in the order in which the answer
 * lists them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/command/CommandMap.h"
#include "services/iabtcf/cmpApi/response/GVLData.h"
#include "services/iabtcf/cmpApi/response/InAppTCData.h"
#include "services/iabtcf/cmpApi/response/Ping.h"
#include "services/iabtcf/cmpApi/response/TCData.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"
#include "tests/services/iabtcf/cmpApi/CmpApiTestSupport.h"

namespace vardenix::services::iabtcf::cmpApi {
namespace {

using core::model::RestrictionType;
using core::model::gvl::IdMap;
using core::model::gvl::Vendor;
using core::model::gvl::VendorList;
using response::BooleanVectorOrString;
using response::Restrictions;
using testing::CmpApiTest;
using testing::Recorder;
using testing::responseOf;

using Flags = BooleanVectorOrString::MapStringBool;

// Wraps the entries as the map form rather than the text form. Entries are compared as a sequence,
// so expected pairs must stand in the answer's order.
BooleanVectorOrString flags(Flags entries)
{
    return BooleanVectorOrString{std::move(entries)};
}

// The base class creates the context before this class's members are initialised, so the responder
// can take it here and share the model that the tests edit.
class CommandResponseTest : public CmpApiTest {
protected:
    CallResponder responder{context};

    // Puts the context into the state where the GDPR applies and a model is present. The string is
    // a plain marker that no decoder has to accept, so finding it in an answer shows that it was
    // passed through. The reference stays valid until model().tcModel is replaced.
    core::TCModel& giveModel()
    {
        model().gdprApplies = true;
        model().tcString = "the string";
        model().tcModel = std::make_shared<core::TCModel>(*context);
        return *model().tcModel;
    }

    // Uses a new Recorder for each command, so the count of one covers this command alone. The
    // check is a non-fatal EXPECT because gtest's ASSERT cannot be used in a function that returns
    // a value; the empty list stands in when no callback came.
    Values call(const std::string& command, Values params = {})
    {
        Recorder caller;
        responder.apiCall(command, 2, caller.callback(), std::move(params));
        EXPECT_EQ(caller.size(), 1u) << command;
        return caller.size() ? caller.last() : Values{};
    }

    std::shared_ptr<response::TCData> tcData(Values params = {})
    {
        // responseOf gives null for a refusal or another kind of answer, and that is recorded here
        // as a failure of the calling test.
        auto data = responseOf<response::TCData>(call("getTCData", std::move(params)));
        EXPECT_TRUE(data);
        return data;
    }

    // A vendor list of version 42 with vendors 1 and 8, built without a download.
    std::shared_ptr<const VendorList> vendorList()
    {
        // Ids 1 and 8 leave a gap, so finding vendor 8 later depends on its id and not on its
        // position among the two entries.
        auto vendors = std::make_shared<IdMap<Vendor>>();
        for (std::int32_t id : {1, 8}) {
            Vendor vendor;
            vendor.id = id;
            vendor.name = "Vendor " + std::to_string(id);
            vendor.purposes = {1};
            vendors->put(id, vendor);
        }
        // The 42 is the list version that the tests ask for. The remaining tables are null, since
        // the checks on this list read just its version and its vendors.
        return std::make_shared<VendorList>(std::string("2024-01-01T00:00:00Z"), 2, 42, 2, vendors, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
};

// A ping has to work with no TCModel in place: the list version falls back to 0, and gdprApplies
// is unset, which is a different answer from false.
TEST_F(CommandResponseTest, PingBeforeAnyUpdate)
{
    auto ping = responseOf<response::Ping>(call("ping"));
    ASSERT_TRUE(ping);
    EXPECT_TRUE(ping->cmpLoaded);
    EXPECT_EQ(ping->cmpStatus, CmpStatus::LOADING);
    EXPECT_EQ(ping->displayStatus, DisplayStatus::HIDDEN);
    EXPECT_EQ(ping->apiVersion, "2");
    EXPECT_EQ(ping->gvlVersion, 0);
    EXPECT_EQ(ping->gdprApplies, std::nullopt);
    EXPECT_EQ(ping->cmpId, std::nullopt);
    EXPECT_EQ(ping->tcfPolicyVersion, 2);
}

TEST_F(CommandResponseTest, PingReportsTheModelsVendorListVersion)
{
    // No vendor list is attached to this model, so 31 can come from its version field alone.
    giveModel().setVendorListVersion(core::model::StringOrNumber::Int(31));
    EXPECT_EQ(responseOf<response::Ping>(call("ping"))->gvlVersion, 31);
}

// The first answer is held across the change from 12 to 13. It would read 13 if a response
// referred back to the model instead of copying from it.
TEST_F(CommandResponseTest, ResponsesAreSnapshots)
{
    model().cmpId = 12;
    auto first = responseOf<response::Ping>(call("ping"));
    model().cmpId = 13;
    EXPECT_EQ(first->cmpId, 12);
    EXPECT_EQ(responseOf<response::Ping>(call("ping"))->cmpId, 13);
}

// Each map runs from 1 to the highest id of its vector, with gaps written as false: setting
// purposes 1 and 3 gives 1 true, 2 false, 3 true. A vector that was not touched, such as the
// allowed vendors, gives an empty map and not an unset field.
TEST_F(CommandResponseTest, TCDataWithoutFilterListsEveryIdUpToEachVectorsHighest)
{
    core::TCModel& tc = giveModel();
    // Given in lower case, expected below as FR.
    tc.setPublisherCountryCode("fr");
    tc.setPurposeOneTreatment(true);
    tc.purposeConsents.set({1, 3});
    tc.purposeLegitimateInterests.set(2);
    tc.specialFeatureOptins.set(1);
    tc.vendorConsents.set({2, 3});
    tc.vendorLegitimateInterests.set(1);
    tc.vendorsDisclosed.set({1, 2});
    tc.publisherConsents.set(2);
    tc.publisherCustomLegitimateInterests.set(1);
    model().cmpId = 10;
    model().eventStatus = EventStatus::TC_LOADED;

    auto data = tcData();

    EXPECT_EQ(data->cmpId, 10);
    EXPECT_EQ(data->gdprApplies, true);
    EXPECT_EQ(data->listenerId, std::nullopt);
    EXPECT_EQ(data->eventStatus, EventStatus::TC_LOADED);
    EXPECT_EQ(data->tcString, "the string");
    EXPECT_EQ(data->publisherCC, "FR");
    EXPECT_TRUE(data->purposeOneTreatment);
    EXPECT_FALSE(data->isServiceSpecific);
    EXPECT_EQ(data->purpose->consents, flags({{"1", true}, {"2", false}, {"3", true}}));
    EXPECT_EQ(data->purpose->legitimateInterests, flags({{"1", false}, {"2", true}}));
    EXPECT_EQ(data->specialFeatureOptins, flags({{"1", true}}));
    EXPECT_EQ(data->vendor->consents, flags({{"1", false}, {"2", true}, {"3", true}}));
    EXPECT_EQ(data->vendor->legitimateInterests, flags({{"1", true}}));
    EXPECT_EQ(data->outOfBand->disclosedVendors, flags({{"1", true}, {"2", true}}));
    EXPECT_EQ(data->outOfBand->allowedVendors, flags({}));
    EXPECT_EQ(data->publisher->consents, flags({{"1", false}, {"2", true}}));
    EXPECT_EQ(data->publisher->customPurpose.consents, flags({}));
    EXPECT_EQ(data->publisher->customPurpose.legitimateInterests, flags({{"1", true}}));
    EXPECT_EQ(data->publisher->restrictions, Restrictions{Restrictions::MapOfMap{}});
}

// The filter names ids 3, 1, 3, 70000 and -2. The second 3 is dropped and the rest keep their
// order; 70000, which exceeds a 16-bit vendor id, and -2 are listed as false rather than refused.
// Vendor 5 has consent but is not asked for, so it is absent. Purposes stay unfiltered.
TEST_F(CommandResponseTest, VendorIdFilterNarrowsOnlyTheVendorMapsInListOrder)
{
    core::TCModel& tc = giveModel();
    tc.purposeConsents.set(2);
    tc.vendorConsents.set({1, 5});
    tc.vendorsAllowed.set(3);

    auto data = tcData({Value::ids({3, 1, 3, 70000, -2})});

    EXPECT_EQ(data->vendor->consents, flags({{"3", false}, {"1", true}, {"70000", false}, {"-2", false}}));
    EXPECT_EQ(data->vendor->legitimateInterests, flags({{"3", false}, {"1", false}, {"70000", false}, {"-2", false}}));
    EXPECT_EQ(data->outOfBand->allowedVendors, flags({{"3", true}, {"1", false}, {"70000", false}, {"-2", false}}));
    EXPECT_EQ(data->purpose->consents, flags({{"1", false}, {"2", true}}));
}

// Clearing a vector keeps its highest id. After 3 is set and everything unset, the answer lists 1
// to 3 as false; a vector that forgot its highest id would give an empty map.
TEST_F(CommandResponseTest, AnEmptiedVectorStillListsItsOldIdsAsUnset)
{
    core::TCModel& tc = giveModel();
    tc.vendorConsents.set(3);
    tc.unsetAllVendorConsents();
    EXPECT_EQ(tcData()->vendor->consents, flags({{"1", false}, {"2", false}, {"3", false}}));
}

TEST_F(CommandResponseTest, WithoutTheGdprTheTCStringFieldsStayUnset)
{
    core::TCModel& tc = giveModel();
    tc.setPurposeOneTreatment(true);
    tc.vendorConsents.set(1);
    // Must follow giveModel, which sets the flag to true. The filled model stays in place, so the
    // unset fields below result from this flag and not from missing data.
    model().gdprApplies = false;

    auto data = tcData();

    EXPECT_EQ(data->gdprApplies, false);
    EXPECT_EQ(data->tcString, std::nullopt);
    EXPECT_EQ(data->publisherCC, std::nullopt);
    EXPECT_EQ(data->purpose, std::nullopt);
    EXPECT_EQ(data->vendor, std::nullopt);
    EXPECT_EQ(data->specialFeatureOptins, std::nullopt);
    EXPECT_EQ(data->publisher, std::nullopt);
    EXPECT_EQ(data->outOfBand, std::nullopt);
    // The model holds true here, so false shows that the plain flag keeps its default as well.
    EXPECT_FALSE(data->purposeOneTreatment);
}

TEST_F(CommandResponseTest, RestrictionsAreKeyedByPurposeThenVendor)
{
    core::TCModel& tc = giveModel();
    using core::model::PurposeRestriction;
    // The vendor comes first in add, whereas the answer groups by purpose. Vendor 7 therefore
    // appears twice below, under purpose 2 beside vendor 5 and alone under purpose 3.
    tc.publisherRestrictions.add(7, PurposeRestriction(3, RestrictionType::NOT_ALLOWED));
    tc.publisherRestrictions.add(7, PurposeRestriction(2, RestrictionType::REQUIRE_CONSENT));
    tc.publisherRestrictions.add(5, PurposeRestriction(2, RestrictionType::REQUIRE_CONSENT));

    const Restrictions expected{Restrictions::MapOfMap{
        {"2", {{"5", RestrictionType::REQUIRE_CONSENT}, {"7", RestrictionType::REQUIRE_CONSENT}}},
        {"3", {{"7", RestrictionType::NOT_ALLOWED}}},
    }};
    EXPECT_EQ(tcData()->publisher->restrictions, expected);
}

// Both commands run with the same filter on the same model, so the shared parts can be compared
// directly. Vendor 5 is marked as disclosed to make sure that outOfBand is left out even when
// there is something to report.
TEST_F(CommandResponseTest, InAppTCDataIsTCDataWithoutListenerAndOutOfBand)
{
    core::TCModel& tc = giveModel();
    tc.vendorConsents.set({1, 5});
    tc.vendorsDisclosed.set(5);

    auto inApp = responseOf<response::InAppTCData>(call("getInAppTCData", {Value::ids({5})}));
    auto full = tcData({Value::ids({5})});

    ASSERT_TRUE(inApp);
    EXPECT_EQ(inApp->listenerId, std::nullopt);
    EXPECT_EQ(inApp->outOfBand, std::nullopt);
    EXPECT_EQ(inApp->vendor, full->vendor);
    EXPECT_EQ(inApp->purpose, full->purpose);
    EXPECT_EQ(inApp->publisher, full->publisher);
    EXPECT_EQ(inApp->tcString, full->tcString);
}

TEST_F(CommandResponseTest, AddEventListenerAnswersWithItsNewIdAndItsFilter)
{
    core::TCModel& tc = giveModel();
    tc.vendorConsents.set({2, 4});
    tc.vendorsDisclosed.set(4);
    // Takes the first listener id, so the next registration answers with 1. Its Recorder ends with
    // the call, but the callback shares ownership of the recorded list and can still be run later.
    call("addEventListener");

    auto data = responseOf<response::TCData>(call("addEventListener", {Value::ids({4})}));

    ASSERT_TRUE(data);
    EXPECT_EQ(data->listenerId, 1);
    EXPECT_EQ(data->vendor->consents, flags({{"4", true}}));
    EXPECT_EQ(data->outOfBand->disclosedVendors, flags({{"4", true}}));
    EXPECT_EQ(model().eventQueue.getSize(), 2);
}

// Built directly, outside any responder: a refused listener is not kept.
TEST_F(CommandResponseTest, AListenerWithABadVendorListIsNeverRegistered)
{
    giveModel();
    Recorder caller;
    // The parameter is a list with nothing in it, which is not the same as no parameter. Building
    // the command succeeds; the refusal comes from answer().
    auto command = command::CommandMap::getCommand(context, "addEventListener", caller.callback(), Value(Values{}));
    ASSERT_TRUE(command);
    EXPECT_THROW(command->answer(), std::runtime_error);
    EXPECT_EQ(model().eventQueue.getSize(), 0);
    EXPECT_EQ(caller.size(), 0u);
}

TEST_F(CommandResponseTest, VendorListFromAGVLDataParameter)
{
    // Nothing is fetched from it; a list that is not given whole needs one.
    core::GVL::setBaseUrl(*context, "http://127.0.0.1/");
    giveModel();
    auto list = vendorList();
    auto data = std::make_shared<response::GVLData>();
    data->vendorListVersion = 42;
    data->tcfPolicyVersion = 2;
    data->gvlSpecificationVersion = 2;
    data->vendors = list->vendors();

    const Values reply = call("getVendorList", {Value(std::shared_ptr<const response::GVLData>(data))});

    ASSERT_TRUE(isAnswer(reply));
    // A vendor list sits in the value under its own type and not as a Response, so responseOf
    // would give null for it.
    const auto* answered = reply[0].getIf<std::shared_ptr<const VendorList>>();
    ASSERT_TRUE(answered && *answered);
    EXPECT_EQ((*answered)->vendorListVersion(), 42);
    ASSERT_TRUE((*answered)->vendors());
    EXPECT_TRUE((*answered)->vendors()->find(8));
}

TEST_F(CommandResponseTest, VendorListOfTheModelForItsOwnVersionOnly)
{
    core::GVL::setBaseUrl(*context, "");
    core::TCModel& tc = giveModel();
    tc.gvl_ = std::make_shared<core::GVL>(context, core::VersionOrVendorList(vendorList()));

    // No parameter, the number 42 and the text "42" all have to lead to the model's own list of
    // version 42.
    for (const Values& params : {Values{}, Values{Value(42)}, Values{Value("42")}}) {
        const Values reply = call("getVendorList", params);
        const auto* answered = reply.empty() ? nullptr : reply[0].getIf<std::shared_ptr<const VendorList>>();
        ASSERT_TRUE(answered && *answered);
        EXPECT_EQ((*answered)->vendorListVersion(), 42);
    }

    // One Recorder serves all the failing calls, so its size of 0 at the end shows that none of
    // them reached the callback before throwing.
    Recorder caller;
    for (const Values& params : {Values{Value(41)}, Values{Value(true)}}) {
        EXPECT_THROW(responder.apiCall("getVendorList", 2, caller.callback(), params), std::logic_error);
    }
    // With the list gone, even a call that names no version has nothing to answer with and throws.
    tc.gvl_ = nullptr;
    EXPECT_THROW(responder.apiCall("getVendorList", 2, caller.callback()), std::logic_error);
    EXPECT_EQ(caller.size(), 0u);
}

// Labels match by exact case, so PING and Ping build nothing, and neither does a valid label with
// an empty callback. The result is a null pointer, not an exception.
TEST_F(CommandResponseTest, CommandMapBuildsOnlyExactLabelsAndOnlyWithACallback)
{
    EXPECT_EQ(command::CommandMap::getCommand(context, "PING", Recorder().callback(), Value()), nullptr);
    EXPECT_EQ(command::CommandMap::getCommand(context, "Ping", Recorder().callback(), Value()), nullptr);
    EXPECT_EQ(command::CommandMap::getCommand(context, "ping", Callback(), Value()), nullptr);

    // Two requests under one label must yield separate objects, each with its own parameter. A
    // shared instance would let the second call overwrite the filter of the first.
    Recorder one, two;
    auto first = command::CommandMap::getCommand(context, "getTCData", one.callback(), Value::ids({1}));
    auto second = command::CommandMap::getCommand(context, "getTCData", two.callback(), Value());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->param, Value::ids({1}));
    EXPECT_TRUE(second->param.isNone());
}

}  // namespace
}  // namespace vardenix::services::iabtcf::cmpApi
