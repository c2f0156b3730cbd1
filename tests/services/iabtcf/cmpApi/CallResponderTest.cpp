/*
 * Drives CallResponder the way a host page would, through apiCall with a command, a version, a
 * callback and parameters. A call is answered at once, refused, dropped, or put in the responder's
 * own queue until a model exists; purgeQueuedCalls then replays the queue in order. The model
 * hangs on the context, so responders on the same context share it, and a test must reset it
 * before reusing the context for another case. Custom commands given at construction can add new
 * names or wrap built-in ones, in which case they see the response before the caller does.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/response/Ping.h"
#include "services/iabtcf/cmpApi/response/TCData.h"
#include "services/iabtcf/core/TCModel.h"
#include "tests/services/iabtcf/cmpApi/CmpApiTestSupport.h"

namespace vardenix::services::iabtcf::cmpApi {
namespace {

using testing::CmpApiTest;
using testing::isRefusal;
using testing::Recorder;
using testing::responseOf;

class CallResponderTest : public CmpApiTest {
protected:
    // Supplies the least that lets getTCData and addEventListener answer: the GDPR flag, an empty
    // string and a model. It has no vendor list, so getVendorList still fails. It does not replay
    // waiting calls; a test must call purgeQueuedCalls itself.
    void giveModel()
    {
        model().gdprApplies = true;
        model().tcString = "";
        model().tcModel = std::make_shared<core::TCModel>(*context);
    }
};

// What the caller can observe. Raises throws out of apiCall, while Refused reports through the
// callback. Silent, CustomRan and Queued all leave the caller's callback untouched and differ in
// whether the custom function ran or the queue grew.
enum class Outcome { Raises, Refused, Silent, CustomRan, Answered, Queued };

struct CheckCase {
    const char* what;
    std::optional<std::string> command;
    std::int32_t version;
    bool withCallback;
    bool disabled;
    bool withModel;
    Outcome outcome;
};

// The checks of apiCall in their order: each row is decided by the first
// check that applies, so a row also shows which later check did not run.
TEST_F(CallResponderTest, ChecksRunInOrderAndTheFirstThatAppliesDecides)
{
    // Rows with two problems fix the order. A missing callback raises even when disabled; version
    // 1 is refused even when disabled; an unknown name stays silent when disabled, so the command
    // is looked up only after the disabled check. Whether a model exists matters last, and only
    // for commands that need one.
    const CheckCase cases[] = {
        {"no callback, even while disabled", "ping", 2, false, true, false, Outcome::Raises},
        {"no command name", std::nullopt, 2, true, false, true, Outcome::Refused},
        {"version 1", "ping", 1, true, false, true, Outcome::Refused},
        {"version 3", "getTCData", 3, true, false, true, Outcome::Refused},
        {"bad version wins over disabled", "ping", 1, true, true, false, Outcome::Refused},
        {"disabled ping", "ping", 2, true, true, true, Outcome::Silent},
        {"disabled wins over an unknown name", "nothing", 2, true, true, false, Outcome::Silent},
        {"unknown command", "nothing", 2, true, false, true, Outcome::Refused},
        {"labels compare exactly", "PING", 2, true, false, true, Outcome::Refused},
        {"custom command runs without a model", "custom", 2, true, false, false, Outcome::CustomRan},
        {"ping before any model", "ping", 2, true, false, false, Outcome::Answered},
        {"version 0 is accepted", "ping", 0, true, false, false, Outcome::Answered},
        {"getTCData before a model", "getTCData", 2, true, false, false, Outcome::Queued},
        {"getVendorList before a model", "getVendorList", 0, true, false, false, Outcome::Queued},
        {"getTCData with a model", "getTCData", 2, true, false, true, Outcome::Answered},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The model outlives each row because it belongs to the context. The reset has to come
        // before giveModel and the disabled flag, or it would wipe them.
        CmpApiModel::reset(*context);
        if (c.withModel) giveModel();
        model().disabled = c.disabled;
        Recorder caller, custom;
        // A new responder for each row starts with an empty queue, so the queue size below is that
        // of this row alone.
        CallResponder responder(context, CustomCommands{{{"custom", custom.callback()}}});
        // A list holding vendor id 1 is a valid filter for getTCData, so no row fails because of
        // its parameters; the custom command must receive the same values unchanged.
        const Values params{Value::ids({1})};

        if (c.outcome == Outcome::Raises) {
            try {
                responder.apiCall(c.command, c.version, Callback(), params);
                ADD_FAILURE() << "no error raised";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "invalid callback function");
            }
        } else {
            responder.apiCall(c.command, c.version, caller.callback(), params);
        }

        EXPECT_EQ(custom.size(), c.outcome == Outcome::CustomRan ? 1u : 0u);
        EXPECT_EQ(responder.callQueue().size(), c.outcome == Outcome::Queued ? 1u : 0u);
        switch (c.outcome) {
        case Outcome::Refused:
            ASSERT_EQ(caller.size(), 1u);
            EXPECT_TRUE(isRefusal(caller.last()));
            break;
        case Outcome::Answered:
            ASSERT_EQ(caller.size(), 1u);
            EXPECT_TRUE(isAnswer(caller.last()));
            break;
        // Falls through so that a custom command is also checked for leaving the caller
        // unanswered, as are the Raises, Silent and Queued rows that land on default.
        case Outcome::CustomRan: EXPECT_EQ(custom.last(), params); [[fallthrough]];
        default: EXPECT_EQ(caller.size(), 0u);
        }
    }
}

TEST(SupportedVersionsTest, OnlyTheIntegersZeroAndTwo)
{
    EXPECT_TRUE(SupportedVersions::has(ValidType::Int(0)));
    EXPECT_TRUE(SupportedVersions::has(ValidType::Int(2)));
    // Covers the neighbours of 2 and its negative, so neither a range test nor one that ignores
    // the sign would pass.
    for (int version : {1, 3, -2}) EXPECT_FALSE(SupportedVersions::has(ValidType::Int(version))) << version;
    // The type counts as well as the value: the text "2" does not match the integer 2.
    EXPECT_FALSE(SupportedVersions::has(ValidType::String("2")));
}

TEST_F(CallResponderTest, WaitingCallsAreAnsweredInOrderOnceAModelExists)
{
    CallResponder responder(context);
    std::vector<std::string> order;
    auto tagged = [&](std::string tag) { return [&order, tag](const Values&) { order.push_back(tag); }; };
    Recorder tcData, listener;
    // The wrapper notes the position of the answer in order and then passes the values on, so both
    // sequence and content can be checked.
    responder.apiCall("getTCData", 2, [&, cb = tcData.callback()](const Values& v) {
        order.push_back("getTCData");
        cb(v);
    });
    responder.apiCall("addEventListener", 2, [&, cb = listener.callback()](const Values& v) {
        order.push_back("addEventListener");
        cb(v);
    });
    // Ping needs no model, so it is answered immediately and overtakes the two calls that are
    // already waiting.
    responder.apiCall("ping", 2, tagged("ping"));
    EXPECT_EQ(order, (std::vector<std::string>{"ping"}));

    // Still no model: the calls wait again.
    responder.purgeQueuedCalls();
    EXPECT_EQ(responder.callQueue().size(), 2u);
    EXPECT_EQ(order.size(), 1u);

    // Setting the model alone answers nobody; the purge that follows delivers the waiting calls in
    // the order they were made.
    giveModel();
    responder.purgeQueuedCalls();

    EXPECT_EQ(order, (std::vector<std::string>{"ping", "getTCData", "addEventListener"}));
    EXPECT_TRUE(responder.callQueue().empty());
    ASSERT_TRUE(responseOf<response::TCData>(tcData.last()));
    // The listener is registered during the replay, not when the call was queued, and takes the
    // first id, 0.
    EXPECT_EQ(responseOf<response::TCData>(listener.last())->listenerId, 0);
    EXPECT_EQ(model().eventQueue.getSize(), 1);
}

TEST_F(CallResponderTest, ReplayStoppedByAnErrorKeepsTheCallsBehindItWaiting)
{
    CallResponder responder(context);
    Recorder vendorList, tcData;
    responder.apiCall("getVendorList", 2, vendorList.callback());
    responder.apiCall("getTCData", 2, tcData.callback());
    giveModel();  // a model without a vendor list: getVendorList cannot answer

    try {
        responder.purgeQueuedCalls();
        ADD_FAILURE() << "no error raised";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("gvl"), std::string::npos) << error.what();
    }
    EXPECT_EQ(vendorList.size(), 0u);
    EXPECT_EQ(tcData.size(), 0u);
    // The call that raised has left the queue and is not retried, although its caller got no
    // answer. Only the call behind it is kept.
    ASSERT_EQ(responder.callQueue().size(), 1u);
    EXPECT_EQ(responder.callQueue().front().command, "getTCData");

    // The second purge resumes with getTCData. Had the failed call stayed at the front, it would
    // raise here again.
    responder.purgeQueuedCalls();
    EXPECT_EQ(tcData.size(), 1u);
    EXPECT_TRUE(responder.callQueue().empty());
}

TEST_F(CallResponderTest, WaitingCallsEndUnansweredWhileDisabled)
{
    CallResponder responder(context);
    Recorder caller;
    responder.apiCall("getTCData", 2, caller.callback());
    giveModel();
    // Disabled only after the call was queued, so the call passed the check when it was made and
    // is stopped during the replay.
    model().disabled = true;
    responder.purgeQueuedCalls();
    EXPECT_EQ(caller.size(), 0u);
    // The call is discarded instead of waiting again, unlike a replay that finds no model.
    EXPECT_TRUE(responder.callQueue().empty());
}

TEST_F(CallResponderTest, EachResponderKeepsItsOwnQueueButSharesTheModel)
{
    CallResponder first(context), second(context);
    Recorder a, b;
    first.apiCall("getTCData", 2, a.callback());
    second.apiCall("getTCData", 2, b.callback());
    giveModel();
    // Purging one responder leaves the other's call waiting, even though the model both were
    // waiting for now exists.
    first.purgeQueuedCalls();
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(second.callQueue().size(), 1u);
}

// A custom command under a built-in name sees the response first and may
// adjust it; the caller then receives that same response.
TEST_F(CallResponderTest, CustomCommandOverridingABuiltInSeesTheResponseBeforeTheCaller)
{
    std::vector<std::string> order;
    CustomCommands custom{{{"ping", [&](const Values& values) {
                                order.push_back("custom");
                                // Points at the response object itself and not a copy, which is
                                // why the value written here shows up in what the caller receives.
                                auto ping = responseOf<response::Ping>(values);
                                // A failed ASSERT returns only from this lambda, not from the
                                // test; it still keeps the next line from using a null response.
                                ASSERT_TRUE(ping);
                                ping->gvlVersion = 99;
                            }}}};
    CallResponder responder(context, custom);
    Recorder caller;
    responder.apiCall("ping", 2, [&, cb = caller.callback()](const Values& v) {
        order.push_back("caller");
        cb(v);
    });

    EXPECT_EQ(order, (std::vector<std::string>{"custom", "caller"}));
    ASSERT_TRUE(responseOf<response::Ping>(caller.last()));
    EXPECT_EQ(responseOf<response::Ping>(caller.last())->gvlVersion, 99);
}

// The listener keeps both functions, and every later answer reaches the
// custom function before the caller, as the registration's own answer does.
TEST_F(CallResponderTest, OverriddenListenerRegistrationKeepsBothFunctionsForLaterAnswers)
{
    std::vector<std::string> order;
    Recorder custom, caller;
    CallResponder responder(context, CustomCommands{{{"addEventListener", [&, cb = custom.callback()](const Values& v) {
                                                          order.push_back("custom");
                                                          cb(v);
                                                      }}}});
    giveModel();
    responder.apiCall("addEventListener", 2, [&, cb = caller.callback()](const Values& v) {
        order.push_back("caller");
        cb(v);
    });

    // Runs the listeners directly, without an update, to produce one answer after the
    // registration's own. Each function is therefore called twice, custom first in both rounds.
    model().eventQueue.exec(context);

    ASSERT_EQ(custom.size(), 2u);
    ASSERT_EQ(caller.size(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"custom", "caller", "custom", "caller"}));
    // Both functions get equal values, listener id included, so the custom function can tell which
    // registration it is looking at.
    EXPECT_EQ(custom.last(), caller.last());
    EXPECT_EQ(responseOf<response::TCData>(caller.last())->listenerId, 0);
}

struct BadParameterCase {
    const char* command;
    Values params;
};

// A bad parameter is refused when the call is made, with a model or
// without: it is never queued, registers no listener, answers nobody.
TEST_F(CallResponderTest, BadParametersRaiseInvalidParameterAndLeaveNothingBehind)
{
    // For the data and listener commands, the parameter must be a list of ids: an empty list, a
    // bare value, or a list with text or an empty value in it is rejected. removeEventListener
    // wants the reverse, one bare number, so text, a list or no parameter at all is rejected.
    const BadParameterCase cases[] = {
        {"getTCData", {Value(Values{})}},
        {"getTCData", {Value("3")}},
        {"getTCData", {Value(Values{Value(1), Value("2")})}},
        {"getTCData", {Value(Values{Value(1), Value()})}},
        {"getInAppTCData", {Value(Values{})}},
        {"getInAppTCData", {Value(true)}},
        {"addEventListener", {Value(Values{})}},
        {"addEventListener", {Value(7)}},
        {"removeEventListener", {Value("0")}},
        {"removeEventListener", {}},
        {"removeEventListener", {Value(Values{Value(0)})}},
    };
    // Without a model a valid call would be queued, and with one it would be answered or register
    // a listener. Running both shows that the parameter check comes before either.
    for (bool withModel : {false, true}) {
        for (const BadParameterCase& c : cases) {
            SCOPED_TRACE(std::string(c.command) + (withModel ? " with a model" : " without a model"));
            CmpApiModel::reset(*context);
            if (withModel) giveModel();
            CallResponder responder(context);
            Recorder caller;
            try {
                responder.apiCall(c.command, 2, caller.callback(), c.params);
                ADD_FAILURE() << "no error raised";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Invalid Parameter");
            }
            // Unlike a bad version or an unknown command, which are refused through the callback,
            // a bad parameter is reported only by the exception.
            EXPECT_EQ(caller.size(), 0u);
            EXPECT_TRUE(responder.callQueue().empty());
            EXPECT_EQ(model().eventQueue.getSize(), 0);
        }
    }
}

TEST_F(CallResponderTest, RemoveEventListenerAnswersWhetherThereWasOne)
{
    giveModel();
    CallResponder responder(context);
    Recorder listener, removal;
    responder.apiCall("addEventListener", 2, listener.callback());

    responder.apiCall("removeEventListener", 2, removal.callback(), {Value(0)});
    // The same id a second time: the listener is already gone, so the answer is false, delivered
    // as a normal response and not as an error.
    responder.apiCall("removeEventListener", 2, removal.callback(), {Value(0)});

    ASSERT_EQ(removal.size(), 2u);
    EXPECT_EQ(removal.at(0), answer(Value(true)));
    EXPECT_EQ(removal.at(1), answer(Value(false)));
    EXPECT_EQ(model().eventQueue.getSize(), 0);
}

}  // namespace
}  // namespace vardenix::services::iabtcf::cmpApi
