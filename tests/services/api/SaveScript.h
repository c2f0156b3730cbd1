#pragma once

// The backend's save endpoint scripted per buffered record, for the tests of
// the consent buffer's resend: buffered decisions whose one service carries
// a marker ("rec-A" .. "rec-D") as its processor id, and a save endpoint that
// refuses or delays the records a test names and remembers their order.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "tests/support/FakeBackend.h"

namespace vardenix::services::api::savescript {

inline constexpr const char* SETTINGS_ID = "Qm7vR2xLd";
inline constexpr const char* MARKETING_SERVICE = "Ad4Qw9Zn2";
inline constexpr int64_t TICK_MS = 300000;

using Markers = std::vector<std::string>;

// A buffered decision whose one service carries `marker` as its processor
// id, so that the backend can tell the records apart.
inline dataFacade::DataTransferObject decision(const std::string& marker, double timestamp)
{
    dataFacade::DataTransferObject record;
    record.applicationVersion = "SDK-1.0.0";
    record.consent = {dataFacade::CONSENT_ACTION::ACCEPT_ALL_SERVICES, dataFacade::CONSENT_TYPE::EXPLICIT};
    record.settings = {SETTINGS_ID, "buffer-user", "", "en", "3.2.1"};
    record.services = {{MARKETING_SERVICE, "Marketing", true, "5.0.2", marker}};
    record.timestamp = timestamp;
    return record;
}

// Stores the records as the consent buffer on the device, in order.
inline bool storeBuffer(
    deviceStorage::DeviceStorage& device,
    const std::vector<std::pair<dataFacade::DataTransferObject, std::optional<std::string>>>& records)
{
    deviceStorage::ConsentBuffer buffer;
    for (const auto& [record, consentString] : records) {
        deviceStorage::addToConsentBuffer(buffer, record, consentString);
    }
    return device.setConsentBuffer(buffer);
}

// The markers of the records the device keeps, in order.
inline Markers bufferedMarkers(const deviceStorage::DeviceStorage& device)
{
    Markers markers;
    for (const auto& [key, entry] : deviceStorage::readConsentBuffer(device.getConsentBuffer())) {
        markers.push_back(entry.record.services.at(0).processorId);
    }
    return markers;
}

// Thread-safe: the server's threads answer, the test reads.
class SaveScript {
public:
    testing::ScriptedAnswer answer(const testing::RecordedRequest& request)
    {
        std::lock_guard lock(mutex_);
        const std::string marker = markerOf(request.body);
        received_.push_back(marker);
        bodies_[marker].push_back(request.body);
        testing::ScriptedAnswer answer;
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

    void delay(const std::string& marker, int64_t ms)
    {
        std::lock_guard lock(mutex_);
        delays_[marker] = ms;
    }

    void reset()
    {
        std::lock_guard lock(mutex_);
        received_.clear();
        bodies_.clear();
        failing_.clear();
        delays_.clear();
    }

    Markers received() const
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
    Markers received_;
    std::map<std::string, std::vector<std::string>> bodies_;
    std::set<std::string> failing_;
    std::map<std::string, int64_t> delays_;
};

}  // namespace vardenix::services::api::savescript
