/*
 * Loads the settings through a chain of callbacks, holds the current ones in one optional value,
 * and answers queries and consent changes from it. A load fetches the settings document, derives
 * the services file name from it, fetches that file and maps both into the final settings; if the
 * file cannot be had or mapped, it is generated and fetched once more. The steps of one load share
 * a Load object, and the current settings change only when everything has been mapped. Consent
 * changes work on copies of the services, which putServices merges back into the categories.
 * Queries throw while no settings are set.
 */
#include "services/settings/SettingsService.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "modules/records/Record.h"
#include "platform/foundation/Context.h"
#include "services/api/Api.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/location/Location.h"
#include "services/settings/Constants.h"
#include "services/settings/MappingServices.h"
#include "services/settings/ServicesRequest.h"

namespace vardenix::services::settings {

namespace {

// Used when there are no TCF options or their country code is blank.
constexpr const char* DEFAULT_PUBLISHER_COUNTRY_CODE = "DE";

[[noreturn]] void throwUnset()
{
    throw std::logic_error(
        "The settings are not loaded: the property settings is unset until a load, a reset "
        "or an assignment");
}

// An empty text counts as blank too, because all_of holds for an empty range. Other Unicode spaces
// do not count.
bool isAsciiBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

// The parts of a dotted version; "1..2" has an empty middle part.
std::vector<std::string_view> versionParts(std::string_view version)
{
    // The parts are views into the caller's text, which must outlive them. There is at least one
    // part: "2.10.3" gives "2", "10" and "3", and an empty text gives one empty part.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(version.substr(start));
            return parts;
        }
        parts.push_back(version.substr(start, dot - start));
        start = dot + 1;
    }
}

// A missing part is nullopt, which is unequal to every present part, even an empty one. So "1.2"
// and "1.2.0" differ at index 2.
std::optional<std::string_view> partAt(const std::vector<std::string_view>& parts, std::size_t index)
{
    if (index < parts.size()) return parts[index];
    return std::nullopt;
}

// `service` with its consent given exactly when `status`; the description
// twin is re-derived, as for every service the system builds.
void setStatus(Service& service, bool status)
{
    service.consent.status = status;
    service.serviceDescription = service.description;
}

sdk::VXError error(const char* message)
{
    return sdk::VXError{message};
}

}  // namespace

// One initSettings call: what it was given and what its steps hand on.
struct SettingsService::Load {
    // Without a value, completeLoad treats the id in the mapped settings as newly made and reports
    // it to the storage.
    std::optional<std::string> controllerId;
    // Runs only when handOver is empty.
    modules::helpers::Done callback;
    // Set for loadSettings: the settings go to it, not in place of the current ones.
    modules::helpers::OnSuccess<ExtendedSettings> handOver;
    modules::helpers::OnError onError;
    // Filled once the deactivated services are out; completeLoad maps from it, possibly twice, so
    // it must stay unchanged.
    LegacySettings document;
    // Kept beyond the hashing because generateAndFetchServices sends the same list when the file
    // has to be generated.
    std::vector<ServiceHashArrayObject> request;

    // A caller may pass no error handler; the failure is then dropped without a sign.
    void fail(const sdk::VXError& failure) const
    {
        if (onError) onError(failure);
    }
};

SettingsService::SettingsService(api::Api& api, location::Location& location, deviceStorage::DeviceStorage& storage,
                                 modules::helpers::Debug debug, std::shared_ptr<platform::Context> context)
    : api_(api), location_(location), storage_(storage), log_(std::move(debug)), context_(std::move(context))
{
    // Rejected here because completeLoad dereferences the context. Its random source is checked
    // there, on each load.
    if (!context_) throw std::invalid_argument("SettingsService needs a context");
}

SettingsService::~SettingsService() = default;

// ---- Loading ----

void SettingsService::initSettings(std::optional<std::string> controllerId, modules::helpers::Done callback,
                                   modules::helpers::OnError onError)
{
    // Shared ownership keeps the load alive for as long as a pending callback holds it, beyond the
    // return of this call.
    auto load = std::make_shared<Load>();
    load->controllerId = std::move(controllerId);
    load->callback = std::move(callback);
    load->onError = std::move(onError);
    startLoad(load);
}

void SettingsService::loadSettings(std::optional<std::string> controllerId,
                                   modules::helpers::OnSuccess<ExtendedSettings> callback,
                                   modules::helpers::OnError onError)
{
    auto load = std::make_shared<Load>();
    load->controllerId = std::move(controllerId);
    // Setting handOver instead of callback is what makes completeLoad leave the current settings
    // and the storage untouched.
    load->handOver = std::move(callback);
    load->onError = std::move(onError);
    startLoad(load);
}

void SettingsService::startLoad(const std::shared_ptr<Load>& load)
{
    // A failure here goes straight to the caller. Only the services file has a second attempt,
    // since without the document there is no list to generate it from.
    api_.fetchSettingsJson(
        lifetime_.guard([this, load](LegacySettings document) { onSettingsDocument(std::move(document), load); }),
        lifetime_.guard([load](const sdk::VXError& failure) { load->fail(failure); }));
}

void SettingsService::onSettingsDocument(LegacySettings document, const std::shared_ptr<Load>& load)
{
    // The order matters: a deactivated template still in the document would enter the list and so
    // change the file name. An exception in these steps ends the load as a failed settings fetch,
    // before any services request is sent.
    std::string fileName;
    try {
        removeDeactivatedServices(document);
        load->request = mapServicesHashArray(document);
        fileName = createServicesJsonHash(load->request);
    } catch (const std::exception& e) {
        log_([&] { return std::string("Error: ") + e.what(); });
        load->fail(error(api::Errors::FETCH_SETTINGS));
        return;
    }
    // Moved only now, as the steps above still read the document.
    load->document = std::move(document);
    fetchServices(load, fileName);
}

void SettingsService::fetchServices(const std::shared_ptr<Load>& load, const std::string& fileName)
{
    // Two outcomes lead to generation: a failed fetch, and a file that arrived but could not be
    // mapped. In the second case completeLoad has answered false and has not yet called the caller
    // back.
    api_.fetchServicesJson(fileName, lifetime_.guard([this, load](std::vector<LegacyHashService> templates) {
        if (!completeLoad(*load, templates)) generateAndFetchServices(load);
    }),
                           // Whatever went wrong, the file may just not have been generated yet.
                           lifetime_.guard([this, load](const sdk::VXError&) { generateAndFetchServices(load); }));
}

void SettingsService::generateAndFetchServices(const std::shared_ptr<Load>& load)
{
    // Serves both remaining requests, so a failure to generate and a failure to fetch the
    // generated file reach the caller with their own errors.
    auto failed = lifetime_.guard([load](const sdk::VXError& failure) { load->fail(failure); });
    auto fetched = lifetime_.guard([this, load](std::vector<LegacyHashService> templates) {
        // This is the last attempt. Reporting the failure instead of generating again keeps a load
        // from looping on templates that cannot be mapped.
        if (!completeLoad(*load, templates)) load->fail(error(api::Errors::FETCH_DATA_PROCESSING_SERVICES));
    });
    // The second fetch uses the name that the generation answers with, not the hash computed from
    // the document.
    auto generated = [this, fetched, failed](std::string generatedFileName) {
        api_.fetchServicesJson(generatedFileName, fetched, failed);
    };
    api_.generateServicesJson(load->request, lifetime_.guard(std::move(generated)), failed);
}

// Answers false, changing nothing, when the templates cannot be mapped. The
// caller's callback runs after everything that may fail, so that its own
// failure cannot pass for a failed load.
bool SettingsService::completeLoad(const Load& load, const std::vector<LegacyHashService>& templates)
{
    // Built in a local value so that an exception during the mapping leaves the current settings
    // as they were.
    ExtendedSettings loaded;
    std::string settingsLine;
    std::string servicesLine;
    try {
        // Required even when the caller gave a controller id. Without it the first attempt fails,
        // the generation runs, and the second attempt ends the load with the services error.
        if (!context_->random) throw std::runtime_error("the context has no random source");
        loaded = removeEmptyCategories(mapSettings(load.document, templates, load.controllerId, *context_->random));
        // Both texts cover the whole settings: composed only for a logger.
        if (log_.enabled()) {
            // Composed before the settings are moved away below, and inside the try, so that a
            // failure to write them counts as a failed mapping.
            settingsLine = "Init Settings: " + modules::records::toString(loaded);
            servicesLine = "Services: " + writeServicesJson(getServicesFromCategories(loaded.categories));
        }
    } catch (const std::exception& e) {
        log_([&] { return std::string("Error: ") + e.what(); });
        return false;
    }
    // The new settings are in place before the callback runs, so the callback can already query
    // them.
    if (!load.handOver) {
        settings_ = std::move(loaded);
        // A controller id made here names a session no store holds yet.
        if (!load.controllerId) storage_.madeSession(settings_->controllerId);
    }
    // Without an enabled logger both lines are still empty here.
    log_(settingsLine);
    log_(servicesLine);
    if (load.handOver) {
        // The settings are still whole at this point: the move into settings_ happens only when
        // handOver is empty.
        load.handOver(std::move(loaded));
    } else if (load.callback) {
        load.callback();
    }
    return true;
}

void SettingsService::resetInstance()
{
    // Leaves default settings, not an unset value, so queries after a reset answer with defaults
    // instead of throwing.
    settings_ = ExtendedSettings{};
}

const ExtendedSettings& SettingsService::settings() const
{
    // The reference leads to the stored object, which a later load, reset or assignment
    // overwrites. Copy whatever must outlast such a change.
    if (!settings_) throwUnset();
    return *settings_;
}

ExtendedSettings& SettingsService::current()
{
    // The same check as in settings(), for the setters that change one part: they need settings to
    // be present and throw otherwise.
    if (!settings_) throwUnset();
    return *settings_;
}

void SettingsService::setSettings(ExtendedSettings settings)
{
    // Replaces everything and needs no earlier load, so it also ends the unset state.
    settings_ = std::move(settings);
}

void SettingsService::setControllerId(std::string controllerId)
{
    // Changes the settings in memory only; unlike a load that made its own id, it does not tell
    // the storage.
    current().controllerId = std::move(controllerId);
}

void SettingsService::setCategories(std::vector<Category> categories)
{
    current().categories = std::move(categories);
}

// ---- Queries ----

Settings SettingsService::getBaseSettings() const
{
    const ExtendedSettings& current = settings();
    return Settings{current.controllerId, current.id, current.ui, current.tcfui, current.version};
}

const std::string& SettingsService::getControllerId() const
{
    return settings().controllerId;
}

const std::vector<Category>& SettingsService::getCategories() const
{
    // The reference does not survive a replacement of the categories, so do not hold it across
    // setCategories, putServices or a load.
    return settings().categories;
}

const std::vector<DataExchangeSetting>& SettingsService::getDataExchangeSettings() const
{
    return settings().dataExchangeSettings;
}

std::vector<Category> SettingsService::getEssentialCategories() const
{
    std::vector<Category> essential;
    for (const Category& category : settings().categories) {
        if (category.isEssential) essential.push_back(category);
    }
    return essential;
}

std::vector<Category> SettingsService::getNonEssentialCategories() const
{
    std::vector<Category> nonEssential;
    for (const Category& category : settings().categories) {
        if (!category.isEssential) nonEssential.push_back(category);
    }
    return nonEssential;
}

std::vector<Service> SettingsService::getServices() const
{
    return getServicesFromCategories(settings().categories);
}

std::vector<Service> SettingsService::getServicesFromCategories(const std::vector<Category>& categories)
{
    std::vector<Service> services;
    for (const Category& category : categories) {
        // Services come in category order, then in their order within the category. One that is
        // listed in two categories appears twice.
        services.insert(services.end(), category.services.begin(), category.services.end());
    }
    return services;
}

std::vector<Service> SettingsService::getServicesByIds(const std::vector<std::string>& ids) const
{
    // The result follows the order of the categories, not that of the ids, and ids that match
    // nothing are skipped. With services a, b, c and the ids c, x, a it holds a, then c.
    std::vector<Service> found;
    for (const Category& category : settings().categories) {
        // Services of this category are left out even when their id is asked for, unlike in
        // getServices.
        if (category.slug == Constants::CATEGORY_NONE) continue;
        for (const Service& service : category.services) {
            if (std::find(ids.begin(), ids.end(), service.id) != ids.end()) found.push_back(service);
        }
    }
    return found;
}

std::optional<Category> SettingsService::getCategoryBySlug(const std::string& categorySlug) const
{
    for (const Category& category : settings().categories) {
        // Slugs are compared exactly, and the first match wins.
        if (category.slug == categorySlug) return category;
    }
    return std::nullopt;
}

std::vector<Service> SettingsService::getServicesWithConsent() const
{
    std::vector<Service> consented;
    for (const Category& category : settings().categories) {
        for (const Service& service : category.services) {
            if (service.consent.status) consented.push_back(service);
        }
    }
    return consented;
}

std::vector<Category> SettingsService::removeNoneCategory(const std::vector<Category>& categories)
{
    std::vector<Category> kept;
    for (const Category& category : categories) {
        if (category.slug != Constants::CATEGORY_NONE) kept.push_back(category);
    }
    return kept;
}

ExtendedSettings SettingsService::removeEmptyCategories(const ExtendedSettings& settings)
{
    // Works on a copy so that the caller's settings keep their empty categories.
    ExtendedSettings copy = settings;
    std::erase_if(copy.categories, [](const Category& category) { return category.services.empty(); });
    return copy;
}

bool SettingsService::shouldShowFirstLayerOnVersionChange() const
{
    return shouldShowFirstLayerOnVersionChange(settings());
}

bool SettingsService::shouldShowFirstLayerOnVersionChange(const ExtendedSettings& current) const
{
    const std::string storedVersion = storage_.fetchSettingsVersion();
    // With no stored version there is nothing to compare, so no change is reported.
    if (storedVersion.empty()) return false;
    // The rules hold VERSION ordinals: 0 for major, 1 for minor, 2 for patch. Other numbers match
    // nothing.
    const std::vector<std::int32_t>& rules = current.showFirstLayerOnVersionChange;
    const auto listed = [&](VERSION part) {
        return std::find(rules.begin(), rules.end(), static_cast<std::int32_t>(part)) != rules.end();
    };
    const auto currentParts = versionParts(current.version);
    const auto storedParts = versionParts(storedVersion);
    for (const VERSION part : {VERSION::MAJOR, VERSION::MINOR, VERSION::PATCH}) {
        const auto index = static_cast<std::size_t>(part);
        // Each listed part is compared on its own and as text, so a lower number counts as a
        // change and "01" differs from "1". With current "2.1.0" and stored "2.0.0", the rule list
        // {0} gives false and {1} gives true.
        if (listed(part) && partAt(currentParts, index) != partAt(storedParts, index)) return true;
    }
    return false;
}

// ---- TCF options ----

bool SettingsService::isTCFEnabled() const
{
    return settings().isTcfEnabled;
}

std::vector<std::int32_t> SettingsService::getTCFVendorIds() const
{
    const auto& tcf = settings().tcf;
    return tcf ? tcf->vendorIds : std::vector<std::int32_t>{};
}

std::vector<std::int32_t> SettingsService::getTCFStacksIds() const
{
    const auto& tcf = settings().tcf;
    return tcf ? tcf->stackIds : std::vector<std::int32_t>{};
}

std::string SettingsService::getTCFPublisherCountryCode() const
{
    const auto& tcf = settings().tcf;
    if (!tcf || isAsciiBlank(tcf->publisherCountryCode)) return DEFAULT_PUBLISHER_COUNTRY_CODE;
    return tcf->publisherCountryCode;
}

bool SettingsService::getTCFPurposeOneTreatment() const
{
    const auto& tcf = settings().tcf;
    // Without TCF options the answer is false.
    return tcf && tcf->purposeOneTreatment;
}

bool SettingsService::getTCFIsServiceSpecific() const
{
    const auto& tcf = settings().tcf;
    return tcf && tcf->isServiceSpecific;
}

// ---- Consent decisions ----

std::vector<Service> SettingsService::updateServicesWithConsent(const std::vector<Service>& services,
                                                                CONSENT_STATUS status)
{
    // The explicit copy is a temporary, so it selects the overload below that works in place, and
    // the caller's list stays unchanged.
    return updateServicesWithConsent(std::vector<Service>(services), status);
}

std::vector<Service> SettingsService::updateServicesWithConsent(std::vector<Service>&& services, CONSENT_STATUS status)
{
    std::vector<Service> updated = std::move(services);
    for (Service& service : updated) {
        // Essential services keep the status they have, even when the bulk decision is FALSE.
        if (!service.isEssential) setStatus(service, status == CONSENT_STATUS::TRUE);
    }
    return updated;
}

std::vector<Service> SettingsService::updateServicesWithConsents(const std::vector<Service>& services,
                                                                 const std::vector<sdk::UserDecision>& userDecisions)
{
    return updateServicesWithConsents(std::vector<Service>(services), userDecisions);
}

std::vector<Service> SettingsService::updateServicesWithConsents(std::vector<Service>&& services,
                                                                 const std::vector<sdk::UserDecision>& userDecisions)
{
    std::vector<Service> updated = std::move(services);
    for (Service& service : updated) {
        // The first decision for a service id wins if there are several. A service without a
        // decision keeps its status, as does an essential one.
        const auto decision = std::find_if(userDecisions.begin(), userDecisions.end(),
                                           [&](const sdk::UserDecision& d) { return d.serviceId == service.id; });
        if (!service.isEssential && decision != userDecisions.end()) setStatus(service, decision->status);
    }
    return updated;
}

std::vector<Category> SettingsService::mergeServicesIntoExistingCategories(
    const std::vector<Service>& updatedServices) const
{
    return mergeServicesIntoExistingCategories(std::vector<Service>(updatedServices));
}

std::vector<Category> SettingsService::mergeServicesIntoExistingCategories(std::vector<Service>&& updatedServices) const
{
    const std::vector<Category>& current = settings().categories;
    // The first updated service of each id replaces the services of that id;
    // it moves into the last place it takes and is copied into the others.
    std::unordered_map<std::string, std::size_t> byId;
    byId.reserve(updatedServices.size());
    // emplace does not overwrite, so a repeated id keeps the index of its first service.
    for (std::size_t i = 0; i < updatedServices.size(); ++i) byId.emplace(updatedServices[i].id, i);
    // Counts how often each updated service will be placed. This needs its own pass, because the
    // merge must know which place is the last before it moves from the service.
    std::vector<std::size_t> placesLeft(updatedServices.size(), 0);
    for (const Category& category : current) {
        for (const Service& service : category.services) {
            const auto replacement = byId.find(service.id);
            if (replacement != byId.end()) ++placesLeft[replacement->second];
        }
    }

    std::vector<Category> merged;
    merged.reserve(current.size());
    for (const Category& category : current) {
        std::vector<Service> services;
        services.reserve(category.services.size());
        for (const Service& service : category.services) {
            const auto replacement = byId.find(service.id);
            // Services without an update are copied as they are. An updated service whose id is in
            // no category has no place and is dropped.
            if (replacement == byId.end()) {
                services.push_back(service);
                continue;
            }
            Service& updated = updatedServices[replacement->second];
            // For an id found in two categories the count starts at 2: the first place brings it
            // to 1 and copies, the second brings it to 0 and moves. Moving earlier would leave the
            // later place with an emptied service.
            if (--placesLeft[replacement->second] == 0) {
                services.push_back(std::move(updated));
            } else {
                services.push_back(updated);
            }
        }
        merged.push_back(Category::make(category.description, category.isEssential, category.isHidden, category.label,
                                        std::move(services), category.slug));
    }
    return merged;
}

deviceStorage::StorageSettings SettingsService::putServices(const std::vector<Service>& updatedServices)
{
    return putServices(std::vector<Service>(updatedServices));
}

deviceStorage::StorageSettings SettingsService::putServices(std::vector<Service>&& updatedServices)
{
    // The merge only reads the current settings, so nothing has changed yet if it throws.
    std::vector<Category> categories = mergeServicesIntoExistingCategories(std::move(updatedServices));
    // Built before the change: it is the step that can fail.
    deviceStorage::StorageSettings stored =
        deviceStorage::DeviceStorage::mapStorageSettingsOfCategories(settings(), categories);
    // The storage form above was made from the old settings together with the new categories. If
    // making it throws, the old categories remain in force.
    setCategories(std::move(categories));
    return stored;
}

void SettingsService::shouldAcceptAllImplicitlyOnInit(modules::helpers::OnSuccess<bool> callback,
                                                      modules::helpers::OnError onError) const
{
    const ExtendedSettings& current = settings();
    // The location is asked for only when implicit acceptance is switched on and TCF is off;
    // otherwise the answer is false at once, before this call returns.
    if (!current.acceptAllImplicitlyOutsideEU || current.isTcfEnabled) {
        if (callback) callback(false);
        return;
    }
    // The callbacks are captured by copy because the parameters are gone once this call returns,
    // while the answer may come later. A user outside the EU gives true.
    auto answered = [callback](bool isUserInEU) {
        if (callback) callback(!isUserInEU);
    };
    auto failed = [onError](const sdk::VXError& failure) {
        if (onError) onError(failure);
    };
    // A failed lookup goes to onError alone; no default answer is given in its place.
    location_.getIsUserInEU(lifetime_.guard(std::move(answered)), lifetime_.guard(std::move(failed)));
}

}  // namespace vardenix::services::settings
