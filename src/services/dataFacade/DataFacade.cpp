#include "services/dataFacade/DataFacade.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "modules/helpers/MapDataTransferObject.h"
#include "platform/foundation/Context.h"
#include "services/api/Api.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/settings/SettingsService.h"

namespace vardenix::services::dataFacade {

using deviceStorage::DeviceStorage;
using deviceStorage::StorageService;
using deviceStorage::StorageSettings;
using modules::helpers::decisionTimestamp;
using modules::helpers::mapDataTransferObject;
using settings::ExtendedSettings;
using settings::Service;

namespace {

// A copy of `service` with `consent` replaced; the description twin is
// re-derived, as for every service the system builds.
Service withConsent(const Service& service, settings::Consent consent)
{
    Service copy = service;
    copy.consent = std::move(consent);
    copy.serviceDescription = copy.description;
    return copy;
}

// A timestamp of the backend's history: a decimal number in either notation,
// blanks around it allowed. Anything else, infinities and NaN included, is
// not a time.
std::optional<double> parseTimestamp(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The entry a decision's record makes in the history of the service that
// `entry` describes.
ConsentHistory historyEntry(const DataTransferObject& record, const DataTransferObjectService& entry)
{
    return ConsentHistory{
        record.consent.action, entry.status,
        record.consent.type,   record.settings.language,
        record.timestamp,      Versions{record.applicationVersion, entry.version, record.settings.version},
    };
}

bool isDecision(std::string_view action)
{
    return action == wireValue(CONSENT_ACTION::ACCEPT_ALL_SERVICES) ||
           action == wireValue(CONSENT_ACTION::DENY_ALL_SERVICES) ||
           action == wireValue(CONSENT_ACTION::UPDATE_SERVICES);
}

// Whether the backend's row `row` is its copy of `held`, a decision this
// device made and delivered. The backend dates a row by its arrival, so the
// copy is stamped after the decision: by the time the save took, or by the
// days it waited in the consent buffer while the device was offline. Rows
// dated further ahead of the device's clock than clocks disagree are
// refused before this is asked.
bool isDeliveredCopy(const ConsentHistory& held, const ConsentHistory& row)
{
    return held.action == row.action && held.status == row.status && held.type == row.type &&
           held.versions.settings == row.versions.settings && held.timestamp <= row.timestamp;
}

// A decision the user made (accept all, deny all, a choice per service), as
// opposed to one the system recorded for them (a first run, an essential
// service, a region, a TC string).
bool isUserDecision(const ConsentHistory& entry)
{
    return isDecision(wireValue(entry.action));
}

// A state the system recorded without the user: a first run, a region, an
// essential service. It never outweighs a decision of the user's, whoever's
// device made either.
bool isImplicitState(const ConsentHistory& entry)
{
    return entry.action == CONSENT_ACTION::INITIAL_PAGE_LOAD || entry.action == CONSENT_ACTION::NON_EU_REGION ||
           entry.action == CONSENT_ACTION::ESSENTIAL_CHANGE;
}

bool holdsUserDecision(const std::vector<ConsentHistory>& history)
{
    return std::any_of(history.begin(), history.end(), isUserDecision);
}

}  // namespace

// The device's settings record, read once per operation, with each stored
// service's first occurrence indexed by id.
// The record is shared with the device storage's copy, not copied.
struct DataFacade::Stored {
    std::shared_ptr<const StorageSettings> held;
    const StorageSettings& record;
    std::unordered_map<std::string_view, std::size_t> firstById;

    explicit Stored(std::shared_ptr<const StorageSettings> stored) : held(std::move(stored)), record(*held)
    {
        firstById.reserve(record.services.size());
        for (std::size_t i = 0; i < record.services.size(); ++i) {
            firstById.emplace(record.services[i].id, i);
        }
    }

    const StorageService* twin(const std::string& id) const
    {
        const auto found = firstById.find(id);
        return found == firstById.end() ? nullptr : &record.services[found->second];
    }
};

DataFacade::DataFacade(api::Api& api, settings::SettingsService& settings, DeviceStorage& storage,
                       eventDispatcher::EventDispatcher& eventDispatcher, modules::helpers::Debug debug,
                       std::shared_ptr<platform::Context> context)
    : api_(api),
      settings_(settings),
      storage_(storage),
      eventDispatcher_(eventDispatcher),
      log_(std::move(debug)),
      context_(std::move(context))
{
    if (!context_) throw std::invalid_argument("DataFacade needs a context");
}

DataFacade::~DataFacade() = default;

double DataFacade::now() const
{
    return decisionTimestamp(context_->clock());
}

DataFacade::Stored DataFacade::readStored() const
{
    return Stored(storage_.fetchSettingsRecord());
}

std::vector<Service> DataFacade::appendConsentsToHistory(const std::vector<Service>& services,
                                                         const DataTransferObject& record) const
{
    std::unordered_map<std::string_view, const DataTransferObjectService*> entries;
    for (const auto& entry : record.services) {
        entries.emplace(entry.id, &entry);
    }
    std::vector<Service> result;
    result.reserve(services.size());
    for (const auto& service : services) {
        const auto found = entries.find(service.id);
        if (found == entries.end()) {
            result.push_back(service);
            continue;
        }
        settings::Consent consent{service.consent.history, service.consent.status};
        consent.history.push_back(historyEntry(record, *found->second));
        result.push_back(withConsent(service, std::move(consent)));
    }
    return result;
}

bool DataFacade::execute(const std::vector<Service>& services, CONSENT_ACTION consentAction, CONSENT_TYPE consentType,
                         const modules::helpers::Done& onSuccess, std::optional<bool> userActionPerformed)
{
    const DataTransferObject record =
        mapDataTransferObject(settings_.settings(), services, consentAction, consentType, now());
    const std::vector<Service> updated = appendConsentsToHistory(services, record);

    log_([&] { return "Consents: " + toJson(record); });

    // The record enters the consent buffer in the same write as the state it
    // decided (and the user-interaction flag, when given), before its save is
    // sent: a process that ends while the save is in flight loses none of
    // them, and the next run sends it.
    const bool stored = storage_.saveDecision(settings_.putServices(updated), record, userActionPerformed);
    api_.sendBufferedConsents(record);

    // Last: a subscriber may drop the SDK, this object with it.
    const auto alive = lifetime_.watch();
    eventDispatcher_.dispatch(record);
    if (alive.alive() && onSuccess) onSuccess();
    return stored;
}

MergedServicesSettings DataFacade::getMergedServicesAndSettingsFromStorage() const
{
    return mergeWith(readStored());
}

MergedServicesSettings DataFacade::mergeWith(const Stored& stored) const
{
    const ExtendedSettings& loaded = settings_.settings();

    EssentialServices essential;
    for (const auto& service : settings_.getServicesFromCategories(settings_.getEssentialCategories())) {
        const StorageService* twin = stored.twin(service.id);
        if (!twin) {
            essential.mergedEssentialServices.push_back(service);
            continue;
        }
        Service merged = withConsent(service, settings::Consent{twin->history, true});
        merged.processorId = twin->processorId;
        if (!twin->status) essential.updatedEssentialServices.push_back(merged);
        essential.mergedEssentialServices.push_back(std::move(merged));
    }

    MergedServicesSettings result;
    result.mergedServices = std::move(essential.mergedEssentialServices);
    for (const auto& service : settings_.getServicesFromCategories(settings_.getNonEssentialCategories())) {
        const StorageService* twin = stored.twin(service.id);
        if (!twin) {
            result.mergedServices.push_back(service);
            continue;
        }
        Service merged = withConsent(service, settings::Consent{twin->history, twin->status});
        merged.processorId = twin->processorId;
        result.mergedServices.push_back(std::move(merged));
    }

    result.mergedSettings = loaded;
    // A device that keeps no controller id has nothing to say about it: the
    // loaded settings keep theirs rather than an empty one.
    if (!stored.record.controllerId.empty()) result.mergedSettings.controllerId = stored.record.controllerId;
    result.updatedEssentialServices = std::move(essential.updatedEssentialServices);
    return result;
}

bool DataFacade::mergeSettingsFromStorage(const modules::helpers::Done& callback)
{
    const Stored stored = readStored();
    const MergedServicesSettings merged = mergeWith(stored);

    // Everything that can fail (a record needs the active UI settings) is
    // built before the first change.
    ExtendedSettings next = merged.mergedSettings;
    std::optional<DataTransferObject> essentialChange;
    std::vector<Service> changed;
    if (!merged.updatedEssentialServices.empty()) {
        essentialChange = mapDataTransferObject(merged.mergedSettings, merged.updatedEssentialServices,
                                                CONSENT_ACTION::ESSENTIAL_CHANGE, CONSENT_TYPE::IMPLICIT, now());
        changed = appendConsentsToHistory(merged.mergedServices, *essentialChange);
    }
    // The services as they are kept: the merged ones, with the essential
    // change's entries when there is one.
    const std::vector<Service>& kept = essentialChange ? changed : merged.mergedServices;
    next.categories = settings_.mergeServicesIntoExistingCategories(kept);
    const DataTransferObject event = mapDataTransferObject(
        next, merged.mergedServices, CONSENT_ACTION::INITIAL_PAGE_LOAD, CONSENT_TYPE::IMPLICIT, now());
    StorageSettings toStore = DeviceStorage::mapStorageSettings(merged.mergedSettings, kept);

    settings_.setSettings(std::move(next));
    // The device keeps what memory now holds, the ESSENTIAL_CHANGE entries
    // included, so a start before the next decision does not drop them; their
    // record enters the consent buffer in the same write, before it is sent.
    const bool written = essentialChange ? storage_.saveDecision(std::move(toStore), *essentialChange)
                                         : storage_.saveSettings(std::move(toStore));
    if (essentialChange) api_.sendBufferedConsents(*essentialChange);

    // Last: a subscriber may drop the SDK, this object with it.
    const auto alive = lifetime_.watch();
    eventDispatcher_.dispatch(event);
    if (alive.alive() && callback) callback();
    return written;
}

bool DataFacade::mergeAfterReload()
{
    const MergedServicesSettings merged = getMergedServicesAndSettingsFromStorage();
    ExtendedSettings next = merged.mergedSettings;
    next.categories = settings_.mergeServicesIntoExistingCategories(merged.mergedServices);
    // Built before the first change: it is the step that can fail.
    const StorageSettings toStore = DeviceStorage::mapStorageSettings(next, merged.mergedServices);
    settings_.setSettings(std::move(next));
    return storage_.saveSettings(toStore);
}

void DataFacade::restoreUserSession(modules::helpers::OnSuccess<bool> onSuccess, modules::helpers::OnError onError,
                                    RestoreOptions options)
{
    log_("Calling restoreUserSession");
    // The history fetched is that of the controller id now in use; the state
    // rebuilt from it is kept under that same id, whatever the id in use
    // when the answer arrives.
    const std::string controllerId = api_.getControllerId();
    const sdk::VXError failure{api::Errors::FETCH_USER_CONSENTS};
    auto restore = [this, controllerId, options = std::move(options), onSuccess = std::move(onSuccess), onError,
                    failure](std::vector<api::UserConsentResponse> rows) {
        bool stored = false;
        try {
            stored = restoreFrom(rows, controllerId, options);
        } catch (const std::exception& e) {
            log_([&] { return std::string("Error: ") + e.what(); });
            if (onError) onError(failure);
            return;
        } catch (...) {
            log_("Error: restoring the consents failed");
            if (onError) onError(failure);
            return;
        }
        if (onSuccess) onSuccess(stored);
    };
    auto gone = [onError, failure] {
        if (onError) onError(failure);
    };
    api_.fetchUserConsents(lifetime_.guardOr(std::move(restore), std::move(gone)), std::move(onError));
}

namespace {

// A backend history row that counts, with its time read.
struct Row {
    const api::UserConsentResponse* row;
    double timestamp;
};

struct KeptRows {
    std::vector<Row> rows;
    bool anyDecision = false;
};

// The services a restore rebuilds, each from its base.
struct Working {
    std::vector<Service> services;
    std::unordered_map<std::string, std::size_t> index;
    // The time of the last entry the device keeps, per service whose base
    // is the device's.
    std::unordered_map<std::string, double> keptUntil;

    Service* find(const std::string& id)
    {
        const auto at = index.find(id);
        return at == index.end() ? nullptr : &services[at->second];
    }
};

struct Replays {
    std::vector<DataTransferObject> records;
    // Every service a backend row restored, once, in the order of its first
    // restoration.
    std::vector<std::string> restoredIds;
};

// 1. The rows that count: no SESSION_RESTORED markers, no row whose time
//    cannot be read, and none dated after `latestAccepted`: such a row would
//    outweigh every decision the user makes until that date. One bad row
//    must not cost the restore.
KeptRows keptRows(const std::vector<api::UserConsentResponse>& rows, double latestAccepted,
                  const modules::helpers::DebugLog& log)
{
    KeptRows kept;
    std::size_t unreadable = 0;
    std::size_t ahead = 0;
    for (const auto& row : rows) {
        if (row.action == wireValue(CONSENT_ACTION::SESSION_RESTORED)) continue;
        const std::optional<double> timestamp = parseTimestamp(row.timestamp);
        if (!timestamp) {
            ++unreadable;
            continue;
        }
        if (*timestamp > latestAccepted) {
            ++ahead;
            continue;
        }
        kept.rows.push_back(Row{&row, *timestamp});
        kept.anyDecision = kept.anyDecision || isDecision(row.action);
    }
    if (unreadable > 0) {
        log([&] {
            return "fetchUserConsents: skipped " + std::to_string(unreadable) +
                   " consents whose timestamp is not a number";
        });
    }
    if (ahead > 0) {
        log([&] {
            return "fetchUserConsents: skipped " + std::to_string(ahead) + " consents dated more than " +
                   std::to_string(static_cast<int>(DataFacade::MAX_FUTURE_SKEW_SECONDS)) +
                   " seconds after the device's time";
        });
    }
    return kept;
}

// 2. Decisions not yet confirmed by the backend, of these settings and this
//    controller id, in buffer order: newer than anything it can answer,
//    since they have not reached it.
std::vector<DataTransferObject> pendingDecisions(const std::string& buffer, const std::string& settingsId,
                                                 const std::string& controllerId)
{
    std::vector<DataTransferObject> pending;
    for (auto& [key, entry] : deviceStorage::readConsentBuffer(buffer)) {
        static_cast<void>(key);
        DataTransferObject& record = entry.record;
        if (record.settings.id != settingsId || record.settings.controllerId != controllerId) continue;
        if (record.consent.action == CONSENT_ACTION::SESSION_RESTORED) continue;
        pending.push_back(std::move(record));
    }
    return pending;
}

// 3. The working services, each from its base: the device's kept consent
//    and processor id (`device` null: none), or an empty history.
//
//    Of an adopted anonymous session only what the user decided on this
//    device is carried into a service the backend's history names: its
//    first-run record and the other entries the system made are newer than
//    the account's history without being the user's word, and would
//    otherwise outweigh all of it.
Working workingServices(std::vector<Service> services, const StorageSettings* device, bool adopting,
                        const std::vector<Row>& kept)
{
    std::unordered_map<std::string_view, const StorageService*> twins;
    if (device) {
        for (const auto& service : device->services) twins.emplace(service.id, &service);
    }
    std::unordered_set<std::string_view> named;
    if (adopting) {
        for (const auto& row : kept) named.insert(row.row->templateId);
    }
    Working working{std::move(services), {}, {}};
    for (std::size_t i = 0; i < working.services.size(); ++i) {
        Service& service = working.services[i];
        working.index.emplace(service.id, i);
        const auto twin = twins.find(service.id);
        if (twin == twins.end()) {
            service.consent.history.clear();
            continue;
        }
        settings::Consent base{twin->second->history, twin->second->status};
        if (adopting && named.count(service.id) > 0) {
            std::erase_if(base.history, [](const ConsentHistory& held) { return !isUserDecision(held); });
            if (!base.history.empty()) base.status = base.history.back().status;
        }
        service = withConsent(service, std::move(base));
        service.processorId = twin->second->processorId;
        const auto& history = service.consent.history;
        if (!history.empty()) working.keptUntil.emplace(service.id, history.back().timestamp);
    }
    return working;
}

// 4. Decision groups: rows of one (timestamp text, action text), in the
//    order of each group's first row; each becomes one replay record under
//    `settings` with its first row's settings version.
Replays replayRecords(const std::vector<Row>& kept, const Working& working, ExtendedSettings settings)
{
    std::map<std::pair<std::string_view, std::string_view>, std::size_t> groupOf;
    std::vector<std::vector<const Row*>> groups;
    for (const auto& row : kept) {
        const auto [found, added] = groupOf.emplace(
            std::pair{std::string_view(row.row->timestamp), std::string_view(row.row->action)}, groups.size());
        if (added) groups.emplace_back();
        groups[found->second].push_back(&row);
    }

    Replays replays;
    replays.records.reserve(groups.size());
    std::unordered_set<std::string> restoredSeen;
    for (const auto& group : groups) {
        std::vector<Service> groupServices;
        for (const Row* row : group) {
            const auto found = working.index.find(row->row->templateId);
            if (found == working.index.end()) continue;
            const Service& slot = working.services[found->second];
            groupServices.push_back(withConsent(slot, settings::Consent{slot.consent.history, row->row->status}));
            if (restoredSeen.insert(slot.id).second) replays.restoredIds.push_back(slot.id);
        }
        const Row& first = *group.front();
        settings.version = first.row->settingsVersion;
        replays.records.push_back(mapDataTransferObject(settings, groupServices,
                                                        from<CONSENT_ACTION>(first.row->action),
                                                        from<CONSENT_TYPE>(first.row->updatedBy), first.timestamp));
    }
    return replays;
}

// 5. The backend's decisions, oldest first. A decision the history already
//    holds is not added again: the same entry (a restore runs at every start
//    and must change nothing the second time), or, when the history is the
//    device's own under this controller id (`deviceOwn`), the backend's copy
//    of a decision this device made and sent: the backend keeps a row for
//    every send it stored, confirmed or not, so a record sent k times (the
//    send log says how often) explains up to k rows, the earliest with its
//    content at or after it. Only the rows the device cannot explain are
//    decisions made elsewhere. One older than what the device keeps loses to
//    it, and a state recorded without the user (a first run elsewhere) never
//    outweighs a decision of the user's.
void replayBackend(Working& working, const std::vector<DataTransferObject>& replays, bool deviceOwn,
                   const deviceStorage::ConsentSendLog& sendLog, const std::string& controllerId)
{
    struct Replayed {
        std::size_t service;
        ConsentHistory entry;
        bool held = false;
    };
    std::vector<Replayed> replayed;
    for (const auto& replay : replays) {
        std::unordered_set<std::string_view> seen;
        for (const auto& entry : replay.services) {
            if (!seen.insert(entry.id).second) continue;
            replayed.push_back(Replayed{working.index.at(entry.id), historyEntry(replay, entry)});
        }
    }
    if (deviceOwn) {
        // Each kept entry answers for as many rows as its record was sent
        // (one when the log does not know it), rows taken oldest first and
        // exact matches before copies: an equal decision made again later
        // (on another device of the same user) is still added.
        std::unordered_map<std::size_t, std::vector<std::int32_t>> capacities;
        const auto holdIf = [&](Replayed& candidate, auto same) {
            const auto& history = working.services[candidate.service].consent.history;
            auto [found, added] = capacities.try_emplace(candidate.service);
            auto& left = found->second;
            if (added) {
                left.reserve(history.size());
                for (const auto& held : history) {
                    left.push_back(deviceStorage::sendsOf(sendLog, controllerId, held.timestamp, held.action));
                }
            }
            for (std::size_t i = 0; i < left.size(); ++i) {
                if (left[i] <= 0 || !same(history[i], candidate.entry)) continue;
                --left[i];
                candidate.held = true;
                return;
            }
        };
        for (auto& candidate : replayed) holdIf(candidate, sameDecision);
        for (auto& candidate : replayed) {
            if (!candidate.held) holdIf(candidate, isDeliveredCopy);
        }
    }
    for (auto& candidate : replayed) {
        if (candidate.held) continue;
        Service& service = working.services[candidate.service];
        auto& history = service.consent.history;
        if (std::any_of(history.begin(), history.end(),
                        [&](const ConsentHistory& held) { return sameDecision(held, candidate.entry); })) {
            continue;
        }
        const auto until = working.keptUntil.find(service.id);
        if (until != working.keptUntil.end() && until->second > candidate.entry.timestamp) continue;
        if (isImplicitState(candidate.entry) && holdsUserDecision(history)) continue;
        service.consent.status = candidate.entry.status;
        history.push_back(std::move(candidate.entry));
    }
}

// 6. The decisions still waiting to be sent, in buffer order, last: each
//    ends its service's history (an entry already held moves there) and
//    sets its status.
void replayPending(Working& working, const std::vector<DataTransferObject>& pending)
{
    for (const auto& record : pending) {
        std::unordered_set<std::string_view> seen;
        for (const auto& entry : record.services) {
            if (!seen.insert(entry.id).second) continue;
            Service* service = working.find(entry.id);
            if (!service) continue;
            ConsentHistory added = historyEntry(record, entry);
            auto& history = service->consent.history;
            // Not sent yet, and still no match for the user's word: the entry
            // stays where the device keeps it.
            if (isImplicitState(added) && holdsUserDecision(history)) continue;
            std::erase_if(history, [&](const ConsentHistory& held) { return sameDecision(held, added); });
            history.push_back(std::move(added));
            service->consent.status = entry.status;
        }
    }
}

}  // namespace

bool DataFacade::restoreFrom(const std::vector<api::UserConsentResponse>& rows, const std::string& controllerId,
                             const RestoreOptions& options)
{
    const KeptRows kept = keptRows(rows, now() + MAX_FUTURE_SKEW_SECONDS, log_);

    const ExtendedSettings& current = settings_.settings();
    const Stored stored = readStored();
    const bool sameController = controllerId == stored.record.controllerId;
    const bool adopting = options.adoptDeviceState && !sameController && stored.record.isObjectWithValues();
    // The device's own state is the base the backend's decisions are
    // replayed onto, when it is this user's.
    const bool fromDevice = sameController || adopting;

    const std::vector<DataTransferObject> pending =
        pendingDecisions(storage_.getConsentBuffer(), current.id, controllerId);
    const bool anyDecision = kept.anyDecision || std::any_of(pending.begin(), pending.end(), [](const auto& record) {
                                 return isDecision(wireValue(record.consent.action));
                             });

    if (kept.rows.empty() && pending.empty() && !adopting) {
        log_([&] { return "fetchUserConsents: No consents to be restored for " + controllerId; });
        return true;
    }

    Working working =
        workingServices(settings_.getServices(), fromDevice ? &stored.record : nullptr, adopting, kept.rows);
    ExtendedSettings restoredSettings = current;
    restoredSettings.controllerId = controllerId;
    const Replays replays = replayRecords(kept.rows, working, restoredSettings);
    replayBackend(working, replays.records, sameController, storage_.fetchConsentSendLog(), controllerId);
    replayPending(working, pending);

    // The settings version the newest replayed decision was made under.
    if (!pending.empty()) {
        restoredSettings.version = pending.back().settings.version;
    } else if (!kept.rows.empty()) {
        restoredSettings.version = kept.rows.back().row->settingsVersion;
    } else if (fromDevice && !stored.record.version.empty()) {
        restoredSettings.version = stored.record.version;
    }
    StorageSettings toStore = DeviceStorage::mapStorageSettings(restoredSettings, working.services);
    // A user who acted on this device has acted, whatever the backend knows.
    const bool userActed = anyDecision || (fromDevice && storage_.fetchUserActionPerformed());

    std::optional<DataTransferObject> sessionRestored;
    if (!sameController && !kept.rows.empty()) {
        std::vector<Service> restored;
        restored.reserve(replays.restoredIds.size());
        for (const auto& id : replays.restoredIds) restored.push_back(*working.find(id));
        sessionRestored =
            mapDataTransferObject(restoredSettings, restored, CONSENT_ACTION::SESSION_RESTORED, CONSENT_TYPE::IMPLICIT,
                                  now(), options.previousControllerId.value_or(stored.record.controllerId));
    }
    // The SESSION_RESTORED record enters the consent buffer in the same write
    // as the restored state, before it is sent.
    const bool written = sessionRestored ? storage_.saveDecision(toStore, *sessionRestored, userActed)
                                         : storage_.saveSession(toStore, userActed);
    if (sessionRestored) api_.sendBufferedConsents(*sessionRestored);
    return written;
}

}  // namespace vardenix::services::dataFacade
