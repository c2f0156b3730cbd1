/*
 * Tests CmpApi, the side that writes the shared state: its constructor stores the CMP ids, update
 * sets the statuses and the model from a TC string, and disable shuts the API down. CallResponder
 * reads the same state through the context, so several tests pair the two and watch what callers
 * and listeners receive. An update whose TCData differs from the last one is passed on to the
 * registered listeners. The state belongs to the context and outlasts the CmpApi object; only a
 * reset clears it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/iabtcf/cmpApi/CmpApi.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/Constants.h"
#include "services/iabtcf/cmpApi/response/Ping.h"
#include "services/iabtcf/cmpApi/response/TCData.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/errors/Errors.h"
#include "tests/services/iabtcf/cmpApi/CmpApiTestSupport.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::iabtcf::cmpApi {
namespace {

using testing::CmpApiTest;
using testing::CoreFields;
using testing::coreTCString;
using testing::Recorder;
using testing::responseOf;

// Returns a marker text when nothing is thrown, so a missing error shows up as a readable
// mismatch. Exceptions not derived from std::exception pass through.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(nothing raised)";
}

using CmpApiFrame = CmpApiTest;

TEST_F(CmpApiFrame, ConstructionChecksTheIdsBeforeStoringThem)
{
    EXPECT_STREQ(API_KEY, "__tcfapi");
    // The lowest accepted cmpId is 2, while a cmpVersion may be 0 but not negative.
    EXPECT_EQ(messageOf([&] { CmpApi(context, 1, 0); }), "Invalid cmpId: 1");
    // Both values are bad here and the id is the one reported, so it is checked first.
    EXPECT_EQ(messageOf([&] { CmpApi(context, 1, -1); }), "Invalid cmpId: 1");
    EXPECT_EQ(messageOf([&] { CmpApi(context, 2, -1); }), "Invalid cmpVersion: -1");
    // The last attempt had a valid id and a bad version, yet the id was not stored: both checks
    // finish before the first write.
    EXPECT_EQ(model().cmpId, std::nullopt);
    EXPECT_EQ(model().cmpVersion, std::nullopt);

    CmpApi api(context, 2, 0);
    EXPECT_EQ(model().cmpId, 2);
    EXPECT_EQ(model().cmpVersion, 0);
    EXPECT_EQ(model().cmpStatus, CmpStatus::LOADING);
}

// An absent tcString means that the GDPR does not apply, which is different from an empty one,
// meaning that it applies but no choice has been stored yet.
struct UpdateCase {
    const char* what;
    bool modelBefore;
    std::optional<std::string> tcString;
    bool uiVisible;
    DisplayStatus display;
    EventStatus event;
    bool gdprApplies;
    bool modelAfter;
};

TEST_F(CmpApiFrame, UpdateSetsStatusesByUiAndByTheModelThatWasThereBefore)
{
    const std::string tc = coreTCString({});
    // A visible UI gives VISIBLE and CMP_UI_SHOWN whatever came before. With the UI hidden, the
    // model present before the call decides: none gives DISABLED and TC_LOADED, an existing one
    // gives HIDDEN and USER_ACTION_COMPLETE. The model that the call itself creates does not
    // count.
    const UpdateCase cases[] = {
        {"first string, UI hidden", false, tc, false, DisplayStatus::DISABLED, EventStatus::TC_LOADED, true, true},
        {"first empty string", false, "", false, DisplayStatus::DISABLED, EventStatus::TC_LOADED, true, true},
        {"later string, UI hidden", true, tc, false, DisplayStatus::HIDDEN, EventStatus::USER_ACTION_COMPLETE, true,
         true},
        {"UI shown without a model", false, tc, true, DisplayStatus::VISIBLE, EventStatus::CMP_UI_SHOWN, true, true},
        {"UI shown with a model", true, tc, true, DisplayStatus::VISIBLE, EventStatus::CMP_UI_SHOWN, true, true},
        {"no string after a model", true, std::nullopt, false, DisplayStatus::HIDDEN, EventStatus::USER_ACTION_COMPLETE,
         false, false},
        {"no string, no model", false, std::nullopt, false, DisplayStatus::DISABLED, EventStatus::TC_LOADED, false,
         false},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.what);
        CmpApiModel::reset(*context);
        // Has to follow the reset, since the constructor writes its ids into the model that the
        // reset clears.
        CmpApi api(context, 10, 3);
        if (c.modelBefore) api.update(coreTCString({}), false);
        // A recognisable value, so that the rows without a string can show that update leaves
        // tcString alone even though it drops the model.
        model().tcString = "previous";

        api.update(c.tcString, c.uiVisible);

        EXPECT_EQ(model().cmpStatus, CmpStatus::LOADED);
        EXPECT_EQ(model().displayStatus, c.display);
        EXPECT_EQ(model().eventStatus, c.event);
        EXPECT_EQ(model().gdprApplies, c.gdprApplies);
        EXPECT_EQ(model().tcModel != nullptr, c.modelAfter);
        EXPECT_EQ(model().tcString, c.tcString ? *c.tcString : "previous");
    }
}

TEST_F(CmpApiFrame, UpdateReadsTheStringAndImposesItsOwnServiceSpecificFlag)
{
    CoreFields fields;
    fields.cmpId = 31;
    fields.isServiceSpecific = true;
    fields.vendorConsents = {3, 9};
    CmpApi api(context, 10, 3, false);
    // The string carries cmpId 31 and the service specific flag set, while this CmpApi was built
    // with 10 and false. The decoded model keeps the string's id but takes the flag from the
    // CmpApi.
    api.update(coreTCString(fields), false);
    ASSERT_TRUE(model().tcModel);
    EXPECT_EQ(model().tcModel->getCmpId().asInt(), 31);
    EXPECT_TRUE(model().tcModel->vendorConsents.has(9));
    EXPECT_FALSE(model().tcModel->getIsServiceSpecific());

    // The opposite combination, which rules out that the flag is merely cleared every time.
    CmpApi serviceSpecific(context, 10, 3, true);
    fields.isServiceSpecific = false;
    serviceSpecific.update(coreTCString(fields), false);
    EXPECT_TRUE(model().tcModel->getIsServiceSpecific());
}

TEST_F(CmpApiFrame, AnEmptyStringGivesAFreshModelCarryingTheCmpIds)
{
    CmpApi api(context, 10, 3);
    api.update("", false);
    ASSERT_TRUE(model().tcModel);
    // With nothing to decode, the ids come from the CmpApi's constructor, 10 and 3, in contrast to
    // a real string, which brings its own.
    EXPECT_EQ(model().tcModel->getCmpId().asInt(), 10);
    EXPECT_EQ(model().tcModel->getCmpVersion().asInt(), 3);
    EXPECT_TRUE(model().tcModel->vendorConsents.getSize() == 0);
    EXPECT_EQ(model().tcString, "");
}

TEST_F(CmpApiFrame, AStringThatFailsToDecodeKeepsTheOldModelAndString)
{
    CmpApi api(context, 10, 3);
    const std::string good = coreTCString({});
    api.update(good, false);
    // Holding the pointer keeps the old model alive, so the comparison below is about the same
    // object and not one that happens to reuse its address.
    const std::shared_ptr<core::TCModel> before = model().tcModel;

    EXPECT_THROW(api.update("!!not a tc string", true), core::errors::DecodingError);

    EXPECT_EQ(model().tcModel, before);
    EXPECT_EQ(model().tcString, good);
    // The statuses were already set when the string was read.
    EXPECT_EQ(model().displayStatus, DisplayStatus::VISIBLE);
    EXPECT_EQ(model().eventStatus, EventStatus::CMP_UI_SHOWN);
}

TEST_F(CmpApiFrame, DisableSilencesEverythingUntilReset)
{
    CmpApi api(context, 10, 3);
    CallResponder responder(context);
    api.disable();
    EXPECT_EQ(model().cmpStatus, CmpStatus::ERROR);

    // The two sides react differently: update raises an error for the code that owns the CmpApi,
    // whereas a call through the responder simply gets no answer.
    EXPECT_EQ(messageOf([&] { api.update("", false); }), "CmpApi Disabled");
    EXPECT_EQ(model().tcModel, nullptr);
    Recorder caller;
    responder.apiCall("ping", 2, caller.callback());
    EXPECT_EQ(caller.size(), 0u);

    // The disabled flag sits in the shared model, so after the reset the same CmpApi and responder
    // work again without being rebuilt.
    CmpApiModel::reset(*context);
    responder.apiCall("ping", 2, caller.callback());
    EXPECT_EQ(caller.size(), 1u);
    EXPECT_NO_THROW(api.update("", false));
}

TEST_F(CmpApiFrame, ModelAndListenersOutliveTheCmpApiThatSetThem)
{
    {
        CmpApi api(context, 10, 3);
        api.update("", false);
    }
    // Created only after the CmpApi is gone, on the same context, so the answer can come from
    // nowhere but the context's state.
    CallResponder responder(context);
    Recorder caller;
    responder.apiCall("getTCData", 2, caller.callback());
    auto tcData = responseOf<response::TCData>(caller.last());
    ASSERT_TRUE(tcData);
    EXPECT_EQ(tcData->cmpId, 10);
    EXPECT_EQ(tcData->tcString, "");
}

// Listeners hear of every update that changes what their TCData holds, with
// their own listener id, and of no update that changes nothing.
TEST_F(CmpApiFrame, ListenersAreAnsweredAfterEachUpdateThatChangesTheTCData)
{
    CmpApi api(context, 10, 3);
    CallResponder responder(context);
    // Gives the context a model first; otherwise the registrations below would be queued and not
    // answered right away.
    api.update("", false);
    Recorder first, second;
    responder.apiCall("addEventListener", 2, first.callback());
    responder.apiCall("addEventListener", 2, second.callback(), {Value::ids({4})});
    // This first answer belongs to the registration itself, so the counts below are always one
    // higher than the number of updates heard.
    ASSERT_EQ(first.size(), 1u);

    CoreFields fields;
    fields.vendorConsents = {4};
    api.update(coreTCString(fields), true);

    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    auto shown = responseOf<response::TCData>(second.last());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->listenerId, 1);
    EXPECT_EQ(shown->eventStatus, EventStatus::CMP_UI_SHOWN);
    ASSERT_TRUE(shown->vendor->consents.find("4"));
    EXPECT_TRUE(*shown->vendor->consents.find("4"));

    // The string is the same as before. The event status alone changes, from CMP_UI_SHOWN to
    // USER_ACTION_COMPLETE, and that is enough to notify the listeners.
    api.update(coreTCString(fields), false);  // the user closed the UI
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(responseOf<response::TCData>(first.last())->eventStatus, EventStatus::USER_ACTION_COMPLETE);

    // String and statuses now match the previous update, so the TCData is equal and nobody is
    // called.
    api.update(coreTCString(fields), false);  // nothing new
    EXPECT_EQ(first.size(), 3u);

    responder.apiCall("removeEventListener", 2, Recorder().callback(), {Value(0)});
    api.update(std::nullopt, false);  // the GDPR no longer applies
    EXPECT_EQ(first.size(), 3u);
    // Its four answers are the registration, the UI being shown, the UI being closed, and this
    // update without a string.
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(responseOf<response::TCData>(second.last())->gdprApplies, false);
}

TEST_F(CmpApiFrame, AThrowingListenerDoesNotBreakTheUpdate)
{
    vardenix::testing::CapturedConsole console;
    CmpApi api(context, 10, 3);
    CallResponder responder(context);
    api.update("", false);
    int calls = 0;
    responder.apiCall("addEventListener", 2, [&](const Values&) {
        // The first call is the registration's own answer, made inside apiCall, and must succeed;
        // the exception is saved for the update.
        if (++calls > 1) throw std::runtime_error("listener broke");
    });
    Recorder after;
    responder.apiCall("addEventListener", 2, after.callback());

    EXPECT_NO_THROW(api.update(coreTCString({}), true));
    // One answer from registering and one from the update, which reached this listener although
    // the one before it threw.
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(model().tcString, coreTCString({}));
    EXPECT_TRUE(console.contains("listener broke"));
}

}  // namespace
}  // namespace vardenix::services::iabtcf::cmpApi
