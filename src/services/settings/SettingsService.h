#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/helpers/Callbacks.h"
#include "modules/helpers/DebugLog.h"
#include "modules/helpers/Lifetime.h"
#include "sdk/PublicRecords.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/settings/Category.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/Service.h"
#include "services/settings/ServiceHashArrayObject.h"
#include "services/settings/SettingsEnums.h"

namespace vardenix::platform {
class Context;
}
namespace vardenix::services::api {
class Api;
}
namespace vardenix::services::location {
class Location;
}
namespace vardenix::services::deviceStorage {
class DeviceStorage;
struct StorageSettings;
}  // namespace vardenix::services::deviceStorage

namespace vardenix::services::settings {

// Loads the publisher's settings from the backend, holds them in memory as
// the one ExtendedSettings of the SDK, answers every question about them and
// builds the service and category lists of a consent decision.
//
// The settings are unset until the first successful load, resetInstance or
// setSettings. Every operation that reads them throws std::logic_error,
// naming "settings", while they are unset; callers catch at their boundary.
// The service owns the record: readers get const references (valid until
// the next change) or copies, and changes go through the setters.
//
// Main thread only. The Api, Location and DeviceStorage must outlive the
// service. If the service is destroyed while a load or a location question
// is under way, its outcome is dropped and neither callback is called.
class SettingsService {
public:
    // Stores its arguments; loads nothing. An empty `debug` logs nothing, and
    // the whole-settings debug texts are then never composed. The identity
    // ids of a load (a new controller id, the processor ids) come from the
    // random source of `context`. Throws std::invalid_argument without a
    // context.
    SettingsService(api::Api& api, location::Location& location, deviceStorage::DeviceStorage& storage,
                    modules::helpers::Debug debug, std::shared_ptr<platform::Context> context);
    ~SettingsService();
    SettingsService(const SettingsService&) = delete;
    SettingsService& operator=(const SettingsService&) = delete;

    // ---- Loading and holding ----

    // Loads the settings document for the Api's settings id, version and
    // language and the consent templates it names, maps both (with
    // `controllerId`, or a new one when absent) and drops the categories
    // without services. Returns at once; later, on the main queue, calls
    // exactly one of `callback` and `onError`, exactly once.
    //
    // A controller id made here (none given) names a session no store holds
    // yet: the device storage is told so (DeviceStorage::madeSession).
    //
    // On success the result replaces the settings, two debug lines are
    // written ("Init Settings: " with the record's text form, "Services: "
    // with the JSON array of all services), then `callback` runs. It runs
    // outside every request's failure handling: an exception it throws is
    // not a failed load and goes on to the main queue's task boundary.
    //
    // When the first consent-template request fails for any reason (missing
    // file, transport, unreadable answer, templates that do not map), the
    // template file is generated once for the same request list and the file
    // of the generated name is fetched once. `onError` receives:
    // - the Api's error of the settings request; FETCH_SETTINGS when the
    //   document cannot be prepared for the template request;
    // - the Api's error of the generation;
    // - the Api's error of the second template request, or
    //   FETCH_DATA_PROCESSING_SERVICES when its templates do not map.
    // A failed load leaves the settings as they were.
    void initSettings(std::optional<std::string> controllerId, modules::helpers::Done callback,
                      modules::helpers::OnError onError);
    // The same load, except that on success the result is handed to
    // `callback` instead of replacing the settings, which stay as they are:
    // the settings of a session that takes over only later.
    void loadSettings(std::optional<std::string> controllerId, modules::helpers::OnSuccess<ExtendedSettings> callback,
                      modules::helpers::OnError onError);

    // Installs the empty settings: empty texts and lists, both flags false,
    // no ui, tcfui or tcf.
    void resetInstance();

    // The current settings.
    const ExtendedSettings& settings() const;
    void setSettings(ExtendedSettings settings);
    // Changes the current settings' controller id / categories in place.
    void setControllerId(std::string controllerId);
    void setCategories(std::vector<Category> categories);

    // ---- Queries (none changes the settings) ----

    // controllerId, id, ui, tcfui and version of the current settings.
    Settings getBaseSettings() const;
    const std::string& getControllerId() const;
    const std::vector<Category>& getCategories() const;
    const std::vector<DataExchangeSetting>& getDataExchangeSettings() const;
    // The categories whose isEssential is true / false, in order.
    std::vector<Category> getEssentialCategories() const;
    std::vector<Category> getNonEssentialCategories() const;
    // Every service of every category, category by category, in order.
    std::vector<Service> getServices() const;
    // The same for the given categories.
    static std::vector<Service> getServicesFromCategories(const std::vector<Category>& categories);
    // The services of getServices outside the "none" category whose id is
    // one of `ids`, in the order of getServices.
    std::vector<Service> getServicesByIds(const std::vector<std::string>& ids) const;
    // The first category with that slug.
    std::optional<Category> getCategoryBySlug(const std::string& categorySlug) const;
    // The services of getServices whose consent is given.
    std::vector<Service> getServicesWithConsent() const;
    // The given categories without those whose slug is "none".
    static std::vector<Category> removeNoneCategory(const std::vector<Category>& categories);
    // A copy of `settings` keeping only the categories that have services.
    static ExtendedSettings removeEmptyCategories(const ExtendedSettings& settings);

    // Whether the settings version changed, since the settings stored on the
    // device, in a part (0 major, 1 minor, 2 patch) that the current
    // settings' showFirstLayerOnVersionChange names. Parts are the texts
    // between dots, compared character for character; a part that one
    // version lacks differs from any part the other has. False when no
    // settings are stored or no rule is given.
    bool shouldShowFirstLayerOnVersionChange() const;
    // The same for `settings` in place of the current ones.
    bool shouldShowFirstLayerOnVersionChange(const ExtendedSettings& settings) const;

    // ---- TCF options (from the current settings' tcf) ----

    bool isTCFEnabled() const;
    // Empty without tcf.
    std::vector<std::int32_t> getTCFVendorIds() const;
    std::vector<std::int32_t> getTCFStacksIds() const;
    // "DE" without tcf or when the code is empty or only ASCII white space.
    std::string getTCFPublisherCountryCode() const;
    // False without tcf.
    bool getTCFPurposeOneTreatment() const;
    bool getTCFIsServiceSpecific() const;

    // ---- Consent decisions (new lists; the settings are not changed) ----

    // Per given service, in order: an essential service unchanged; any other
    // a copy whose consent keeps its history and is given exactly for TRUE.
    static std::vector<Service> updateServicesWithConsent(const std::vector<Service>& services, CONSENT_STATUS status);
    static std::vector<Service> updateServicesWithConsent(std::vector<Service>&& services, CONSENT_STATUS status);
    // The same with each non-essential service's status taken from the first
    // decision with its id; a service without a decision is unchanged.
    static std::vector<Service> updateServicesWithConsents(const std::vector<Service>& services,
                                                           const std::vector<sdk::UserDecision>& userDecisions);
    // Both the same, taking the services over instead of copying them.
    static std::vector<Service> updateServicesWithConsents(std::vector<Service>&& services,
                                                           const std::vector<sdk::UserDecision>& userDecisions);
    // The current categories, each service replaced by the first of
    // `updatedServices` with its id; services of other ids are ignored.
    std::vector<Category> mergeServicesIntoExistingCategories(const std::vector<Service>& updatedServices) const;
    // The same, taking the updated services over instead of copying them.
    std::vector<Category> mergeServicesIntoExistingCategories(std::vector<Service>&& updatedServices) const;
    // A decision's one step here: puts `updatedServices` into the current
    // categories (as mergeServicesIntoExistingCategories merges them) and
    // answers the settings as the device stores them, every service with its
    // consent and history. Throws, changing nothing, when no settings are
    // loaded or they lack the UI settings of their active variant.
    deviceStorage::StorageSettings putServices(const std::vector<Service>& updatedServices);
    // The same, taking the updated services over instead of copying them.
    deviceStorage::StorageSettings putServices(std::vector<Service>&& updatedServices);

    // Answers through exactly one of `callback` and `onError`, exactly once.
    // With acceptAllImplicitlyOutsideEU on and TCF off, asks the Location and
    // answers whether the user is outside the EU (before returning when the
    // country is known already), or hands on its error. Otherwise answers
    // false before returning. Throws, calling neither, while the settings are
    // unset.
    void shouldAcceptAllImplicitlyOnInit(modules::helpers::OnSuccess<bool> callback,
                                         modules::helpers::OnError onError) const;

private:
    struct Load;

    void startLoad(const std::shared_ptr<Load>& load);
    void onSettingsDocument(LegacySettings document, const std::shared_ptr<Load>& load);
    void fetchServices(const std::shared_ptr<Load>& load, const std::string& fileName);
    void generateAndFetchServices(const std::shared_ptr<Load>& load);
    bool completeLoad(const Load& load, const std::vector<LegacyHashService>& templates);
    ExtendedSettings& current();

    api::Api& api_;
    location::Location& location_;
    deviceStorage::DeviceStorage& storage_;
    modules::helpers::DebugLog log_;
    std::shared_ptr<platform::Context> context_;
    std::optional<ExtendedSettings> settings_;
    // Last, so that it ends first: an answer arriving while the service goes
    // down finds it gone.
    modules::helpers::Lifetime lifetime_;
};

}  // namespace vardenix::services::settings
