#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/helpers/Callbacks.h"
#include "modules/helpers/DebugLog.h"
#include "modules/helpers/Lifetime.h"
#include "sdk/PublicRecords.h"
#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/dataFacade/MergedServicesSettings.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Service.h"

namespace vardenix::platform {
class Context;
}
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

// What the caller of DataFacade::restoreUserSession knows about the device's
// consent state.
struct RestoreOptions {
    // The device's controller id before the caller wiped its consent state
    // for this restore: the referrer of the SESSION_RESTORED record. nullopt:
    // the controller id the device keeps when the history arrives.
    std::optional<std::string> previousControllerId;
    // The device keeps the consent state of a session under a controller id
    // this device generated (nobody had signed in): the restored user takes
    // it over, as if it had been kept under the restored id.
    bool adoptDeviceState = false;
    // The device keeps the consent state of another user: it is replaced
    // by the restored one (or wiped when there is nothing to restore) once
    // the history has arrived, and stays as it is when the restore fails.
    bool replaceDeviceState = false;
    // A sign-in: the settings loaded for the session to restore, its
    // controller id included. The history of that id is fetched, and until
    // it has been restored the session in effect stays (see
    // restoreUserSession). nullopt: the settings in memory are the
    // session's, and the backend client's controller id names it.
    std::optional<settings::ExtendedSettings> session;
};

// The one place where consent state is written: a consent decision becomes
// the decision's transfer record, one history entry per decided service, the
// save to the backend, the settings in memory and on the device, and the
// consent event. It also merges the consent state kept on the device into
// freshly loaded settings (at start-up and after a reload in another
// language), and rebuilds that state from the backend's consents history of
// a controller id.
//
// The user's latest decision wins. A decision taken now (execute, the
// ESSENTIAL_CHANGE of a merge) is always appended and always takes effect,
// whatever times the kept history holds. A restore orders decisions by the
// backend's history, never by the device's clock (see restoreUserSession).
//
// Every operation that writes to the device answers whether the device store
// wrote it (DeviceStorage's rule: what was not stored is still read back and
// persisted by the next write); the state in memory and the event do not
// depend on it.
//
// The consent event is dispatched last. A subscriber may destroy this
// object (the host dropping the SDK); the operation that dispatched then
// returns at once without calling its callback, touching nothing.
//
// Main thread only. Holds no state of its own beyond the references it was
// built with; those must outlive it.
class DataFacade {
public:
    // An empty `debug` logs nothing, and the decision's JSON is then never
    // written for it. The time of a decision taken now is the wall time of
    // the context's clock (modules::helpers::decisionTimestamp). Throws
    // std::invalid_argument without a context.
    DataFacade(api::Api& api, settings::SettingsService& settings, deviceStorage::DeviceStorage& storage,
               eventDispatcher::EventDispatcher& eventDispatcher, modules::helpers::Debug debug,
               std::shared_ptr<platform::Context> context);
    ~DataFacade();
    DataFacade(const DataFacade&) = delete;
    DataFacade& operator=(const DataFacade&) = delete;

    // Records the decision `consentAction`/`consentType` over `services`
    // (each carrying its new status) before it returns, in this order: the
    // transfer record (timestamp now), the history entries, the debug line
    // "Consents: <record JSON>", the services put back into the categories
    // of the settings in memory, the settings record and the transfer record
    // (in the consent buffer) written to the device in one write, together
    // with the user-interaction flag when `userActionPerformed` is given, the
    // backend save (started, not awaited; the record leaves the buffer once
    // the backend has it), the consent event, then `onSuccess`. Answers
    // whether that write was stored.
    //
    // Throws, before anything has changed, when the settings are not loaded
    // or lack the UI settings of their active variant; `onSuccess` is then
    // not called.
    [[nodiscard]] bool execute(const std::vector<settings::Service>& services, CONSENT_ACTION consentAction,
                               CONSENT_TYPE consentType, const modules::helpers::Done& onSuccess,
                               std::optional<bool> userActionPerformed = std::nullopt);
    // The same, taking the services over instead of copying them.
    [[nodiscard]] bool execute(std::vector<settings::Service>&& services, CONSENT_ACTION consentAction,
                               CONSENT_TYPE consentType, const modules::helpers::Done& onSuccess,
                               std::optional<bool> userActionPerformed = std::nullopt);

    // One service per given service, in order: a service that `record`
    // covers gains the record's history entry at the end of its history,
    // its status unchanged; any other is returned as it is. Reads nothing
    // from the device; the given services are not changed.
    std::vector<settings::Service> appendConsentsToHistory(const std::vector<settings::Service>& services,
                                                           const DataTransferObject& record) const;
    // The same, taking the services over: each history grows in place.
    std::vector<settings::Service> appendConsentsToHistory(std::vector<settings::Service>&& services,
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
    // is dispatched; then `callback`. Answers whether the merged state was
    // stored. Throws, before anything has changed, when the settings are not
    // loaded or lack their active UI settings.
    [[nodiscard]] bool mergeSettingsFromStorage(const modules::helpers::Done& callback);

    // After the settings were reloaded (in another language): the device's
    // kept consent merged into them as getMergedServicesAndSettingsFromStorage
    // answers it becomes the settings in memory and is written to the device.
    // Records no decision, dispatches no event and sends nothing. Answers
    // whether the merged state was stored. Throws, before anything has
    // changed, when the settings are not loaded or lack their active UI
    // settings.
    [[nodiscard]] bool mergeAfterReload();

    // Fetches the consents history of the restored session's controller id
    // (`options.session`'s, else the backend client's as it is at this call)
    // and rebuilds from it, for every service of the session's settings, the
    // consent status and history; writes them and the user-interaction flag
    // to the device, in one write.
    //
    // Each service starts from the device's kept consent (history, status,
    // processor id) when the device keeps it under that controller id or
    // `options.adoptDeviceState` is set; else from an empty history. Of an
    // adopted state, a service the backend's history names keeps only the
    // user's own decisions (accept all, deny all, per service): the entries
    // the system made for the anonymous session (its first run, above all)
    // never outweigh the account's history. Per service, the decision the
    // user made last stands, on the backend's clock: the history of the
    // controller id the adopted state was kept under (the signed-out
    // session's) is fetched after the restored id's, and dates each of its
    // decisions this device delivered. A service's latest decision of the
    // user's own in the adopted state is the account's from now on when the
    // backend received it after the account's last decision on that
    // service, when it is still buffered or was delivered after that
    // history was read (it reaches the backend only now), or when the
    // account never decided that service: it is recorded under the restored
    // controller id (one record per decision it was part of, with that
    // decision's time, action and type, so that it names the kept entry)
    // and sent after every row and after the SESSION_RESTORED record. Every
    // other one gives way: it is neither recorded nor sent, and the
    // account's rows lie after it. The device's clock is never weighed
    // against the backend's times. When the signed-out session's history
    // cannot be had the restore fails (`onError`), nothing written.
    //
    // The backend's history is the one clock: a row counts by its place in
    // it (its save's place: a run of rows of one time and action that names
    // each service once), whatever the time it carries or the device's clock
    // says; no row is dropped for lying in the device's future, and two saves
    // of one time and action stay two. Under this device's
    // controller id the device knows its own rows: those that carry the
    // consent ids of its deliveries (the delivery log) are its records'
    // (a delivery the backend answered without ids stands at the first save
    // after the previous delivery's place that holds just what it
    // delivered), and a row like one of its records, lying between the
    // delivery before that record and the delivery after it, is an
    // unconfirmed copy of it. A store of the earlier layout (a send log
    // instead of a delivery log), or one whose delivery log is gone or does
    // not read whole, has its own records in its kept histories stand in
    // for its deliveries, once, and kept from then on.
    // Those are the device's history entries at the place of their last
    // row; a row the history already holds (same time, action and status)
    // stands at its place; every other row is a decision made elsewhere and
    // becomes a new entry (one per service and save). Last, after every
    // row, come the records in the consent buffer of the current settings
    // id and this controller id, in buffer order, then an adopted state's
    // decisions. A kept entry no row places follows the entry it followed
    // (before every row when none). Each history is laid out in that
    // order, and the status is the last entry's, except that a state
    // recorded without the user (a first run, a region, an essential
    // change) never outweighs a user's decision before it, and such a
    // state made elsewhere is then not added at all. A service that no row
    // and no buffered record names keeps its base unchanged. The work is
    // linear in the rows (a sort per service history aside). The
    // user-interaction flag is true when a restored decision was the
    // user's own, and stays true when the device's kept state says so (for
    // an adopted state: when it holds a decision of the user's own).
    //
    // When the device keeps another controller id, or none, and the backend
    // had decisions, a SESSION_RESTORED / IMPLICIT decision naming the
    // device's previous controller id as referrer is sent as well, before
    // the adopted decisions. A device state adopted without any backend row
    // sends its decisions only.
    //
    // With `options.session` (a sign-in) the session in effect stays until
    // the history has arrived: its settings in memory, its ids, its state on
    // the device. A decision made meanwhile is that session's, recorded and
    // sent under its controller id; the restore then finds it in the
    // device's state like any other (adopted with that state, or left with
    // the session it was made in when the state is replaced). On success the
    // session's settings become the ones in memory with the restored state
    // merged in, as getMergedServicesAndSettingsFromStorage merges it,
    // before `onSuccess`; otherwise the settings in memory stay as they are.
    //
    // Returns at once. Later, on the main queue, exactly one of the callbacks
    // is called, once: `onSuccess` when the state was rebuilt, with whether
    // the device store wrote it, or with true when there was nothing to
    // restore; `onError` with the backend client's fixed text "Something went
    // wrong while fetching the user's consents." when the fetch failed, the
    // answer could not be applied, or the DataFacade is gone when the answer
    // arrives; then nothing was written. With `options.replaceDeviceState`
    // the device's state is replaced, or wiped (DeviceStorage::clear) when
    // there is nothing to restore, only on success. History entries whose
    // timestamp is not a finite number are skipped with one debug line. An
    // exception thrown by `onSuccess` itself is not turned into a failure.
    void restoreUserSession(modules::helpers::OnSuccess<bool> onSuccess, modules::helpers::OnError onError,
                            RestoreOptions options = {});

private:
    struct Stored;

    Stored readStored() const;
    double now() const;
    MergedServicesSettings mergeWith(const Stored& stored) const;
    // The backend's history of the signed-out session an adopted state
    // comes from: its controller id and rows.
    struct SignedOutHistory {
        std::string controllerId;
        std::vector<api::UserConsentResponse> rows;
    };
    // Answers whether the restored state was stored; true when there was
    // nothing to restore. Empties `rows` once they are laid out.
    // `signedOutRows`: null when none was asked for.
    bool restoreFrom(std::vector<api::UserConsentResponse>& rows, const SignedOutHistory* signedOutRows,
                     const std::string& controllerId, const RestoreOptions& options);

    api::Api& api_;
    settings::SettingsService& settings_;
    deviceStorage::DeviceStorage& storage_;
    eventDispatcher::EventDispatcher& eventDispatcher_;
    modules::helpers::DebugLog log_;
    std::shared_ptr<platform::Context> context_;
    // Last, so that it ends first: a restore answered while this object goes
    // down touches nothing and reports a failure.
    modules::helpers::Lifetime lifetime_;
};

}  // namespace vardenix::services::dataFacade
