#include "services/dataFacade/DataFacade.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "modules/helpers/Helpers.h"
#include "modules/helpers/MapDataTransferObject.h"
#include "modules/records/JsonReader.h"
#include "platform/foundation/Context.h"
#include "services/api/Api.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeliveryLog.h"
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

// `service` with `consent` replaced; the description twin is re-derived, as
// for every service the system builds.
Service withConsent(Service service, settings::Consent consent)
{
    service.consent = std::move(consent);
    service.serviceDescription = service.description;
    return service;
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

// The signed-out session whose state a restore of `controllerId` takes over:
// the controller id `device` (the record the device keeps) is kept under,
// when `options` let the restore adopt the device's state and `device` holds
// stored settings of another session. nullopt: the restore adopts nothing.
// The restore and its request for that session's history both ask it here,
// each of the record as the device keeps it then.
std::optional<std::string> adoptedSession(const StorageSettings& device, const std::string& controllerId,
                                          const RestoreOptions& options)
{
    if (!options.adoptDeviceState || options.replaceDeviceState) return std::nullopt;
    if (!device.isObjectWithValues() || device.controllerId == controllerId) return std::nullopt;
    return device.controllerId;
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
    return appendConsentsToHistory(std::vector<Service>(services), record);
}

std::vector<Service> DataFacade::appendConsentsToHistory(std::vector<Service>&& services,
                                                         const DataTransferObject& record) const
{
    std::unordered_map<std::string_view, const DataTransferObjectService*> entries;
    for (const auto& entry : record.services) {
        entries.emplace(entry.id, &entry);
    }
    std::vector<Service> result = std::move(services);
    for (auto& service : result) {
        const auto found = entries.find(service.id);
        if (found == entries.end()) continue;
        service.consent.history.push_back(historyEntry(record, *found->second));
        service.serviceDescription = service.description;
    }
    return result;
}

bool DataFacade::execute(const std::vector<Service>& services, CONSENT_ACTION consentAction, CONSENT_TYPE consentType,
                         const modules::helpers::Done& onSuccess, std::optional<bool> userActionPerformed)
{
    return execute(std::vector<Service>(services), consentAction, consentType, onSuccess, userActionPerformed);
}

bool DataFacade::execute(std::vector<Service>&& services, CONSENT_ACTION consentAction, CONSENT_TYPE consentType,
                         const modules::helpers::Done& onSuccess, std::optional<bool> userActionPerformed)
{
    DataTransferObject record =
        mapDataTransferObject(settings_.settings(), services, consentAction, consentType, now());
    std::vector<Service> updated = appendConsentsToHistory(std::move(services), record);

    log_([&] { return "Consents: " + toJson(record); });

    // The record enters the consent buffer in the same write as the state it
    // decided (and the user-interaction flag, when given), before its save is
    // sent: a process that ends while the save is in flight loses none of
    // them, and the next run sends it.
    const bool stored = storage_.saveDecision(settings_.putServices(std::move(updated)), record, userActionPerformed);
    // A first start that found the session another process made meanwhile
    // laid this decision into it: that session is this one's from now on.
    if (auto session = storage_.sessionTakenFor(record.settings.controllerId)) {
        settings_.setControllerId(*session);
        record.settings.controllerId = std::move(*session);
    }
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
    // The history fetched is that of the session's controller id at this
    // call; the state rebuilt from it is kept under that same id, whatever
    // the id in use when the answer arrives.
    const std::string controllerId = options.session ? options.session->controllerId : api_.getControllerId();
    const sdk::VXError failure{api::Errors::FETCH_USER_CONSENTS};
    auto shared = std::make_shared<const RestoreOptions>(std::move(options));
    auto restore = [this, controllerId, options = shared, onSuccess = std::move(onSuccess), onError, failure](
                       std::vector<api::UserConsentResponse> rows, std::optional<SignedOutHistory> signedOutRows) {
        // A sign-in's session takes over only now; the one in effect until
        // now comes back should the restore fail.
        std::optional<ExtendedSettings> previous;
        auto fail = [&] {
            if (previous) settings_.setSettings(std::move(*previous));
            if (onError) onError(failure);
        };
        bool stored = false;
        try {
            if (options->session) {
                previous = settings_.settings();
                settings_.setSettings(*options->session);
            }
            stored = restoreFrom(rows, signedOutRows ? &*signedOutRows : nullptr, controllerId, *options);
            if (previous) {
                // Memory holds what the device now keeps before anything
                // else runs: a decision from now on is the restored
                // session's, made on its restored state.
                MergedServicesSettings merged = getMergedServicesAndSettingsFromStorage();
                merged.mergedSettings.categories =
                    settings_.mergeServicesIntoExistingCategories(std::move(merged.mergedServices));
                settings_.setSettings(std::move(merged.mergedSettings));
            }
        } catch (const std::exception& e) {
            log_([&] { return std::string("Error: ") + e.what(); });
            return fail();
        } catch (...) {
            log_("Error: restoring the consents failed");
            return fail();
        }
        if (onSuccess) onSuccess(stored);
    };
    auto gone = [onError, failure] {
        if (onError) onError(failure);
    };
    // A session this device started signed out may become the account's:
    // its decisions are weighed on the backend's clock, so the history of
    // its controller id is asked for too, while that id is still the one in
    // effect on the device. Without it the restore fails.
    auto withSignedOut = [this, controllerId, options = shared, restore = std::move(restore), onError,
                          gone](std::vector<api::UserConsentResponse> rows) {
        std::optional<std::string> signedOut = adoptedSession(*storage_.fetchSettingsRecord(), controllerId, *options);
        if (!signedOut) return restore(std::move(rows), std::nullopt);
        auto held = std::make_shared<std::vector<api::UserConsentResponse>>(std::move(rows));
        auto both = [restore, held, signedOut = *signedOut](std::vector<api::UserConsentResponse> signedOutRows) {
            restore(std::move(*held), SignedOutHistory{signedOut, std::move(signedOutRows)});
        };
        api_.fetchUserConsents(*signedOut, lifetime_.guardOr(std::move(both), gone), onError);
    };
    api_.fetchUserConsents(controllerId, lifetime_.guardOr(std::move(withSignedOut), std::move(gone)),
                           std::move(onError));
}

namespace {

// Where an entry stands in the order a restore lays a history out in: by
// tier, then by position within the tier. Before every backend row come the
// kept entries no row places; then the backend's saves, counted 0, 1, 2, ...
// in the order the backend stored them (a save's position is its index in
// Rows::saveTimes); then the records still in the consent buffer, in buffer
// order; last an adopted session's decisions, in the order they are sent.
struct Place {
    enum class Tier { BeforeEveryRow, Row, Buffered, Adopted };
    Tier tier = Tier::BeforeEveryRow;
    std::size_t position = 0;

    static Place row(std::size_t save) { return Place{Tier::Row, save}; }
    auto operator<=>(const Place&) const = default;
};

constexpr std::size_t UNKNOWN_SERVICE = static_cast<std::size_t>(-1);

// A backend history row that counts, read once.
struct Row {
    const api::UserConsentResponse* row;
    double timestamp;
    CONSENT_ACTION action;
    CONSENT_TYPE type;
    // The working service it names, or UNKNOWN_SERVICE.
    std::size_t service;
    // The index of its save (the rows of one time and one action) in the
    // backend's order.
    std::size_t save;
};

struct Rows {
    std::vector<Row> rows;
    // The time of each save's first row, by save index.
    std::vector<double> saveTimes;
    bool anyDecision = false;
};

std::uint64_t timeBits(double timestamp)
{
    // -0 and 0 are one time.
    if (timestamp == 0) timestamp = 0;
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof timestamp);
    std::memcpy(&bits, &timestamp, sizeof bits);
    return bits;
}

// A restore (restoreFrom) runs these steps, in this order:
// 1. workingServices: each service's base.
// 2. readRows: the backend's rows that count, each at its save.
// 3. pendingDecisions: the records still buffered.
// 4. When the restore takes over a signed-out session's state:
//    laterThanAccount weighs each service's latest decision of that session
//    against the account's (placing the session's own rows as step 6 places
//    the account's), and adoptedDecisions makes records of those that stand.
// 5. Under this device's own controller id, when its delivery log is of the
//    earlier layout or lost (deliveryLogLost): earlierDeliveries.
// 6. Layout::run: every entry placed, and each history laid out in that
//    order.

// 1. The working services, each from its base: the device's kept consent
//    and processor id (`device` null: none), or an empty history.
//
//    Of an adopted anonymous session only what the user decided on this
//    device is carried into a service the backend's history names: its
//    first-run record and the other entries the system made are not the
//    user's word, and would otherwise outweigh the account's history.
std::vector<Service> workingServices(std::vector<Service> services, const StorageSettings* device, bool adopting,
                                     const std::vector<api::UserConsentResponse>& rows)
{
    std::unordered_map<std::string_view, const StorageService*> twins;
    if (device) {
        for (const auto& service : device->services) twins.emplace(service.id, &service);
    }
    std::unordered_set<std::string_view> named;
    if (adopting) {
        for (const auto& row : rows) named.insert(row.templateId);
    }
    for (Service& service : services) {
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
        service = withConsent(std::move(service), std::move(base));
        service.processorId = twin->second->processorId;
    }
    return services;
}

// 2. The rows that count, in the backend's order, each given the place of
//    its save: no SESSION_RESTORED markers and no row whose time cannot be
//    read (one bad row must not cost the restore). A row's time decides
//    nothing, so a row dated in the device's future counts like any other.
//
//    A save is a run of rows of one time text and one action that names
//    each service once: the backend stores a save's rows together, and two
//    saves it dated alike (in one second, say) are still two, the later one
//    standing after the earlier.
Rows readRows(const std::vector<api::UserConsentResponse>& rows,
              const std::unordered_map<std::string_view, std::size_t>& serviceIndex,
              const modules::helpers::DebugLog& log)
{
    Rows kept;
    kept.rows.reserve(rows.size());
    // The service ids of the save being read.
    std::unordered_set<std::string_view> named;
    const api::UserConsentResponse* previous = nullptr;
    std::size_t unreadable = 0;
    for (const auto& row : rows) {
        if (row.action == wireValue(CONSENT_ACTION::SESSION_RESTORED)) continue;
        const std::optional<double> timestamp = parseTimestamp(row.timestamp);
        if (!timestamp) {
            ++unreadable;
            continue;
        }
        const bool sameSave = previous && previous->timestamp == row.timestamp && previous->action == row.action &&
                              named.insert(row.templateId).second;
        if (!sameSave) {
            named.clear();
            named.insert(row.templateId);
            // Kept ascending: a clock the backend set back does not reorder them.
            kept.saveTimes.push_back(kept.saveTimes.empty() ? *timestamp : std::max(kept.saveTimes.back(), *timestamp));
        }
        previous = &row;
        const auto service = serviceIndex.find(row.templateId);
        kept.rows.push_back(Row{&row, *timestamp, from<CONSENT_ACTION>(row.action), from<CONSENT_TYPE>(row.updatedBy),
                                service == serviceIndex.end() ? UNKNOWN_SERVICE : service->second,
                                kept.saveTimes.size() - 1});
        kept.anyDecision = kept.anyDecision || isDecision(row.action);
    }
    if (unreadable > 0) {
        log([&] {
            return "fetchUserConsents: skipped " + std::to_string(unreadable) +
                   " consents whose timestamp is not a number";
        });
    }
    return kept;
}

// 3. Decisions not yet confirmed by the backend, of these settings and this
//    controller id, in buffer order: newer than anything it can answer,
//    since they have not reached it. `sent` gets, for each, whether a send
//    of it may have reached the backend unconfirmed all the same: it was
//    claimed for a send, or `sends` (the stored claim counts) is nullopt,
//    as in a store whose sends went uncounted.
std::vector<DataTransferObject> pendingDecisions(const std::string& buffer, const std::string& settingsId,
                                                 const std::string& controllerId,
                                                 const std::optional<deviceStorage::SendCounts>& sends,
                                                 std::vector<bool>& sent)
{
    std::vector<DataTransferObject> pending;
    for (auto& [key, entry] : deviceStorage::readConsentBuffer(buffer)) {
        static_cast<void>(key);
        DataTransferObject& record = entry.record;
        if (record.settings.id != settingsId || record.settings.controllerId != controllerId) continue;
        if (record.consent.action == CONSENT_ACTION::SESSION_RESTORED) continue;
        // Hashed only when some record was counted: the start asks this of
        // every buffered record.
        sent.push_back(!sends || (!sends->empty() && sends->count(deviceStorage::digestOf(entry)) > 0));
        pending.push_back(std::move(record));
    }
    return pending;
}

// Every service's history laid out on the backend's order, and its status
// read from it (step 6). Step 4 runs its placing alone (placeAll, placeOf)
// over the signed-out session's own rows.
//
// Each row of the backend is one of these, and counts at its place:
// - a row that carries a consent id of this device's delivery: that
//   record's entry in the kept history;
// - a row the kept history already holds (same time, action, status): a
//   restore runs at every start and must change nothing the second time;
// - an unconfirmed copy of this device's record: the backend keeps a row
//   for every send it stored, confirmed or not, and a record is sent
//   only after the one before it was delivered and before the one after
//   it is sent, so its copies lie between the places of those two
//   deliveries; a record still buffered is sent after the last
//   delivery. Only a record a send of which went unconfirmed has copies
//   (a record never sent has none), so, where the backend named the ids,
//   another device's identical decision is an entry of its own;
// - a decision made elsewhere: a new entry.
// The records in the consent buffer come after every row, in buffer
// order, and an adopted session's decisions after them: they are sent
// after every row. A kept entry that no row places (a decision the
// backend never took, one delivered before deliveries were logged, whose
// rows then count as made elsewhere, or one an adopted session made and
// a later decision of its own replaced) stays after the entry it
// followed; before every row when none was placed. No device time is
// weighed against the backend's.
//
// The status is that of the last entry, except that a state recorded
// without the user (a first run, a region, an essential change) never
// outweighs a decision of the user's before it; such a state made
// elsewhere is not added after one. A service no row and no buffered
// record names keeps its base as it is.
class Layout {
public:
    // `pendingSent`: per `pending` record, whether it may have reached the
    // backend (see pendingDecisions).
    Layout(std::vector<Service>& services, const Rows& rows, const std::vector<const deviceStorage::Delivery*>& mine,
           const std::vector<DataTransferObject>& pending, const std::vector<bool>& pendingSent,
           const std::vector<DataTransferObject>& adopted)
        : services_(services), rows_(rows), mine_(mine), pending_(pending), pendingSent_(pendingSent), adopted_(adopted)
    {
        places_.resize(services.size());
        added_.resize(services.size());
        touched_.assign(services.size(), false);
        cursor_.assign(services.size(), 0);
        byTime_.resize(services.size());
        for (std::size_t s = 0; s < services.size(); ++s) {
            places_[s].assign(services[s].consent.history.size(), std::nullopt);
        }
    }

    // Places every entry, then lays out the history of each service a row
    // or a buffered record names.
    void run(const ExtendedSettings& settings);

    // Where the rows placed the kept entry `entry` of service `s`: the
    // backend's stamp of its save, or, for a record still buffered, that it
    // follows every row. nullopt: no row and no buffered record places it.
    // Valid after placeAll.
    struct Placed {
        bool buffered = false;
        double stamp = 0;
    };
    std::optional<Placed> placeOf(std::size_t s, std::size_t entry) const
    {
        const std::optional<Place>& at = places_[s][entry];
        if (!at || at->tier == Place::Tier::BeforeEveryRow) return std::nullopt;
        if (at->tier != Place::Tier::Row) return Placed{true, 0};
        return Placed{false, rows_.saveTimes[at->position]};
    }

    // Places every kept entry the rows and the buffered records name, and
    // gathers the entries the others add; lays nothing out.
    void placeAll(const ExtendedSettings& settings)
    {
        const std::string& language = modules::helpers::activeSettingsLanguage(settings);
        const std::string applicationVersion = modules::helpers::getApplicationVersion();
        placeDeliveries();
        for (const Row& row : rows_.rows) {
            if (row.service == UNKNOWN_SERVICE) continue;
            touched_[row.service] = true;
            if (placeOwn(row)) continue;
            auto& added = added_[row.service];
            // One entry per service and save.
            if (!added.empty() && added.back().first == Place::row(row.save)) continue;
            const Service& service = services_[row.service];
            added.emplace_back(Place::row(row.save),
                               ConsentHistory{row.action, row.row->status, row.type, language, row.timestamp,
                                              Versions{applicationVersion, service.version, row.row->settingsVersion}});
        }
        placePending();
    }

private:
    static constexpr std::size_t NO_KEY = static_cast<std::size_t>(-1);

    struct KeyHash {
        std::size_t operator()(const std::pair<std::uint64_t, CONSENT_ACTION>& key) const noexcept
        {
            return std::hash<std::uint64_t>{}(key.first ^ (static_cast<std::uint64_t>(key.second) << 56));
        }
    };

    // The kept entry of `service` at `timestamp` with `action` and state
    // `status`: of several such entries (two saves the backend dated alike),
    // the first one no row placed yet. Rows mostly come in the order the
    // history keeps their entries: the entry after the last one placed is
    // tried first, and a service's entries are indexed only when that fails.
    std::optional<std::size_t> entryOf(std::size_t service, double timestamp, CONSENT_ACTION action, bool status)
    {
        const auto& history = services_[service].consent.history;
        const auto matches = [&](std::size_t k) {
            return history[k].timestamp == timestamp && history[k].action == action && history[k].status == status;
        };
        const std::size_t next = cursor_[service];
        if (next < history.size() && matches(next) && !places_[service][next]) return next;
        auto& index = byTime_[service];
        if (index.size() != history.size()) {
            index.clear();
            index.reserve(history.size());
            for (std::size_t k = 0; k < history.size(); ++k) {
                index.push_back(Indexed{timeBits(history[k].timestamp), history[k].action, k});
            }
            std::stable_sort(index.begin(), index.end());
        }
        const Indexed key{timeBits(timestamp), action, 0};
        std::optional<std::size_t> placedOne;
        for (auto found = std::lower_bound(index.begin(), index.end(), key);
             found != index.end() && found->time == key.time && found->action == action; ++found) {
            if (history[found->entry].status != status) continue;
            if (!places_[service][found->entry]) return found->entry;
            if (!placedOne) placedOne = found->entry;
        }
        return placedOne;
    }

    void place(std::size_t service, std::size_t entry, Place at)
    {
        if (entry >= cursor_[service]) cursor_[service] = entry + 1;
        std::optional<Place>& placed = places_[service][entry];
        if (!placed || *placed < at) placed = at;
    }

    // Where each delivery stands: the save of the first row that carries
    // one of its consent ids. Every row of one save stands at that save,
    // where placeOwn finds the delivery for each of them. A delivery whose
    // save the backend answered without ids stands at the first save after
    // the previous delivery's that holds what it delivered.
    void placeDeliveries()
    {
        // Per delivery, the index of its save.
        std::vector<std::optional<std::size_t>> at(mine_.size());
        std::unordered_map<std::string_view, std::size_t> owner;
        for (std::size_t d = 0; d < mine_.size(); ++d) {
            for (const auto& id : mine_[d]->consentIds) {
                // Rows without an id carry an empty one.
                if (!id.empty()) owner.emplace(id, d);
            }
        }
        if (!owner.empty()) {
            for (const Row& row : rows_.rows) {
                const auto found = owner.find(row.row->consentId);
                if (found == owner.end()) continue;
                std::optional<std::size_t>& first = at[found->second];
                if (!first || row.save < *first) first = row.save;
            }
        }
        if (std::any_of(at.begin(), at.end(), [](const auto& save) { return !save; })) placeByContent(at);
        for (std::size_t d = 0; d < mine_.size(); ++d) {
            if (at[d]) placed_.emplace_back(*at[d], d);
        }
        std::sort(placed_.begin(), placed_.end());
    }

    // What a save holds, in any order: a sum of one mixed hash per row of a
    // known service (its service, action, state, type and settings version),
    // and the number of those rows.
    struct Content {
        std::uint64_t sum = 0;
        std::size_t rows = 0;
        bool operator==(const Content&) const = default;
        void add(std::size_t service, CONSENT_ACTION action, bool status, CONSENT_TYPE type,
                 std::string_view settingsVersion)
        {
            std::uint64_t h = std::hash<std::string_view>{}(settingsVersion);
            h = mix(h ^ (static_cast<std::uint64_t>(service) << 8));
            h = mix(h ^ (static_cast<std::uint64_t>(action) << 2 | static_cast<std::uint64_t>(type) << 1 |
                         static_cast<std::uint64_t>(status)));
            sum += h;
            ++rows;
        }
        static std::uint64_t mix(std::uint64_t x)
        {
            x += 0x9e3779b97f4a7c15ULL;
            x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
            x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
            return x ^ (x >> 31);
        }
    };
    struct ContentHash {
        std::size_t operator()(const Content& content) const noexcept
        {
            return static_cast<std::size_t>(content.sum ^ Content::mix(content.rows));
        }
    };

    // The deliveries `at` does not place yet, each by what it delivered (its
    // entries in the kept histories), at the first save after the save of
    // the delivery before it that holds just that, saves taken in the
    // backend's order. Two deliveries of one time and action that delivered
    // different records cannot be told apart by their entries: neither is
    // placed so.
    void placeByContent(std::vector<std::optional<std::size_t>>& at) const
    {
        // The unplaced deliveries by their entries' time and action.
        std::unordered_map<std::pair<std::uint64_t, CONSENT_ACTION>, std::size_t, KeyHash> byKey;
        std::vector<std::size_t> keyOf(mine_.size(), NO_KEY);
        // Per key: its first delivery, and whether another one of it
        // delivered a different record.
        std::vector<std::size_t> firstDelivery;
        std::vector<bool> ambiguous;
        for (std::size_t d = 0; d < mine_.size(); ++d) {
            if (at[d]) continue;
            const auto [found, added] =
                byKey.try_emplace(std::pair{timeBits(mine_[d]->timestamp), mine_[d]->action}, ambiguous.size());
            if (added) {
                firstDelivery.push_back(d);
                ambiguous.push_back(false);
            } else if (mine_[d]->digest != mine_[firstDelivery[found->second]]->digest) {
                ambiguous[found->second] = true;
            }
            keyOf[d] = found->second;
        }
        std::vector<Content> delivered(ambiguous.size());
        for (std::size_t s = 0; s < services_.size(); ++s) {
            for (const ConsentHistory& entry : services_[s].consent.history) {
                const auto found = byKey.find(std::pair{timeBits(entry.timestamp), entry.action});
                if (found == byKey.end()) continue;
                delivered[found->second].add(s, entry.action, entry.status, entry.type, entry.versions.settings);
            }
        }
        std::vector<Content> saves(rows_.saveTimes.size());
        for (const Row& row : rows_.rows) {
            if (row.service == UNKNOWN_SERVICE) continue;
            saves[row.save].add(row.service, row.action, row.row->status, row.type, row.row->settingsVersion);
        }
        std::unordered_map<Content, std::vector<std::size_t>, ContentHash> savesOf;
        for (std::size_t p = 0; p < saves.size(); ++p) {
            if (saves[p].rows > 0) savesOf[saves[p]].push_back(p);
        }
        // The first save the next delivery may stand at: after the saves of
        // the deliveries before it.
        std::size_t from = 0;
        for (std::size_t d = 0; d < mine_.size(); ++d) {
            if (keyOf[d] != NO_KEY && !ambiguous[keyOf[d]] && delivered[keyOf[d]].rows > 0) {
                const auto found = savesOf.find(delivered[keyOf[d]]);
                if (found != savesOf.end()) {
                    const auto& candidates = found->second;
                    const auto next = std::lower_bound(candidates.begin(), candidates.end(), from);
                    if (next != candidates.end()) at[d] = *next;
                }
            }
            if (at[d]) from = std::max(from, *at[d] + 1);
        }
    }

    // Whether the backend may hold rows of `delivery`'s record besides
    // those of its delivered save, such as `row`: when a send of it went
    // unconfirmed, or when nothing tells (the backend named no ids, for
    // the row or the delivery, or the log predates counting sends).
    static bool mayHaveCopies(const deviceStorage::Delivery& delivery, const Row& row)
    {
        return row.row->consentId.empty() || delivery.consentIds.empty() || delivery.unconfirmedSends != false;
    }

    // Whether `record`'s entry of the row's service is what the row says.
    bool copies(const Row& row, std::size_t entry) const
    {
        const ConsentHistory& held = services_[row.service].consent.history[entry];
        return held.status == row.row->status && held.type == row.type &&
               held.versions.settings == row.row->settingsVersion;
    }

    // Places the row when it is this device's: answers whether it was.
    bool placeOwn(const Row& row)
    {
        const std::size_t s = row.service;
        if (const auto entry = entryOf(s, row.timestamp, row.action, row.row->status)) {
            place(s, *entry, Place::row(row.save));
            return true;
        }
        // A row of a delivery's save (at its save, so the delivery placed
        // last before it, asked first), or a copy: of the delivery placed
        // next after it or last before it, or, after the last delivery, of a
        // record still buffered. Either delivery takes only a row of its
        // action and of its entry's state.
        const auto next = std::upper_bound(placed_.begin(), placed_.end(), std::pair{row.save, mine_.size()});
        const auto last = next == placed_.begin() ? placed_.end() : std::prev(next);
        const bool ofLast = last != placed_.end() && last->first == row.save;
        for (auto candidate : {ofLast ? last : next, ofLast ? next : last}) {
            if (candidate == placed_.end()) continue;
            const auto* delivery = mine_[candidate->second];
            if (delivery->action != row.action) continue;
            // Away from the delivery's own save, a row is a copy only of a
            // record that went out unconfirmed: the backend named the ids of
            // a delivery whose every send it confirmed, so a row alike
            // under another id is another device's decision.
            if (candidate->first != row.save && !mayHaveCopies(*delivery, row)) continue;
            if (const auto entry = entryOf(s, delivery->timestamp, delivery->action, row.row->status);
                entry && copies(row, *entry)) {
                place(s, *entry, Place::row(row.save));
                return true;
            }
        }
        if (next != placed_.end()) return false;
        for (std::size_t b = 0; b < pending_.size(); ++b) {
            const DataTransferObject& record = pending_[b];
            if (record.consent.action != row.action || record.consent.type != row.type ||
                record.settings.version != row.row->settingsVersion) {
                continue;
            }
            // A record never sent has no row: a row alike is another
            // device's.
            if (!pendingSent_[b]) continue;
            const auto& id = services_[s].id;
            const bool same = std::any_of(record.services.begin(), record.services.end(), [&](const auto& entry) {
                return entry.id == id && entry.status == row.row->status;
            });
            if (same) return true;
        }
        return false;
    }

    // The buffered records, then the adopted ones, each at its own place
    // after every row.
    void placePending()
    {
        std::unordered_map<std::string_view, std::size_t> index;
        for (std::size_t s = 0; s < services_.size(); ++s) index.emplace(services_[s].id, s);
        placeRecords(pending_, Place::Tier::Buffered, index);
        placeRecords(adopted_, Place::Tier::Adopted, index);
    }

    // Each of `records` at its position in them, in `tier`.
    void placeRecords(const std::vector<DataTransferObject>& records, Place::Tier tier,
                      const std::unordered_map<std::string_view, std::size_t>& index)
    {
        for (std::size_t b = 0; b < records.size(); ++b) {
            const DataTransferObject& record = records[b];
            const Place at{tier, b};
            std::unordered_set<std::string_view> seen;
            for (const auto& decided : record.services) {
                if (!seen.insert(decided.id).second) continue;
                const auto found = index.find(decided.id);
                if (found == index.end()) continue;
                const std::size_t s = found->second;
                touched_[s] = true;
                if (const auto entry = entryOf(s, record.timestamp, record.consent.action, decided.status)) {
                    place(s, *entry, at);
                } else {
                    added_[s].emplace_back(at, historyEntry(record, decided));
                }
            }
        }
    }

    // Lays out the history of service `s` in the order of its entries'
    // places, and reads its status from it.
    void layOut(std::size_t s);

    std::vector<Service>& services_;
    const Rows& rows_;
    const std::vector<const deviceStorage::Delivery*>& mine_;
    const std::vector<DataTransferObject>& pending_;
    const std::vector<bool>& pendingSent_;
    // Never sent under this controller id: no row is a copy of one.
    const std::vector<DataTransferObject>& adopted_;
    // A kept entry by what names it: its time and action.
    struct Indexed {
        std::uint64_t time;
        CONSENT_ACTION action;
        std::size_t entry;
        bool operator<(const Indexed& other) const
        {
            return time != other.time ? time < other.time : action < other.action;
        }
    };
    // Per service: where the next entry is looked for first, and its
    // entries by time and action once needed.
    std::vector<std::size_t> cursor_;
    std::vector<std::vector<Indexed>> byTime_;
    // Per service: the place of each kept entry, nullopt while none.
    std::vector<std::vector<std::optional<Place>>> places_;
    // Per service: the entries made elsewhere or still buffered, with their places.
    std::vector<std::vector<std::pair<Place, ConsentHistory>>> added_;
    std::vector<bool> touched_;
    // The deliveries the rows placed: each one's save index and its index
    // in mine_, by save.
    std::vector<std::pair<std::size_t, std::size_t>> placed_;
};

// The latest decision of the user's own in `history`, by index.
std::optional<std::size_t> latestUserDecision(const std::vector<ConsentHistory>& history)
{
    const auto latest = std::find_if(history.rbegin(), history.rend(), isUserDecision);
    if (latest == history.rend()) return std::nullopt;
    return static_cast<std::size_t>(std::distance(latest, history.rend()) - 1);
}

// 4. Which services' signed-out decisions the account takes over at a
//    sign-in. Per service the decision the user made last stands, on the
//    backend's clock, the only one every device shares: the account's rows
//    carry their stamps, and the signed-out session's own history
//    (`signedOut`, the rows of the controller id this device held until
//    now) carries those of the decisions this device delivered for it. A
//    decision still buffered (`buffered`), or delivered after that history
//    was read (`delivered` names it, no row places it), reaches the backend
//    only now: it is the latest. A service the account never decided takes
//    the signed-out decision. Every other signed-out decision gives way to
//    the account's: it is neither recorded under the account nor sent, and
//    the account's rows lie over it. No device time is compared with a
//    backend stamp.
std::vector<bool> laterThanAccount(std::vector<Service>& services, const Rows& account, const Rows& signedOut,
                                   const std::vector<const deviceStorage::Delivery*>& delivered,
                                   const std::vector<DataTransferObject>& buffered,
                                   const std::vector<bool>& bufferedSent, const ExtendedSettings& settings)
{
    std::vector<std::optional<double>> accountLast(services.size());
    for (const Row& row : account.rows) {
        if (row.service == UNKNOWN_SERVICE || !isDecision(wireValue(row.action))) continue;
        // Saves count in the backend's order: the last one is the latest.
        accountLast[row.service] = account.saveTimes[row.save];
    }
    std::set<std::pair<std::uint64_t, CONSENT_ACTION>> deliveredKeys;
    for (const auto* delivery : delivered) deliveredKeys.emplace(timeBits(delivery->timestamp), delivery->action);

    const std::vector<DataTransferObject> none;
    Layout placed(services, signedOut, delivered, buffered, bufferedSent, none);
    placed.placeAll(settings);
    std::vector<bool> taken(services.size(), false);
    for (std::size_t s = 0; s < services.size(); ++s) {
        const auto latest = latestUserDecision(services[s].consent.history);
        if (!latest) continue;
        if (!accountLast[s]) {
            taken[s] = true;
            continue;
        }
        const ConsentHistory& entry = services[s].consent.history[*latest];
        if (const auto at = placed.placeOf(s, *latest)) {
            taken[s] = at->buffered || at->stamp > *accountLast[s];
        } else {
            taken[s] = deliveredKeys.count({timeBits(entry.timestamp), entry.action}) > 0;
        }
    }
    return taken;
}

// 4. What an adopted session brings into the account: each `taken`
//    service's latest decision of the user's own, grouped back into the
//    decisions they were part of, oldest first, as records of `session`'s
//    settings id and controller id. Each keeps its decision's time and
//    action, which name the service's kept entry, so the backend's rows of
//    the record place that entry; the device's clock only orders its own
//    decisions.
std::vector<DataTransferObject> adoptedDecisions(const std::vector<Service>& services, const std::vector<bool>& taken,
                                                 const ExtendedSettings& session)
{
    std::vector<DataTransferObject> records;
    using Decision =
        std::tuple<std::uint64_t, CONSENT_ACTION, CONSENT_TYPE, std::string_view, std::string_view, std::string_view>;
    std::map<Decision, std::size_t> byDecision;
    for (std::size_t s = 0; s < services.size(); ++s) {
        if (!taken[s]) continue;
        const Service& service = services[s];
        const auto& history = service.consent.history;
        const auto latest = std::find_if(history.rbegin(), history.rend(), isUserDecision);
        if (latest == history.rend()) continue;
        const ConsentHistory& entry = *latest;
        const auto [found, added] =
            byDecision.try_emplace(Decision{timeBits(entry.timestamp), entry.action, entry.type, entry.language,
                                            entry.versions.application, entry.versions.settings},
                                   records.size());
        if (added) {
            records.push_back(DataTransferObject{
                entry.versions.application,
                DataTransferObjectConsent{entry.action, entry.type},
                DataTransferObjectSettings{session.id, session.controllerId, "", entry.language,
                                           entry.versions.settings},
                {},
                entry.timestamp,
            });
        }
        records[found->second].services.push_back(DataTransferObjectService{
            service.id, service.name, entry.status, entry.versions.service, service.processorId});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
    return records;
}

// 5. Whether the stored delivery log `text` is missing, or does not read
// whole into the `read` deliveries it gave.
bool deliveryLogLost(const std::optional<std::string>& text, std::size_t read)
{
    if (!text) return true;
    try {
        const boost::json::value document = modules::records::parseJson(*text);
        return !document.is_array() || document.get_array().size() != read;
    } catch (const std::exception&) {
        return true;
    }
}

// 5. A store of the earlier layout kept a send log instead of a delivery
//    log (and a log that is gone or garbled is as if none had been kept):
//    its records' rows would count as made elsewhere, each a second entry
//    for good. On its first start the device's own records in its
//    kept histories stand in for the deliveries: the groups of entries of
//    one time and action that no row dates alike (those are rows an earlier
//    start added), no buffered record made and no delivery since names, in
//    the order of their times. Each is then found among the rows by what it
//    holds.
deviceStorage::DeliveryLog earlierDeliveries(const std::vector<Service>& services, const Rows& rows,
                                             const std::vector<DataTransferObject>& pending,
                                             const deviceStorage::DeliveryLog& since, const std::string& settingsId,
                                             const std::string& controllerId)
{
    std::set<std::pair<std::uint64_t, CONSENT_ACTION>> named;
    for (const Row& row : rows.rows) named.emplace(timeBits(row.timestamp), row.action);
    for (const auto& record : pending) named.emplace(timeBits(record.timestamp), record.consent.action);
    for (const auto& delivery : since) named.emplace(timeBits(delivery.timestamp), delivery.action);
    std::set<std::pair<double, CONSENT_ACTION>> own;
    for (const Service& service : services) {
        for (const ConsentHistory& entry : service.consent.history) {
            if (named.count({timeBits(entry.timestamp), entry.action}) == 0) own.emplace(entry.timestamp, entry.action);
        }
    }
    deviceStorage::DeliveryLog log;
    log.reserve(own.size());
    for (const auto& [timestamp, action] : own) {
        log.push_back(deviceStorage::Delivery{
            settingsId, controllerId, timestamp, action, {}, {}, std::nullopt, std::nullopt, std::nullopt});
    }
    return log;
}

// 6. Every service's history laid out: see Layout.
void Layout::run(const ExtendedSettings& settings)
{
    placeAll(settings);
    for (std::size_t s = 0; s < services_.size(); ++s) {
        if (touched_[s]) layOut(s);
    }
}

void Layout::layOut(std::size_t s)
{
    Service& service = services_[s];
    auto& history = service.consent.history;
    auto& added = added_[s];
    const std::size_t keptCount = history.size();
    // Each entry's place and index: kept entries first, then the added.
    // Of entries at one place, the index keeps that order.
    std::vector<std::pair<Place, std::size_t>> order;
    order.reserve(keptCount + added.size());
    Place after;
    for (std::size_t k = 0; k < keptCount; ++k) {
        // A kept entry no row placed stays after the one it followed.
        if (const auto& at = places_[s][k]) after = *at;
        order.emplace_back(after, k);
    }
    for (std::size_t i = 0; i < added.size(); ++i) order.emplace_back(added[i].first, keptCount + i);
    std::sort(order.begin(), order.end());

    std::vector<ConsentHistory> laid;
    laid.reserve(order.size());
    bool userDecided = false;
    std::optional<bool> status;
    for (const auto& [at, i] : order) {
        const bool kept = i < keptCount;
        ConsentHistory& entry = kept ? history[i] : added[i - keptCount].second;
        if (isImplicitState(entry) && userDecided) {
            if (!kept) continue;
        } else {
            status = entry.status;
        }
        userDecided = userDecided || isUserDecision(entry);
        laid.push_back(std::move(entry));
    }
    history = std::move(laid);
    added.clear();
    if (status) service.consent.status = *status;
    service.serviceDescription = service.description;
}

}  // namespace

bool DataFacade::restoreFrom(std::vector<api::UserConsentResponse>& rows, const SignedOutHistory* signedOutRows,
                             const std::string& controllerId, const RestoreOptions& options)
{
    const ExtendedSettings& current = settings_.settings();
    const Stored stored = readStored();
    const bool sameController = controllerId == stored.record.controllerId && !options.replaceDeviceState;
    const std::optional<std::string> signedOutId = adoptedSession(stored.record, controllerId, options);
    const bool adopting = signedOutId.has_value();
    // The device's own state is the base the backend's decisions are laid
    // out with, when it is this user's.
    const bool fromDevice = sameController || adopting;

    std::vector<Service> services =
        workingServices(settings_.getServices(), fromDevice ? &stored.record : nullptr, adopting, rows);
    std::unordered_map<std::string_view, std::size_t> serviceIndex;
    serviceIndex.reserve(services.size());
    for (std::size_t i = 0; i < services.size(); ++i) serviceIndex.emplace(services[i].id, i);

    Rows kept = readRows(rows, serviceIndex, log_);
    const std::string buffer = storage_.getConsentBuffer();
    const auto sendCounts = storage_.getValueByKey(deviceStorage::CONSENT_SENDING_KEY);
    const std::optional<deviceStorage::SendCounts> sends =
        deviceStorage::readSendCounts(sendCounts ? &*sendCounts : nullptr);
    std::vector<bool> pendingSent;
    const std::vector<DataTransferObject> pending =
        pendingDecisions(buffer, current.id, controllerId, sends, pendingSent);
    ExtendedSettings restoredSettings = current;
    restoredSettings.controllerId = controllerId;
    // The decisions an adopted session brings that the user made after the
    // account's are the account's from now on: sent after every row and
    // every buffered record, they count there.
    std::vector<DataTransferObject> adopted;
    if (adopting) {
        // Without the signed-out session's history nothing tells which
        // decision came last: the restore fails rather than guess.
        if (!signedOutRows || signedOutRows->controllerId != *signedOutId) {
            throw std::runtime_error("the signed-out session's history is missing");
        }
        const Rows signedOut = readRows(signedOutRows->rows, serviceIndex, log_);
        std::vector<bool> bufferedSent;
        const std::vector<DataTransferObject> buffered =
            pendingDecisions(buffer, current.id, *signedOutId, sends, bufferedSent);
        const deviceStorage::DeliveryLog log = storage_.fetchDeliveryLog();
        std::vector<const deviceStorage::Delivery*> delivered;
        for (const auto& delivery : log) {
            if (delivery.settingsId == current.id && delivery.controllerId == *signedOutId) {
                delivered.push_back(&delivery);
            }
        }
        const std::vector<bool> taken =
            laterThanAccount(services, kept, signedOut, delivered, buffered, bufferedSent, restoredSettings);
        adopted = adoptedDecisions(services, taken, restoredSettings);
    }
    const auto decides = [](const DataTransferObject& record) { return isDecision(wireValue(record.consent.action)); };
    const bool anyDecision = kept.anyDecision || std::any_of(pending.begin(), pending.end(), decides) ||
                             std::any_of(adopted.begin(), adopted.end(), decides);

    if (kept.rows.empty() && pending.empty() && !adopting) {
        log_([&] { return "fetchUserConsents: No consents to be restored for " + controllerId; });
        // The state of the user this device served until now goes, now that
        // the restore has answered.
        return options.replaceDeviceState ? storage_.clear() : true;
    }

    // This device's deliveries under this controller id, when its history
    // is this user's.
    deviceStorage::DeliveryLog deliveries;
    std::vector<const deviceStorage::Delivery*> mine;
    if (sameController) {
        deliveries = storage_.fetchDeliveryLog();
        // A log that is gone or garbled would have every record it named
        // count as made elsewhere, a second entry each: the device's own
        // records stand in for what it lost, as for the earlier layout.
        const bool lost =
            deliveryLogLost(storage_.getValueByKey(deviceStorage::CONSENT_DELIVERIES_KEY), deliveries.size());
        if (storage_.keepsEarlierSendLog() || lost) {
            deviceStorage::DeliveryLog earlier =
                earlierDeliveries(services, kept, pending, deliveries, current.id, controllerId);
            // Kept from now on, so that every later start places them alike.
            static_cast<void>(storage_.takeOverEarlierDeliveries(earlier));
            earlier.insert(earlier.end(), std::make_move_iterator(deliveries.begin()),
                           std::make_move_iterator(deliveries.end()));
            deliveries = std::move(earlier);
        }
        for (const auto& delivery : deliveries) {
            if (delivery.settingsId == current.id && delivery.controllerId == controllerId) mine.push_back(&delivery);
        }
    }

    Layout(services, kept, mine, pending, pendingSent, adopted).run(restoredSettings);

    // Every service a backend row restored, once, in the order of its first
    // row.
    std::vector<std::size_t> restored;
    {
        std::vector<bool> seen(services.size(), false);
        for (const Row& row : kept.rows) {
            if (row.service == UNKNOWN_SERVICE || seen[row.service]) continue;
            seen[row.service] = true;
            restored.push_back(row.service);
        }
    }

    // The settings version the newest decision was made under.
    if (!adopted.empty()) {
        restoredSettings.version = adopted.back().settings.version;
    } else if (!pending.empty()) {
        restoredSettings.version = pending.back().settings.version;
    } else if (!kept.rows.empty()) {
        restoredSettings.version = kept.rows.back().row->settingsVersion;
    } else if (fromDevice && !stored.record.version.empty()) {
        restoredSettings.version = stored.record.version;
    }
    const bool anyRow = !kept.rows.empty();
    // What the rows were needed for is done: they go before the state to
    // store is laid out, which is as large.
    kept = Rows{};
    std::vector<api::UserConsentResponse>().swap(rows);

    // The histories move into the record to store rather than being copied.
    std::vector<std::vector<ConsentHistory>> histories;
    histories.reserve(services.size());
    for (auto& service : services) histories.push_back(std::exchange(service.consent.history, {}));

    // A user who acted on this device has acted, whatever the backend knows.
    const bool userActed = anyDecision || (fromDevice && storage_.fetchUserActionPerformed());
    // What the restore sends: the SESSION_RESTORED record, then the adopted
    // decisions.
    std::vector<DataTransferObject> toSend;
    if (!sameController && anyRow) {
        std::vector<Service> restoredServices;
        restoredServices.reserve(restored.size());
        for (const std::size_t i : restored) restoredServices.push_back(services[i]);
        toSend.push_back(mapDataTransferObject(restoredSettings, restoredServices, CONSENT_ACTION::SESSION_RESTORED,
                                               CONSENT_TYPE::IMPLICIT, now(),
                                               options.previousControllerId.value_or(stored.record.controllerId)));
    }
    toSend.insert(toSend.end(), adopted.begin(), adopted.end());
    StorageSettings toStore = DeviceStorage::mapStorageSettings(restoredSettings, services);
    for (std::size_t i = 0; i < histories.size(); ++i) toStore.services[i].history = std::move(histories[i]);
    services.clear();

    // The records enter the consent buffer in the same write as the restored
    // state, before they are sent.
    const bool written = toSend.empty() ? storage_.saveSession(std::move(toStore), userActed)
                                        : storage_.saveDecisions(std::move(toStore), toSend, userActed);
    for (const auto& record : toSend) api_.sendBufferedConsents(record);
    return written;
}

}  // namespace vardenix::services::dataFacade
