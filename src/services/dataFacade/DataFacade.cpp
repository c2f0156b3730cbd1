#include "services/dataFacade/DataFacade.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "modules/helpers/MapDataTransferObject.h"
#include "services/api/Api.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/settings/SettingsService.h"

namespace vardenix::services::dataFacade {

using deviceStorage::DeviceStorage;
using deviceStorage::StorageService;
using deviceStorage::StorageSettings;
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

bool isDecision(std::string_view action)
{
    return action == wireValue(CONSENT_ACTION::ACCEPT_ALL_SERVICES) ||
           action == wireValue(CONSENT_ACTION::DENY_ALL_SERVICES) ||
           action == wireValue(CONSENT_ACTION::UPDATE_SERVICES);
}

}  // namespace

// The device's settings record, read once per operation, with each stored
// service's first occurrence indexed by id.
struct DataFacade::Stored {
    StorageSettings record;
    std::unordered_map<std::string, std::size_t> firstById;

    explicit Stored(StorageSettings stored) : record(std::move(stored))
    {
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
                       eventDispatcher::EventDispatcher& eventDispatcher, Debug debug)
    : api_(api),
      settings_(settings),
      storage_(storage),
      eventDispatcher_(eventDispatcher),
      debug_(std::move(debug)),
      alive_(std::make_shared<char>())
{
}

DataFacade::~DataFacade() = default;

void DataFacade::log(const std::string& line) const
{
    if (debug_) debug_(line);
}

DataFacade::Stored DataFacade::readStored() const
{
    return Stored(storage_.fetchSettings());
}

std::vector<Service> DataFacade::appendConsentsToHistory(const std::vector<Service>& services,
                                                         const DataTransferObject& record) const
{
    return appendWith(services, record, readStored(), api_.getControllerId());
}

std::vector<Service> DataFacade::appendWith(const std::vector<Service>& services, const DataTransferObject& record,
                                            const Stored& stored, const std::string& controllerId) const
{
    std::unordered_map<std::string_view, const DataTransferObjectService*> entries;
    for (const auto& entry : record.services) {
        entries.emplace(entry.id, &entry);
    }
    const bool sameController = controllerId == stored.record.controllerId;

    std::vector<Service> result;
    result.reserve(services.size());
    for (const auto& service : services) {
        const auto found = entries.find(service.id);
        if (found == entries.end()) {
            result.push_back(service);
            continue;
        }
        const DataTransferObjectService& entry = *found->second;

        const StorageService* twin = stored.twin(service.id);
        if (twin && sameController) {
            const double keptUntil = twin->history.empty() ? 0.0 : twin->history.back().timestamp;
            if (keptUntil > record.timestamp) {
                result.push_back(withConsent(service, settings::Consent{twin->history, twin->status}));
                continue;
            }
        }

        settings::Consent consent{service.consent.history, service.consent.status};
        consent.history.push_back(dataFacade::ConsentHistory{
            record.consent.action,
            entry.status,
            record.consent.type,
            record.settings.language,
            record.timestamp,
            Versions{record.applicationVersion, entry.version, record.settings.version},
        });
        result.push_back(withConsent(service, std::move(consent)));
    }
    return result;
}

void DataFacade::execute(const std::vector<Service>& services, CONSENT_ACTION consentAction,
                         CONSENT_TYPE consentType, const std::function<void()>& onSuccess)
{
    const DataTransferObject record = mapDataTransferObject(settings_.settings(), services, consentAction, consentType);
    const std::vector<Service> updated = appendConsentsToHistory(services, record);

    if (debug_) log("Consents: " + toJson(record));
    api_.saveConsents(record, std::nullopt);

    settings_.setCategories(settings_.mergeServicesIntoExistingCategories(updated));
    storage_.saveSettings(DeviceStorage::mapStorageSettings(settings_.settings(), settings_.getServices()));

    eventDispatcher_.dispatch(record);
    if (onSuccess) onSuccess();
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

void DataFacade::mergeSettingsFromStorage(const std::function<void()>& callback)
{
    const Stored stored = readStored();
    const MergedServicesSettings merged = mergeWith(stored);

    // Everything that can fail (a record needs the active UI settings) is
    // built before the first change.
    ExtendedSettings next = merged.mergedSettings;
    std::optional<DataTransferObject> essentialChange;
    std::vector<Service> kept = merged.mergedServices;
    if (!merged.updatedEssentialServices.empty()) {
        essentialChange = mapDataTransferObject(merged.mergedSettings, merged.updatedEssentialServices,
                                                CONSENT_ACTION::ESSENTIAL_CHANGE, CONSENT_TYPE::IMPLICIT);
        kept = appendWith(merged.mergedServices, *essentialChange, stored, api_.getControllerId());
    }
    next.categories = settings_.mergeServicesIntoExistingCategories(kept);
    const DataTransferObject event =
        mapDataTransferObject(next, merged.mergedServices, CONSENT_ACTION::INITIAL_PAGE_LOAD, CONSENT_TYPE::IMPLICIT);
    StorageSettings toStore = DeviceStorage::mapStorageSettings(merged.mergedSettings, kept);

    if (essentialChange) api_.saveConsents(*essentialChange, std::nullopt);
    settings_.setSettings(std::move(next));
    // The device keeps what memory now holds, the ESSENTIAL_CHANGE entries
    // included, so a start before the next decision does not drop them.
    storage_.saveSettings(toStore);

    eventDispatcher_.dispatch(event);
    if (callback) callback();
}

void DataFacade::restoreUserSession(std::function<void()> onSuccess, OnError onError)
{
    log("Calling restoreUserSession");
    // The history fetched is that of the controller id now in use; the state
    // rebuilt from it is kept under that same id, whatever the id in use
    // when the answer arrives.
    const std::string controllerId = api_.getControllerId();
    std::weak_ptr<char> alive = alive_;
    auto continuation = [this, alive, controllerId, onSuccess = std::move(onSuccess),
                         onError](std::vector<api::UserConsentResponse> rows) {
        const sdk::VXError failure{api::Errors::FETCH_USER_CONSENTS};
        if (alive.expired()) {
            if (onError) onError(failure);
            return;
        }
        try {
            restoreFrom(rows, controllerId);
        } catch (const std::exception& e) {
            log(std::string("Error: ") + e.what());
            if (onError) onError(failure);
            return;
        } catch (...) {
            log("Error: restoring the consents failed");
            if (onError) onError(failure);
            return;
        }
        if (onSuccess) onSuccess();
    };
    api_.fetchUserConsents(std::move(continuation), std::move(onError));
}

void DataFacade::restoreFrom(const std::vector<api::UserConsentResponse>& rows, const std::string& controllerId)
{
    struct Row {
        const api::UserConsentResponse* row;
        double timestamp;
    };

    // 1. The rows that count: no SESSION_RESTORED markers, and no row whose
    //    time cannot be read (one such row must not cost the whole restore).
    std::vector<Row> kept;
    std::size_t unreadable = 0;
    bool anyDecision = false;
    for (const auto& row : rows) {
        if (row.action == wireValue(CONSENT_ACTION::SESSION_RESTORED)) continue;
        const std::optional<double> timestamp = parseTimestamp(row.timestamp);
        if (!timestamp) {
            ++unreadable;
            continue;
        }
        kept.push_back(Row{&row, *timestamp});
        anyDecision = anyDecision || isDecision(row.action);
    }
    if (unreadable > 0) {
        log("fetchUserConsents: skipped " + std::to_string(unreadable) +
            " consents whose timestamp is not a number");
    }
    if (kept.empty()) {
        log("fetchUserConsents: No consents to be restored for " + controllerId);
        return;
    }

    const ExtendedSettings& current = settings_.settings();
    std::vector<Service> working = settings_.getServices();
    std::unordered_map<std::string, std::size_t> workingIndex;
    for (std::size_t i = 0; i < working.size(); ++i) {
        workingIndex.emplace(working[i].id, i);
    }

    // 2. Decision groups: rows of one (timestamp text, action text), in the
    //    order of each group's first row.
    std::map<std::pair<std::string_view, std::string_view>, std::size_t> groupOf;
    std::vector<std::vector<const Row*>> groups;
    for (const auto& row : kept) {
        const auto [found, added] = groupOf.emplace(std::pair{std::string_view(row.row->timestamp),
                                                              std::string_view(row.row->action)},
                                                    groups.size());
        if (added) groups.emplace_back();
        groups[found->second].push_back(&row);
    }

    std::vector<Service> restored;
    std::unordered_map<std::string, std::size_t> restoredIndex;
    std::vector<DataTransferObject> replays;
    replays.reserve(groups.size());
    ExtendedSettings groupSettings = current;
    groupSettings.controllerId = controllerId;
    for (const auto& group : groups) {
        std::vector<Service> groupServices;
        for (const Row* row : group) {
            const auto found = workingIndex.find(row->row->templateId);
            if (found == workingIndex.end()) continue;
            Service& slot = working[found->second];
            Service next = withConsent(slot, settings::Consent{slot.consent.history, row->row->status});
            const auto [at, added] = restoredIndex.emplace(next.id, restored.size());
            if (added) {
                restored.push_back(next);
            } else {
                restored[at->second] = next;
            }
            slot = next;
            groupServices.push_back(std::move(next));
        }
        const Row& first = *group.front();
        groupSettings.version = first.row->settingsVersion;
        replays.push_back(mapDataTransferObject(groupSettings, groupServices,
                                                from<CONSENT_ACTION>(first.row->action),
                                                from<CONSENT_TYPE>(first.row->updatedBy), std::nullopt,
                                                first.timestamp));
    }

    // 3. Histories rebuilt from the replayed decisions alone. Before each
    //    replay a service it names takes that decision's status, so that the
    //    status always agrees with the last entry of the history, also where
    //    a kept history won an earlier replay.
    const Stored stored = readStored();
    const bool sameController = controllerId == stored.record.controllerId;
    for (auto& service : working) {
        service.consent.history.clear();
    }
    std::unordered_set<std::string> named;
    for (const auto& replay : replays) {
        std::unordered_set<std::string_view> seen;
        for (const auto& entry : replay.services) {
            if (!seen.insert(entry.id).second) continue;
            named.insert(entry.id);
            working[workingIndex.at(entry.id)].consent.status = entry.status;
        }
        working = appendWith(working, replay, stored, controllerId);
    }
    // A service the backend's history does not name keeps what the device
    // holds for this controller id: wiping it would drop a decision that has
    // not reached the backend yet.
    if (sameController) {
        for (auto& service : working) {
            if (named.count(service.id) > 0) continue;
            if (const StorageService* twin = stored.twin(service.id)) {
                service = withConsent(service, settings::Consent{twin->history, twin->status});
            }
        }
    }

    ExtendedSettings restoredSettings = current;
    restoredSettings.controllerId = controllerId;
    restoredSettings.version = kept.back().row->settingsVersion;
    StorageSettings toStore = DeviceStorage::mapStorageSettings(restoredSettings, working);

    if (!sameController) {
        const DataTransferObject sessionRestored =
            mapDataTransferObject(restoredSettings, restored, CONSENT_ACTION::SESSION_RESTORED,
                                  CONSENT_TYPE::IMPLICIT, stored.record.controllerId);
        api_.saveConsents(sessionRestored, std::nullopt);
    }
    storage_.saveSettings(toStore);
    storage_.setUserActionPerformed(anyDecision);
}

}  // namespace vardenix::services::dataFacade
