/*
 * Checks that dispatching a recorded consent decision puts one consent status event on an
 * EventManager. The fixture subscribes a collector to that event when it is constructed, so a test
 * only has to call dispatch and look at what was collected. Names passed to init through data
 * exchange settings are stored and replaced by kind, but no event goes out under them. An
 * exception thrown by one subscriber must reach neither the other subscribers nor the code that
 * called dispatch.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "modules/events/EventManager.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/eventDispatcher/Constants.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::eventDispatcher {
namespace {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using dataFacade::DataTransferObject;
using dataFacade::DataTransferObjectService;
using modules::events::ConsentStatusObject;
using modules::events::Event;
using modules::events::EventManager;
using settings::DataExchangeSetting;
using vardenix::testing::CapturedConsole;

using Texts = std::vector<std::string>;

// Only the consent type and the services vary between tests; the other fields are fixed filler
// that the expected event below does not contain.
DataTransferObject decision(CONSENT_TYPE type, std::vector<DataTransferObjectService> services)
{
    DataTransferObject record;
    record.applicationVersion = "SDK-1.0.0";
    record.consent = {CONSENT_ACTION::UPDATE_SERVICES, type};
    record.settings = {"settings-id", "controller", "", "en", "3.2.1"};
    record.services = std::move(services);
    record.timestamp = 1700000000.5;
    return record;
}

class EventDispatcherTest : public ::testing::Test {
protected:
    EventDispatcherTest()
    {
        // This collector is registered before any subscriber a test adds. The lambda writes to
        // events through this, which works because the constructor body runs after all members
        // have been built.
        manager.registerEvent(CONSENT_STATUS_EVENT, [this](const Event& event) { events.push_back(event); });
    }

    EventManager manager;
    // Must stay below manager: members are initialised in declaration order, and this one is built
    // from it.
    EventDispatcher dispatcher{manager};
    std::vector<Event> events;
};

TEST_F(EventDispatcherTest, ConsentEventCarriesTypeAndEachServicesNameAndStatusInOrder)
{
    EXPECT_STREQ(CONSENT_STATUS_EVENT, "vx_consent_status");
    // Neither ids nor names are in sorted order, so a dispatcher that sorted the services would
    // fail the comparison.
    const std::vector<DataTransferObjectService> three = {{"id-b", "Maps", true, "1.0.0", "p1"},
                                                          {"id-a", "Ads", false, "2.0.0", "p2"},
                                                          {"id-c", "Stats", true, "3.0.0", "p3"}};
    struct Case {
        CONSENT_TYPE type;
        std::vector<DataTransferObjectService> services;
        std::vector<ConsentStatusObject> expected;
    };
    const std::vector<Case> cases = {
        {CONSENT_TYPE::EXPLICIT, three, {{"Maps", true}, {"Ads", false}, {"Stats", true}}},
        {CONSENT_TYPE::IMPLICIT, three, {{"Maps", true}, {"Ads", false}, {"Stats", true}}},
        {CONSENT_TYPE::NONE_TYPE, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // The collector accumulates over the whole test, so it is emptied to make the count of one
        // hold per case.
        events.clear();
        dispatcher.dispatch(decision(c.type, c.services));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], (Event{"vx_consent_status", c.type, c.expected}));
    }
}

TEST_F(EventDispatcherTest, DataExchangeNamesAreKeptButNeverEmitted)
{
    // The number picks the list: 0 goes to the data layer names, 1 to the window names, and 7 to
    // neither. Of the two entries with 0, the later one replaces the earlier instead of adding to
    // it.
    const std::vector<DataExchangeSetting> settings = {
        {{"first-layer"}, 0}, {{"window"}, 1}, {{"ignored"}, 7}, {{"second-layer", "more"}, 0}};
    dispatcher.init(settings);
    EXPECT_EQ(dispatcher.dataLayerNames(), (Texts{"second-layer", "more"}));
    EXPECT_EQ(dispatcher.windowEventNames(), (Texts{"window"}));

    // A kind missing from the new settings keeps its names: an empty list changes nothing, and a
    // list with only kind 1 replaces just the window names.
    dispatcher.init({});
    EXPECT_EQ(dispatcher.dataLayerNames(), (Texts{"second-layer", "more"}));
    dispatcher.init({{{"window-2"}, 1}});
    EXPECT_EQ(dispatcher.dataLayerNames(), (Texts{"second-layer", "more"}));
    EXPECT_EQ(dispatcher.windowEventNames(), (Texts{"window-2"}));

    int other = 0;
    for (const char* name : {"second-layer", "more", "window-2"}) {
        manager.registerEvent(name, [&](const Event&) { ++other; });
    }
    dispatcher.dispatch(decision(CONSENT_TYPE::EXPLICIT, {{"id", "Maps", true, "1", "p"}}));
    EXPECT_EQ(other, 0);
    EXPECT_EQ(events.size(), 1u);

    dispatcher.resetInstance();
    EXPECT_TRUE(dispatcher.dataLayerNames().empty());
    EXPECT_TRUE(dispatcher.windowEventNames().empty());
}

TEST_F(EventDispatcherTest, AFailingSubscriberDoesNotReachTheDecision)
{
    CapturedConsole console;
    manager.registerEvent(CONSENT_STATUS_EVENT, [](const Event&) { throw std::runtime_error("host bug"); });
    int after = 0;
    // The throwing subscriber now sits between the fixture's collector and this one, so the
    // counter shows that delivery goes on past the exception.
    manager.registerEvent(CONSENT_STATUS_EVENT, [&](const Event&) { ++after; });
    EXPECT_NO_THROW(dispatcher.dispatch(decision(CONSENT_TYPE::EXPLICIT, {})));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(console.contains("host bug"));
}

}  // namespace
}  // namespace vardenix::services::eventDispatcher
