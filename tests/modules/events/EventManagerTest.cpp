/*
 * Exercises an EventManager by registering lambdas that record their calls, sending an event
 * through notify and comparing the record afterwards. Each test builds its own manager, so no
 * subscription carries over between tests. The recorders hold references to locals of the test,
 * and the checks follow notify directly because the subscribers have run by the time it returns.
 * Failing subscribers are observed through the captured console, not through a return value.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "modules/events/EventManager.h"
#include "modules/records/Record.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::modules::events {
namespace {

using services::dataFacade::CONSENT_TYPE;
using vardenix::testing::CapturedConsole;

constexpr const char* CONSENT = "vx_consent_status";

Event eventNamed(const std::string& name)
{
    return Event{name, CONSENT_TYPE::EXPLICIT, {ConsentStatusObject{"Maps", true}}};
}

TEST(EventManager, CallsTheSubscribersOfTheEventNameInRegistrationOrder)
{
    EventManager manager;
    std::vector<std::string> calls;
    manager.registerEvent(CONSENT, [&](const Event& e) { calls.push_back("first:" + e.name); });
    manager.registerEvent("other", [&](const Event&) { calls.push_back("other"); });
    // Renders the whole event, so the comparison also proves that type and services arrive
    // unchanged, not just the name.
    manager.registerEvent(CONSENT, [&](const Event& e) { calls.push_back("second:" + records::toString(e)); });

    manager.notify(eventNamed("nobody-listens"));
    EXPECT_TRUE(calls.empty());

    manager.notify(eventNamed(CONSENT));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "first:vx_consent_status",
                         "second:Event(name=vx_consent_status, type=EXPLICIT, services=[ConsentStatusObject(name=Maps, "
                         "status=true)])"}));
}

TEST(EventManager, ACallbackRegisteredTwiceIsCalledTwice)
{
    EventManager manager;
    int calls = 0;
    // One callable is registered twice, so the count of 2 shows that registration does not merge
    // equal subscribers.
    const EventManager::Callback count = [&](const Event&) { ++calls; };
    manager.registerEvent(CONSENT, count);
    manager.registerEvent(CONSENT, count);
    manager.notify(eventNamed(CONSENT));
    EXPECT_EQ(calls, 2);
}

TEST(EventManager, AThrowingSubscriberStopsNeitherTheOthersNorTheCaller)
{
    struct Case {
        const char* what;
        EventManager::Callback failing;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"standard exception", [](const Event&) { throw std::runtime_error("subscriber broke"); },
         "Vardenix: a subscriber of \"vx_consent_status\" failed: subscriber broke"},
        {"anything else", [](const Event&) { throw 42; }, "Vardenix: a subscriber of \"vx_consent_status\" failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedConsole console;
        EventManager manager;
        std::vector<int> calls;
        manager.registerEvent(CONSENT, [&](const Event&) { calls.push_back(1); });
        manager.registerEvent(CONSENT, c.failing);
        // A subscriber with no target sits behind the failing one. The console must still hold
        // exactly one line and 3 must still be recorded, so the empty entry is passed over without
        // a report.
        manager.registerEvent(CONSENT, {});
        manager.registerEvent(CONSENT, [&](const Event&) { calls.push_back(3); });
        EXPECT_NO_THROW(manager.notify(eventNamed(CONSENT)));
        EXPECT_EQ(calls, (std::vector<int>{1, 3}));
        EXPECT_EQ(console.lines(), (std::vector<std::string>{c.line}));
    }
}

// Registering from inside a delivery grows the very list being delivered;
// the new callbacks wait for the next event.
TEST(EventManager, SubscribingDuringANotificationTakesEffectFromTheNextEvent)
{
    EventManager manager;
    int original = 0;
    int added = 0;
    manager.registerEvent(CONSENT, [&](const Event&) {
        ++original;
        for (int i = 0; i < 64; ++i) manager.registerEvent(CONSENT, [&](const Event&) { ++added; });
    });
    manager.notify(eventNamed(CONSENT));
    EXPECT_EQ(original, 1);
    EXPECT_EQ(added, 0);

    manager.notify(eventNamed(CONSENT));
    EXPECT_EQ(original, 2);
    // The second delivery runs the 64 callbacks added during the first, while the 64 added during
    // this one wait in turn; otherwise the count would be 128.
    EXPECT_EQ(added, 64);
}

}  // namespace
}  // namespace vardenix::modules::events
