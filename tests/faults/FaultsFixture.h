#pragma once

// What the fault tests share: the two variants of the publisher, one run of
// the host application (its own queue, context and facade, ended without
// running what it left queued), a transport that can take the backend away,
// and readers of the store that never rely on a cached store instance.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "modules/records/Record.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/CurlTransport.h"
#include "platform/net/HttpTransport.h"
#include "sdk/PublicRecords.h"
#include "sdk/Vardenix.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/deviceStorage/StorageTCF.h"
#include "tests/sdk/VardenixFixture.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace vardenix::faults {

using sdk::facadetest::ANSWER_TIMEOUT_MS;
using sdk::facadetest::GDPR_SETTINGS_ID;
using sdk::facadetest::TCF_SETTINGS_ID;

// The publisher's two variants: the default one and the one with TCF.
struct Variant {
    const char* name;
    const char* settingsId;
    bool tcf;
};

inline const std::vector<Variant>& variants()
{
    static const std::vector<Variant> all = {{"Default", GDPR_SETTINGS_ID, false}, {"TCF", TCF_SETTINGS_ID, true}};
    return all;
}

inline void PrintTo(const Variant& variant, std::ostream* out)
{
    *out << variant.name;
}

inline std::string variantName(const ::testing::TestParamInfo<Variant>& info)
{
    return info.param.name;
}

// A loopback port nothing listens on: bound once, then closed.
inline int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return 9;  // discard: nothing listens there on a test machine
    }
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Steps for a host run's transport (HostRun::transport) that take the
// backend away: every request then goes to a loopback port nobody listens
// on (the connection is refused), or fails as on a device without a network.
inline testing::ScriptedTransport::Step connectionsRefused(const std::string& backendBase)
{
    const std::string refusedBase = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    return testing::ScriptedTransport::forward([backendBase, refusedBase](platform::net::TransportRequest& request) {
        if (request.url.rfind(backendBase, 0) == 0) request.url = refusedBase + request.url.substr(backendBase.size());
    });
}

inline testing::ScriptedTransport::Step offline()
{
    return testing::ScriptedTransport::fail(platform::net::TransportFailureKind::Offline, "Could not resolve host");
}

// One run of the host application on the device's store. Ending it is what
// ending the process is to the SDK: the facade goes, the transfers end, and
// the queue goes with whatever it still held, unrun.
class HostRun {
public:
    HostRun(const testing::SampleBackend& backend, const std::filesystem::path& storeFolder,
            platform::net::CurlTransportOptions transportOptions = {.idleTimeoutMs = 3000})
    {
        // The decisions are stamped a minute before the backend hears of them.
        clock->setWallMs(platform::systemClock()->wallMs() - 60'000);
        context = std::make_shared<platform::Context>();
        context->storeDirectory = storeFolder;
        context->bundleId = "com.example.host";
        context->backend = backend.addresses();
        context->mainQueue = queue.get();
        curl_ = std::make_shared<platform::net::CurlTransport>(*queue, transportOptions);
        // The host's transport as the SDK sees it: it forwards to a
        // CurlTransport that only the run owns, so that ending the run ends
        // the transfers before the queue goes.
        transport = std::make_shared<testing::ScriptedTransport>(*queue, testing::ScriptedTransport::Borrowed{curl_});
        context->transport = transport;
    }

    ~HostRun() { end(); }

    void end()
    {
        if (!queue) return;
        facade.reset();
        context.reset();
        // Joins the I/O thread; what it still had to answer is posted and
        // never run.
        curl_.reset();
        queue.reset();
    }

    sdk::Vardenix& create(const std::string& settingsId, bool debug = false)
    {
        sdk::UserOptions options;
        options.defaultLanguage = "en";
        if (debug) options.debugMode = true;
        facade = std::make_unique<sdk::Vardenix>(settingsId, options, context);
        return *facade;
    }

    // initialize, run until it answered; the failure text, or nullopt.
    std::optional<std::string> initialize(int64_t timeoutMs = ANSWER_TIMEOUT_MS)
    {
        int calls = 0;
        std::optional<std::string> failure;
        facade->initialize([&](const sdk::InitialUIValues&) { ++calls; },
                           [&](const sdk::VXError& error) {
                               ++calls;
                               failure = error.message;
                           });
        EXPECT_TRUE(queue->runUntil([&] { return calls > 0; }, timeoutMs)) << "initialize never answered";
        queue->runUntilIdle();
        EXPECT_EQ(calls, 1);
        if (calls == 0) return "(no answer)";
        return failure;
    }

    // Runs one decision taking (onSuccess, onFailure); answers its failure
    // text, or "" on success.
    template <class Call>
    std::string decide(Call call)
    {
        int calls = 0;
        std::string failure;
        call([&] { ++calls; },
             [&](const sdk::VXError& error) {
                 ++calls;
                 failure = error.message.empty() ? "(empty failure)" : error.message;
             });
        EXPECT_EQ(calls, 1) << "a decision answers once, before it returns";
        return failure;
    }

    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    std::unique_ptr<platform::MainQueue> queue = std::make_unique<platform::MainQueue>(clock);
    std::shared_ptr<platform::Context> context;
    std::shared_ptr<testing::ScriptedTransport> transport;
    std::unique_ptr<sdk::Vardenix> facade;

private:
    std::shared_ptr<platform::net::HttpTransport> curl_;
};

// The store's file as it is on disk now, read by a store of its own (the
// process-wide instance keeps what it read earlier).
inline std::map<std::string, std::string> storedValues(const std::filesystem::path& storeFolder)
{
    return platform::KeyValueStore(storeFolder / platform::KeyValueStore::FILE_NAME).snapshot();
}

inline std::optional<std::string> storedValue(const std::filesystem::path& storeFolder, const std::string& key)
{
    const auto values = storedValues(storeFolder);
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// The stored consent state, read strictly: a value that is there but does
// not read fails the test.
inline services::deviceStorage::StorageSettings storedSettings(const std::filesystem::path& storeFolder)
{
    const auto text = storedValue(storeFolder, "vx_settings");
    if (!text) return {};
    try {
        return modules::records::fromJson<services::deviceStorage::StorageSettings>(*text,
                                                                                    modules::records::ReadMode::Strict);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "vx_settings does not read: " << e.what() << "\n" << *text;
        return {};
    }
}

// Service id -> consent status, as stored.
inline std::map<std::string, bool> storedStatuses(const std::filesystem::path& storeFolder)
{
    std::map<std::string, bool> statuses;
    for (const auto& service : storedSettings(storeFolder).services) statuses[service.id] = service.status;
    return statuses;
}

inline std::optional<services::deviceStorage::StorageTCF> storedTCF(const std::filesystem::path& storeFolder)
{
    const auto text = storedValue(storeFolder, "vx_tcf");
    if (!text) return std::nullopt;
    try {
        return modules::records::fromJson<services::deviceStorage::StorageTCF>(*text,
                                                                               modules::records::ReadMode::Strict);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "vx_tcf does not read: " << e.what() << "\n" << *text;
        return std::nullopt;
    }
}

// One saveConsents request as the backend received it.
struct ReceivedSave {
    std::string action;
    std::map<std::string, std::string> statuses;  // template id -> "1" or "0"
    std::optional<std::string> consentString;

    bool operator==(const ReceivedSave&) const = default;
};

inline void PrintTo(const ReceivedSave& save, std::ostream* out)
{
    *out << save.action << " {";
    for (const auto& [id, status] : save.statuses) *out << id << "=" << status << " ";
    *out << "}" << (save.consentString ? " tc=" + save.consentString->substr(0, 24) : "");
}

inline ReceivedSave readSave(const std::string& body)
{
    ReceivedSave save;
    const auto variables = boost::json::parse(body).at("variables").as_object();
    for (const auto& row : variables.at("consents").as_array()) {
        const auto& object = row.as_object();
        save.action = std::string(object.at("action").as_string());
        save.statuses[std::string(object.at("consentTemplateId").as_string())] =
            std::string(object.at("consentStatus").as_string());
    }
    if (const auto* string = variables.if_contains("consentString"); string && string->is_string()) {
        save.consentString = std::string(string->as_string());
    }
    return save;
}

}  // namespace vardenix::faults
