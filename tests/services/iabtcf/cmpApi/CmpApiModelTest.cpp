/*
 * Tests the state that the API keeps for each context and the listener queue inside it. A
 * context's model starts with fixed values, reset brings back exactly those, and other contexts
 * are unaffected. The queue hands out ids on add, finds listeners by id on remove, and on exec
 * builds an answer for each listener from the model's current state. The exec tests therefore set
 * the GDPR flag and a model before they run the queue.
 */
#include <gtest/gtest.h>

#include <memory>

#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/response/TCData.h"
#include "services/iabtcf/core/TCModel.h"
#include "tests/services/iabtcf/cmpApi/CmpApiTestSupport.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::iabtcf::cmpApi {
namespace {

using testing::CmpApiTest;
using testing::Recorder;

// Used both for an untouched model and after a reset, so the two states cannot drift apart. A new
// field should be added here as well as to the reset test, or a reset that forgets it goes
// unnoticed.
void expectStartValues(const CmpApiModel& model)
{
    EXPECT_STREQ(CmpApiModel::apiVersion, "2");
    EXPECT_EQ(CmpApiModel::tcfPolicyVersion, 2);
    EXPECT_EQ(model.cmpStatus, CmpStatus::LOADING);
    EXPECT_EQ(model.displayStatus, DisplayStatus::HIDDEN);
    EXPECT_FALSE(model.disabled);
    EXPECT_EQ(model.cmpId, std::nullopt);
    EXPECT_EQ(model.cmpVersion, std::nullopt);
    EXPECT_EQ(model.eventStatus, std::nullopt);
    EXPECT_EQ(model.gdprApplies, std::nullopt);
    EXPECT_EQ(model.tcModel, nullptr);
    EXPECT_EQ(model.tcString, std::nullopt);
    EXPECT_EQ(model.eventQueue.getSize(), 0);
}

using CmpApiModelState = CmpApiTest;

TEST_F(CmpApiModelState, StartsWithTheStartValuesAndIsOnePerContext)
{
    expectStartValues(model());

    model().cmpId = 10;
    EXPECT_EQ(&CmpApiModel::of(*context), &model());
    EXPECT_EQ(CmpApiModel::of(*context).cmpId, 10);

    // The first context already has cmpId 10 at this point, so start values here prove that the
    // state is not global to the process.
    platform::Context other;
    expectStartValues(CmpApiModel::of(other));
}

TEST_F(CmpApiModelState, ResetDropsListenersModelAndStatusesAndRestartsIds)
{
    // Each field is moved away from its start value first; otherwise the check after the reset
    // would pass without the reset doing anything.
    model().eventQueue.add(EventItem{Recorder().callback(), Value(), {}});
    model().eventQueue.add(EventItem{Recorder().callback(), Value(), {}});
    model().tcModel = std::make_shared<core::TCModel>(*context);
    model().tcString = "abc";
    model().gdprApplies = true;
    model().cmpId = 12;
    model().cmpVersion = 3;
    model().eventStatus = EventStatus::USER_ACTION_COMPLETE;
    model().cmpStatus = CmpStatus::ERROR;
    model().displayStatus = DisplayStatus::VISIBLE;
    model().disabled = true;

    CmpApiModel::reset(*context);

    expectStartValues(model());
    // The two listeners above took ids 0 and 1. Getting 0 again, and not 2, shows that the counter
    // was reset along with the list.
    EXPECT_EQ(model().eventQueue.add(EventItem{Recorder().callback(), Value(), {}}), 0);
}

using EventListeners = CmpApiTest;

TEST_F(EventListeners, IdsGrowFromZeroAreNotReusedAndRestartAfterClear)
{
    EventListenerQueue& queue = model().eventQueue;
    EXPECT_EQ(queue.add(EventItem{Recorder().callback(), Value(), {}}), 0);
    EXPECT_EQ(queue.add(EventItem{Recorder().callback(), Value(), {}}), 1);

    EXPECT_TRUE(queue.remove(0));
    // Removing an id that is already gone, negative or never given out reports false and leaves
    // the queue as it was.
    EXPECT_FALSE(queue.remove(0));
    EXPECT_FALSE(queue.remove(-1));
    EXPECT_FALSE(queue.remove(7));
    EXPECT_EQ(queue.getSize(), 1);
    // One listener is left and id 0 is free, yet the new id is 2: it comes from a counter, not
    // from the size or the first gap. A stale id can therefore not hit a newer listener until
    // clear restarts the count.
    EXPECT_EQ(queue.add(EventItem{Recorder().callback(), Value(), {}}), 2);

    queue.clear();
    EXPECT_EQ(queue.getSize(), 0);
    EXPECT_EQ(queue.add(EventItem{Recorder().callback(), Value(), {}}), 0);
}

TEST_F(EventListeners, ExecWithoutListenersDoesNothing)
{
    model().gdprApplies = true;
    model().tcModel = std::make_shared<core::TCModel>(*context);
    model().eventQueue.exec(context);
    EXPECT_EQ(model().eventQueue.getSize(), 0);
}

TEST_F(EventListeners, ExecAnswersEachListenerOldestFirstWithItsOwnIdAndVendorFilter)
{
    model().gdprApplies = true;
    model().tcModel = std::make_shared<core::TCModel>(*context);
    model().tcModel->vendorConsents.set({2, 5});
    std::vector<std::int32_t> order;
    Recorder first, second;
    model().eventQueue.add(EventItem{[&, cb = first.callback()](const Values& v) {
                                         order.push_back(0);
                                         cb(v);
                                     },
                                     Value(),
                                     {}});
    // This listener asks for vendor 5 only, while the first passes an empty value and gets all
    // vendors.
    model().eventQueue.add(EventItem{[&, cb = second.callback()](const Values& v) {
                                         order.push_back(1);
                                         cb(v);
                                     },
                                     Value::ids({5}),
                                     {}});

    model().eventQueue.exec(context);

    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1}));
    auto all = testing::responseOf<response::TCData>(first.last());
    auto filtered = testing::responseOf<response::TCData>(second.last());
    ASSERT_TRUE(all && filtered);
    EXPECT_EQ(all->listenerId, 0);
    EXPECT_EQ(filtered->listenerId, 1);
    // Five entries although only 2 and 5 were set: without a filter the map runs up to the highest
    // id instead of listing just the consented ones.
    EXPECT_EQ(all->vendor->consents.map()->size(), 5u);
    EXPECT_EQ(filtered->vendor->consents,
              (response::BooleanVectorOrString{response::BooleanVectorOrString::MapStringBool{{"5", true}}}));
}

// A bad listener, a throwing one and one that removes another while the
// queue runs must neither stop the run nor answer anyone twice.
TEST_F(EventListeners, ExecSurvivesBadThrowingAndSelfRemovingListeners)
{
    vardenix::testing::CapturedConsole console;
    model().gdprApplies = true;
    model().tcModel = std::make_shared<core::TCModel>(*context);
    EventListenerQueue& queue = model().eventQueue;
    Recorder bad, last;
    int throwingCalls = 0;
    // The parameter should be a list of ids or empty. Text is accepted by add and only turns into
    // a refusal once exec tries to build the answer.
    queue.add(EventItem{bad.callback(), Value("not a list"), {}});
    queue.add(EventItem{[&](const Values&) {
                            ++throwingCalls;
                            throw std::runtime_error("host failure");
                        },
                        Value(),
                        {}});
    // Removes itself and the next one; the next one is then not answered.
    queue.add(EventItem{[&](const Values&) {
                            // Ids follow the order of the add calls: the bad listener is 0, the
                            // throwing one 1, this one 2, the next 3 and the last 4. Removing
                            // entries here changes the queue while exec is still going through it.
                            queue.remove(2);
                            queue.remove(3);
                        },
                        Value(),
                        {}});
    Recorder removed;
    queue.add(EventItem{removed.callback(), Value(), {}});
    queue.add(EventItem{last.callback(), Value(), {}});

    queue.exec(context);

    ASSERT_EQ(bad.size(), 1u);
    EXPECT_TRUE(testing::isRefusal(bad.last()));
    EXPECT_EQ(throwingCalls, 1);
    // This listener was in the queue when the run began, so exec must notice the removal before it
    // answers, not just work from a list taken at the start.
    EXPECT_EQ(removed.size(), 0u);
    ASSERT_EQ(last.size(), 1u);
    // The last listener keeps id 4 even though two before it were removed during the run.
    EXPECT_EQ(testing::responseOf<response::TCData>(last.last())->listenerId, 4);
    EXPECT_TRUE(console.contains("host failure"));
}

}  // namespace
}  // namespace vardenix::services::iabtcf::cmpApi
