#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/httpRequests/HttpRequests.h"
#include "platform/foundation/Context.h"
#include "sdk/PublicRecords.h"
#include "services/api/LocationData.h"
#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/ServiceHashArrayObject.h"

namespace vardenix::platform {
class RepeatingTimer;
namespace net {
class HttpTransport;
}
}  // namespace vardenix::platform

namespace vardenix::services::deviceStorage {
class DeviceStorage;
}

namespace vardenix::services::api {

// The SDK's one client of the backend: it holds the request parameters,
// performs every backend call and reports each failure as a VXError holding
// one text of Errors.
//
// Every call returns at once and never calls back inside the call; its
// outcome arrives later on the context's main queue. A call with a success
// and a failure callback calls exactly one of them, exactly once. Only
// reading the answer belongs to the request: when the caller's own success
// callback throws, the failure callback is not called and the exception goes
// on to the main queue's task boundary.
//
// Failures are told apart by their facts, never by searching their text: a
// device without a network is "offline", a 403 answer is "not found" (the
// backend refuses a file that does not exist with 403), offline winning over
// 403.
//
// Every value placed in a URL is percent-encoded (RFC 3986: letters, digits
// and "-._~" pass unchanged), a settings id or version that is "." or ".."
// fails the call without a request, and a generated file name is used only
// when it consists of 1 to 128 of [A-Za-z0-9_-].
//
// Identifiers appear only in lines passed to the debug logger.
//
// Meant for the main queue's thread. The Api may be destroyed while requests
// are in flight: their callbacks still run and a save that fails afterwards
// is still buffered on the device (for the next run to send), but nothing is
// logged any more and no retry timer is started.
class Api {
public:
    using Debug = std::function<void(const std::string&)>;
    using OnError = std::function<void(const sdk::VXError&)>;
    template <class T>
    using OnSuccess = std::function<void(T)>;

    // The whole-exchange limit of every request, unless a client is given.
    static constexpr int64_t REQUEST_TIMEOUT_MS = 15000;

    // `client` null: the context's transport with REQUEST_TIMEOUT_MS. The
    // base addresses are taken from `context` now. `storage` and `retryTimer`
    // must outlive the Api; only a failed save uses them. Starts and sends
    // nothing. Throws std::invalid_argument without a context.
    Api(Debug debug, std::shared_ptr<platform::net::HttpTransport> client, deviceStorage::DeviceStorage& storage,
        platform::RepeatingTimer& retryTimer, std::shared_ptr<platform::Context> context);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Request parameters: any text, "" included, used by the next call.
    // Initially "", "", "" and Constants::FALLBACK_VERSION.
    const std::string& getSettingsId() const { return settingsId_; }
    void setSettingsId(std::string value) { settingsId_ = std::move(value); }
    const std::string& getControllerId() const { return controllerId_; }
    void setControllerId(std::string value) { controllerId_ = std::move(value); }
    // The language code that names the settings file.
    const std::string& getJsonFileLanguage() const { return jsonFileLanguage_; }
    void setJsonFileLanguage(std::string value) { jsonFileLanguage_ = std::move(value); }
    // The settings version that names the settings folder.
    const std::string& getJsonFileVersion() const { return jsonFileVersion_; }
    void setJsonFileVersion(std::string value) { jsonFileVersion_ = std::move(value); }

    // Back to the initial request parameters.
    void resetInstance();

    // GET <cdn>/settings/<settings id>/<version>/languages.json; delivers the
    // available language codes. Failures: FETCHING_SERVICES_FAILED (offline),
    // AVAILABLE_LANGUAGES_NOT_FOUND (403), else FETCH_AVAILABLE_LANGUAGES.
    void fetchAvailableLanguages(OnSuccess<std::vector<std::string>> onSuccess, OnError onError) const;

    // GET <cdn>/settings/<settings id>/<version>/<language>.json; delivers
    // the document without the consent templates whose templateId is
    // FIRST_LAYER_SERVICE_ID (exact comparison), the others in their order.
    // Failures: FETCHING_SERVICES_FAILED (offline), SETTINGS_NOT_FOUND (403),
    // else FETCH_SETTINGS.
    void fetchSettingsJson(OnSuccess<settings::LegacySettings> onSuccess, OnError onError) const;

    // GET <cdn>/consent-templates/<fileName>.json; delivers the templates in
    // the file's order. Every failure: FETCH_DATA_PROCESSING_SERVICES; a 403
    // (file not generated yet) is not logged.
    void fetchServicesJson(const std::string& fileName, OnSuccess<std::vector<settings::LegacyHashService>> onSuccess,
                           OnError onError) const;

    // POST <aggregator> with {"request": servicesHashArray}; delivers the
    // name of the generated consent-template file. Every failure, an unsafe
    // file name included: GENERATE_DATA_PROCESSING_SERVICES.
    void generateServicesJson(const std::vector<settings::ServiceHashArrayObject>& servicesHashArray,
                              OnSuccess<std::string> onSuccess, OnError onError) const;

    // GET <consents>/consentsHistory?controllerId=<controller id>; delivers
    // the entries last first. Every failure: FETCH_USER_CONSENTS.
    void fetchUserConsents(OnSuccess<std::vector<UserConsentResponse>> onSuccess, OnError onError) const;

    // The clientLocation query to <graphql>. Every failure: FETCH_USER_COUNTRY.
    void fetchUserCountry(OnSuccess<LocationData> onSuccess, OnError onError) const;

    // The saveConsents mutation to <graphql>: one consent row per service of
    // `record`, with `consentString` (null when absent) and a new
    // "X-Request-ID" on every call. `onSuccess` (may be empty) runs once the
    // answer has been read. A failed save of any kind calls nothing: the
    // record is added, with its consent string, to the consent buffer on the
    // device, and the retry timer is started (a no-op while it runs). A
    // resend of a buffered record passes the consent string kept with it.
    // `onBuffered` (may be empty) runs once a failed save has been buffered,
    // so a sender of buffered records can go on with the next one.
    void saveConsents(const dataFacade::DataTransferObject& record, const std::optional<std::string>& consentString,
                      std::function<void()> onSuccess = {}, std::function<void()> onBuffered = {});

    // Saves `tcString` as the decision on the "tcf2" pseudo-service under
    // `settings` (consent given, version "1.0.0", processor id "abcd"), as
    // saveConsents does. `onError` is called only when no transfer record
    // can be built from `settings` (their active UI settings are missing),
    // with SAVE_CONSENTS; a failed save is buffered like any other.
    void saveTCFConsents(const std::string& tcString, const settings::ExtendedSettings& settings,
                         dataFacade::CONSENT_ACTION consentAction, dataFacade::CONSENT_TYPE consentType,
                         std::function<void()> onSuccess, OnError onError);

private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    modules::httpRequests::HttpRequests http_;
    platform::BackendAddresses addresses_;
    std::string settingsId_;
    std::string controllerId_;
    std::string jsonFileLanguage_;
    std::string jsonFileVersion_;
};

}  // namespace vardenix::services::api
