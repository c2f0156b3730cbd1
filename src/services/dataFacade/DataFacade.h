#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/PublicRecords.h"
#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/dataFacade/MergedServicesSettings.h"
#include "services/settings/Service.h"

namespace vardenix::services::api {
class Api;
}
namespace vardenix::services::settings {
class SettingsService;
}
namespace vardenix::services::deviceStorage {
class DeviceStorage;
}
namespace vardenix::services::eventDispatcher {
class EventDispatcher;
}

namespace vardenix::services::dataFacade {

// The one place where a consent decision becomes consent state: the
// decision's transfer record, one history entry per decided service, the
// save to the backend, the settings in memory and on the device, and the
// consent event. It also merges the consent state kept on the device into
// freshly loaded settings, and rebuilds that state from the backend's
// consents history of a controller id.
//
// The history rule, shared by all three: a decided service gains the
// decision's entry, unless the device keeps that service under the
// controller id the backend client uses and its kept history ends strictly
// later than the decision; then the service takes the kept history and the
// kept status instead.
//
// Main thread only. Holds no state of its own beyond the references it was
// built with; those must outlive it.
class DataFacade {
public:
    using Debug = std::function<void(const std::string&)>;
    using OnError = std::function<void(const sdk::VXError&)>;

    // An empty `debug` logs nothing, and the decision's JSON is then never
    // written for it.
    DataFacade(api::Api& api, settings::SettingsService& settings, deviceStorage::DeviceStorage& storage,
               eventDispatcher::EventDispatcher& eventDispatcher, Debug debug);
    ~DataFacade();
    DataFacade(const DataFacade&) = delete;
    DataFacade& operator=(const DataFacade&) = delete;

    // Records the decision `consentAction`/`consentType` over `services`
    // (each carrying its new status) before it returns, in this order: the
    // transfer record (timestamp now), the history entries, the debug line
    // "Consents: <record JSON>", the backend save (started, not awaited; a
    // failed save is buffered by the backend client), the services put back
    // into the categories of the settings in memory, the settings record
    // written to the device, the consent event, then `onSuccess`.
    //
    // Throws, before anything has changed, when the settings are not loaded
    // or lack the UI settings of their active variant; `onSuccess` is then
    // not called.
    void execute(const std::vector<settings::Service>& services, CONSENT_ACTION consentAction,
                 CONSENT_TYPE consentType, const std::function<void()>& onSuccess);

    // One service per given service, in order: a service that `record`
    // covers gains the record's history entry (or takes the device's kept
    // consent, by the history rule); any other is returned as it is. The
    // given services are not changed.
    std::vector<settings::Service> appendConsentsToHistory(const std::vector<settings::Service>& services,
                                                           const DataTransferObject& record) const;

    // The loaded settings with the device's kept consent put back: a service
    // the device keeps takes its kept history, status and processor id,
    // except that an essential service is always consented. Changes nothing.
    // Throws when the settings are not loaded.
    MergedServicesSettings getMergedServicesAndSettingsFromStorage() const;

    // Applies the merge before it returns: the merged settings become the
    // settings in memory; essential services kept as refused are recorded
    // as an ESSENTIAL_CHANGE / IMPLICIT decision (history entry, backend
    // save); the merged state, those entries included, is written to the
    // device; the consent event (INITIAL_PAGE_LOAD / IMPLICIT, every service)
    // is dispatched; then `callback`. Throws, before anything has changed,
    // when the settings are not loaded or lack their active UI settings.
    void mergeSettingsFromStorage(const std::function<void()>& callback);

    // Fetches the consents history of the backend client's controller id (as
    // it is at this call) and rebuilds from it, for every service of the
    // settings in memory, the consent status and history; writes them and
    // the user-interaction flag to the device (not to memory). When the
    // device keeps another controller id, or none, a SESSION_RESTORED /
    // IMPLICIT decision naming the kept id as referrer is sent as well.
    //
    // Returns at once. Later, on the main queue, exactly one of the callbacks
    // is called, once: `onSuccess` when the state was rebuilt or there was
    // nothing to restore; `onError` with the backend client's fixed text
    // "Something went wrong while fetching the user's consents." when the
    // fetch failed or the answer could not be applied. History entries whose
    // timestamp is not a finite number are skipped with one debug line. An
    // exception thrown by `onSuccess` itself is not turned into a failure.
    void restoreUserSession(std::function<void()> onSuccess, OnError onError);

private:
    struct Stored;

    void log(const std::string& line) const;
    Stored readStored() const;
    std::vector<settings::Service> appendWith(const std::vector<settings::Service>& services,
                                              const DataTransferObject& record, const Stored& stored,
                                              const std::string& controllerId) const;
    MergedServicesSettings mergeWith(const Stored& stored) const;
    void restoreFrom(const std::vector<api::UserConsentResponse>& rows, const std::string& controllerId);

    api::Api& api_;
    settings::SettingsService& settings_;
    deviceStorage::DeviceStorage& storage_;
    eventDispatcher::EventDispatcher& eventDispatcher_;
    Debug debug_;
    // Pending restores hold it weakly: a restore answered after this object
    // is gone touches nothing and reports a failure.
    std::shared_ptr<char> alive_;
};

}  // namespace vardenix::services::dataFacade
