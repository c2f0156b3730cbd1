#pragma once

// A realistic consent state for the benchmarks: 100 services in five
// categories (the first essential), each with a history of 50 entries when
// asked, and a data facade with its real neighbours over a real key-value
// store. The network is left out: the transport answers every save at once,
// as a backend does, with a consent id for each consent it stored.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "modules/events/EventManager.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/dataFacade/DataFacade.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/eventDispatcher/Constants.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/location/Location.h"
#include "services/settings/SettingsService.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TempDir.h"

namespace vardenix::bench {

constexpr int SERVICES = 100;
constexpr int HISTORY = 50;
constexpr int CATEGORIES = 5;
constexpr const char* CONTROLLER_ID = "bench-controller";

inline services::settings::Service makeService(int index, bool essential, const std::string& slug, int history)
{
    using services::dataFacade::CONSENT_ACTION;
    services::settings::Service service;
    service.id = "svc-" + std::to_string(index);
    service.name = "Service " + std::to_string(index);
    service.description = "What service " + std::to_string(index) + " does with the user's data.";
    service.serviceDescription = service.description;
    service.language = services::settings::Language{{"en", "de"}, std::nullopt, "en"};
    service.version = "1.0." + std::to_string(index);
    service.categorySlug = slug;
    service.isEssential = essential;
    service.processorId = "proc-" + std::to_string(index);
    service.dataPurposes = {"Analytics", "Optimisation"};
    service.technologiesUsed = {"Cookies", "Pixel tags"};
    service.consent.status = essential;
    {
        for (int i = 0; i < history; ++i) {
            service.consent.history.push_back(services::dataFacade::ConsentHistory{
                i % 2 == 0 ? CONSENT_ACTION::ACCEPT_ALL_SERVICES : CONSENT_ACTION::UPDATE_SERVICES,
                essential || i % 2 == 0, services::dataFacade::CONSENT_TYPE::EXPLICIT, "en", 1.6e9 + i * 3600.25,
                services::dataFacade::Versions{"SDK-1.0.0", service.version, "4.1.0"}});
        }
    }
    return service;
}

// The publisher's settings of `serviceCount` services, with or without the
// user's histories of `history` entries each.
inline services::settings::ExtendedSettings makeSettings(bool withHistory, int serviceCount = SERVICES,
                                                         int history = HISTORY)
{
    services::settings::ExtendedSettings settings;
    settings.controllerId = CONTROLLER_ID;
    settings.id = "BenchSettings";
    settings.version = "4.1.0";
    settings.ui = services::settings::UISettings{};
    settings.ui->language = services::settings::Language{{"en", "de"}, true, "en"};
    settings.tcf = services::settings::TCFOptions{};
    for (int c = 0; c < CATEGORIES; ++c) {
        const std::string slug = "category-" + std::to_string(c);
        std::vector<services::settings::Service> members;
        for (int i = c; i < serviceCount; i += CATEGORIES) {
            members.push_back(makeService(i, c == 0, slug, withHistory ? history : 0));
        }
        settings.categories.push_back(
            services::settings::Category::make("Category " + slug, c == 0, false, slug, std::move(members), slug));
    }
    return settings;
}

// Answers every request on the next turn of the queue with a save's answer
// that names one new consent id per consent in the request.
class SavesAnsweredWithIds final : public platform::net::HttpTransport {
public:
    explicit SavesAnsweredWithIds(platform::MainQueue& queue) : queue_(queue) {}

    void send(platform::net::TransportRequest request, Done done) override
    {
        std::string body = R"({"data":{"saveConsents":{"data":[)";
        constexpr std::string_view consent = "\"consentTemplateId\"";
        for (std::size_t at = request.body.find(consent); at != std::string::npos;
             at = request.body.find(consent, at + consent.size())) {
            if (body.back() == '}') body += ',';
            body += R"({"consentId":"consent-)" + std::to_string(++saved_) + "\"}";
        }
        body += "]}}}";
        platform::net::TransportResult result;
        result.response = platform::net::TransportResponse{
            200, "", {{"Content-Type", "application/json"}}, std::move(body), std::move(request.url)};
        queue_.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }

private:
    platform::MainQueue& queue_;
    std::uint64_t saved_ = 0;
};

// A data facade with its real neighbours, as a process builds them when it
// starts, over the store in `folder` (a temporary one of its own when none
// is given).
struct World {
    std::optional<testing::TempDir> ownFolder;
    std::filesystem::path folder;
    platform::MainQueue queue;
    std::shared_ptr<testing::ScriptedTransport> transport =
        std::make_shared<testing::ScriptedTransport>(queue, std::make_shared<SavesAnsweredWithIds>(queue));
    std::shared_ptr<platform::Context> context = makeContext();
    services::deviceStorage::DeviceStorage storage{std::make_shared<sdk::Storage>(std::nullopt, *context)};
    platform::RepeatingTimer retryTimer{queue, 300000, [] { return false; }};
    services::api::Api api{[](const std::string&) {}, nullptr, storage, retryTimer, context};
    services::location::Location location{api, [](const std::string&) {}};
    services::settings::SettingsService settingsService{api, location, storage, [](const std::string&) {}, context};
    modules::events::EventManager events;
    services::eventDispatcher::EventDispatcher dispatcher{events};
    services::dataFacade::DataFacade facade{api,        settingsService,           storage,
                                            dispatcher, [](const std::string&) {}, context};

    World() : ownFolder(std::in_place), folder(ownFolder->path()) { start(); }
    explicit World(std::filesystem::path storeFolder) : folder(std::move(storeFolder)) { start(); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World() { queue.runUntilIdle(); }

    // The user's state: in memory as after earlier decisions, and the same
    // on the device.
    void installUserState(const services::settings::ExtendedSettings& withHistory)
    {
        settingsService.setSettings(withHistory);
        if (!storage.saveSettings(services::deviceStorage::DeviceStorage::mapStorageSettings(
                withHistory, settingsService.getServices()))) {
            throw std::runtime_error("the key-value store did not keep the settings");
        }
    }

private:
    void start()
    {
        api.setControllerId(CONTROLLER_ID);
        events.registerEvent(services::eventDispatcher::CONSENT_STATUS_EVENT,
                             [](const modules::events::Event& event) { benchmark::DoNotOptimize(event); });
    }

    std::shared_ptr<platform::Context> makeContext()
    {
        auto made = std::make_shared<platform::Context>();
        made->storeDirectory = folder;
        made->mainQueue = &queue;
        transport->always(testing::ScriptedTransport::forward());
        made->transport = transport;
        return made;
    }
};

}  // namespace vardenix::bench
