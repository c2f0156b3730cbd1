#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using services::dataFacade::DataTransferObject;
using services::deviceStorage::ConsentBuffer;
using ::vardenix::testing::RecordedRequest;
using ::vardenix::testing::ScriptedAnswer;

constexpr int64_t TICK_MS = 300000;

// A buffered decision whose one service carries `marker` as its processor
// id, so that the backend can tell the records apart.
DataTransferObject decision(const std::string& marker, double timestamp)
{
    DataTransferObject record;
    record.applicationVersion = "SDK-1.0.0";
    record.consent = {CONSENT_ACTION::ACCEPT_ALL_SERVICES, CONSENT_TYPE::EXPLICIT};
    record.settings = {GDPR_SETTINGS_ID, "buffer-user", "", "en", "3.2.1"};
    record.services = {{MARKETING_SERVICE, "Marketing", true, "5.0.2", marker}};
    record.timestamp = timestamp;
    return record;
}

// The backend's save endpoint, scripted per record: it refuses or delays the
// records the test names and remembers the order in which records came.
class SaveScript {
public:
    ScriptedAnswer answer(const RecordedRequest& request)
    {
        std::lock_guard lock(mutex_);
        const std::string marker = markerOf(request.body);
        received_.push_back(marker);
        bodies_[marker].push_back(request.body);
        ScriptedAnswer answer;
        if (failing_.count(marker) > 0) {
            answer.status = 503;
            answer.body = R"({"errors":[{"message":"refused"}]})";
            return answer;
        }
        answer.body = R"({"data":{"saveConsents":{"data":[{"consentId":"saved"}]}}})";
        const auto delay = delays_.find(marker);
        if (delay != delays_.end()) answer.delayMs = delay->second;
        return answer;
    }

    void fail(const std::string& marker, bool failing)
    {
        std::lock_guard lock(mutex_);
        if (failing) {
            failing_.insert(marker);
        } else {
            failing_.erase(marker);
        }
    }

    void reset()
    {
        std::lock_guard lock(mutex_);
        received_.clear();
        bodies_.clear();
        failing_.clear();
        delays_.clear();
    }

    void delay(const std::string& marker, int64_t ms)
    {
        std::lock_guard lock(mutex_);
        delays_[marker] = ms;
    }

    std::vector<std::string> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

    std::string lastBody(const std::string& marker) const
    {
        std::lock_guard lock(mutex_);
        const auto found = bodies_.find(marker);
        return found == bodies_.end() ? "" : found->second.back();
    }

private:
    static std::string markerOf(const std::string& body)
    {
        for (const char* marker : {"rec-A", "rec-B", "rec-C", "rec-D"}) {
            if (body.find(marker) != std::string::npos) return marker;
        }
        return "other";
    }

    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::map<std::string, std::vector<std::string>> bodies_;
    std::set<std::string> failing_;
    std::map<std::string, int64_t> delays_;
};

class VardenixConsentBufferTest : public VardenixFixture {
protected:
    VardenixConsentBufferTest()
    {
        backend.server().route("POST", "/graphql", [this](const RecordedRequest& request) { return saves.answer(request); });
    }

    void storeBuffer(const std::vector<std::pair<DataTransferObject, std::optional<std::string>>>& records)
    {
        ConsentBuffer buffer;
        for (const auto& [record, consentString] : records) {
            services::deviceStorage::addToConsentBuffer(buffer, record, consentString);
        }
        device().setConsentBuffer(buffer);
    }

    // The markers of the records the device keeps, in order.
    std::vector<std::string> bufferedMarkers() const
    {
        std::vector<std::string> markers;
        for (const auto& [key, entry] : services::deviceStorage::readConsentBuffer(device().getConsentBuffer())) {
            markers.push_back(entry.record.services.at(0).processorId);
        }
        return markers;
    }

    bool runUntil(const std::function<bool()>& done) { return queue.runUntil(done, ANSWER_TIMEOUT_MS); }

    // Waits for the backend without running the queue, so that no answer is
    // taken in meanwhile.
    static bool serverSees(const std::function<bool()>& done)
    {
        for (int waited = 0; waited < ANSWER_TIMEOUT_MS; waited += 5) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    using Markers = std::vector<std::string>;
    SaveScript saves;
};

TEST_F(VardenixConsentBufferTest, ARefusedRecordStaysWhileTheOthersGoAndIsSentAgainAtTheTick)
{
    storeBuffer({{decision("rec-A", 1700000001.25), std::nullopt},
                 {decision("rec-B", 1700000002.5), std::nullopt},
                 {decision("rec-C", 1700000003.75), "TC-STRING-OF-C"}});
    saves.fail("rec-B", true);

    create();
    // At construction the chain sends every record once, oldest first.
    ASSERT_TRUE(runUntil([&] { return saves.received().size() == 3 && bufferedMarkers() == Markers{"rec-B"}; }))
        << ::testing::PrintToString(saves.received());
    EXPECT_EQ(saves.received(), (Markers{"rec-A", "rec-B", "rec-C"}));
    EXPECT_NE(saves.lastBody("rec-C").find(R"("consentString":"TC-STRING-OF-C")"), std::string::npos)
        << "a resend carries the TC string kept with the record";
    EXPECT_NE(saves.lastBody("rec-B").find(R"("consentString":null)"), std::string::npos);
    queue.runFor(100);
    EXPECT_EQ(saves.received().size(), 3u) << "the chain ended";

    // The refusal started the retry timer; its tick sends what is left.
    saves.fail("rec-B", false);
    clock->advance(TICK_MS);
    ASSERT_TRUE(runUntil([&] { return device().getConsentBuffer() == "{}"; }));
    EXPECT_EQ(saves.received(), (Markers{"rec-A", "rec-B", "rec-C", "rec-B"}));

    // An emptied buffer stopped the timer.
    clock->advance(TICK_MS);
    queue.runFor(100);
    clock->advance(TICK_MS);
    queue.runFor(100);
    EXPECT_EQ(saves.received().size(), 4u);
}

TEST_F(VardenixConsentBufferTest, TheChainWorksOnTheStoredBufferNotOnTheCopyItStartedWith)
{
    struct Case {
        const char* name;
        // Done while the first record is in flight.
        std::function<void()> meanwhile;
        Markers sent;
        // The stored buffer text at the end.
        std::string finalText;
    };
    const std::vector<Case> cases = {
        {"ARecordBufferedMeanwhileIsSentToo",
         [this] {
             auto buffer = services::deviceStorage::readConsentBuffer(device().getConsentBuffer());
             services::deviceStorage::addToConsentBuffer(buffer, decision("rec-D", 1700000009.5), std::nullopt);
             device().setConsentBuffer(buffer);
         },
         {"rec-A", "rec-B", "rec-D"}, "{}"},
        {"AWipeMeanwhileStays", [this] { device().clear(); }, {"rec-A"}, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        facade.reset();
        backend.server().clearRequests();
        saves.reset();
        saves.delay("rec-A", 400);
        storeBuffer({{decision("rec-A", 1700000001.25), std::nullopt}, {decision("rec-B", 1700000002.5), std::nullopt}});

        create();
        ASSERT_TRUE(runUntil([&] { return saves.received().size() == 1; }));
        row.meanwhile();
        ASSERT_TRUE(runUntil([&] { return saves.received() == row.sent && device().getConsentBuffer() == row.finalText; }))
            << ::testing::PrintToString(saves.received()) << " " << device().getConsentBuffer();
        queue.runFor(1500);
        EXPECT_EQ(saves.received(), row.sent);
        EXPECT_EQ(device().getConsentBuffer(), row.finalText);
    }
}

TEST_F(VardenixConsentBufferTest, ATickWhileAChainRunsStartsNoSecondChain)
{
    storeBuffer({{decision("rec-A", 1700000001.25), std::nullopt}});
    saves.fail("rec-A", true);
    create();
    ASSERT_TRUE(runUntil([&] { return saves.received().size() == 1; }));
    queue.runFor(200);
    EXPECT_EQ(bufferedMarkers(), Markers{"rec-A"});

    // The next tick's chain is still waiting for its answer when the tick
    // after it comes.
    saves.fail("rec-A", false);
    saves.delay("rec-A", 1500);
    clock->advance(TICK_MS);
    queue.runUntilIdle();
    ASSERT_TRUE(serverSees([&] { return saves.received().size() == 2; }));
    clock->advance(TICK_MS);
    queue.runUntilIdle();

    ASSERT_TRUE(runUntil([&] { return device().getConsentBuffer() == "{}"; }));
    queue.runFor(200);
    EXPECT_EQ(saves.received(), (Markers{"rec-A", "rec-A"}));
}

TEST_F(VardenixConsentBufferTest, ASendUnansweredOverTwoTicksNoLongerHoldsTheBufferBack)
{
    storeBuffer({{decision("rec-A", 1700000001.25), std::nullopt}});
    saves.fail("rec-A", true);
    create();
    ASSERT_TRUE(runUntil([&] { return saves.received().size() == 1; }));
    queue.runFor(200);

    // The answer to the next send takes longer than two ticks.
    saves.fail("rec-A", false);
    saves.delay("rec-A", 2500);
    clock->advance(TICK_MS);
    queue.runUntilIdle();
    ASSERT_TRUE(serverSees([&] { return saves.received().size() == 2; }));
    clock->advance(TICK_MS);
    queue.runUntilIdle();
    EXPECT_EQ(saves.received().size(), 2u) << "one tick waits for the chain";
    clock->advance(TICK_MS);
    queue.runUntilIdle();
    EXPECT_TRUE(serverSees([&] { return saves.received().size() == 3; })) << "the next one gives up on it";

    ASSERT_TRUE(runUntil([&] { return device().getConsentBuffer() == "{}"; }));
}

TEST_F(VardenixConsentBufferTest, NothingBufferedSendsNothing)
{
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(), std::optional<std::string>("{}"), std::optional<std::string>("not json")}) {
        SCOPED_TRACE(text.value_or("(absent)"));
        facade.reset();
        device().clear();
        if (text) device().setValue("vx_consents_buffer", *text);
        create();
        queue.runFor(100);
        clock->advance(TICK_MS);
        queue.runFor(100);
        EXPECT_TRUE(saves.received().empty());
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
