#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/helpers/Callbacks.h"
#include "modules/httpRequests/HttpRequests.h"
#include "platform/foundation/Context.h"
#include "sdk/PublicRecords.h"
#include "services/api/LocationData.h"
#include "services/api/SaveFailure.h"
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

class ConsentBufferSender;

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
// when it has 1 to 255 bytes and is neither "." nor ".."; it then goes into
// the URL as one percent-encoded path segment, so "a/b" names a file, not a
// folder.
//
// Identifiers appear only in lines passed to the debug logger.
//
// Every answer body is capped per endpoint (Constants::MAX_*_ANSWER_BYTES):
// a larger answer fails the call as a transport failure would.
//
// Consent saves go through the consent buffer on the device: a save is
// buffered before it is sent and leaves the buffer once the backend accepted
// it; the Api's ConsentBufferSender sends the buffer, one record at a time,
// oldest first.
//
// Meant for the main queue's thread. The Api may be destroyed while requests
// are in flight: their callbacks still run, and a save the backend accepts
// afterwards still leaves the buffer, but nothing is logged any more, no
// further record is sent and no retry timer is started.
class Api {
public:
    // The whole-exchange limit of every request, unless a client is given.
    static constexpr int64_t REQUEST_TIMEOUT_MS = 15000;

    // `client` null: the context's transport with REQUEST_TIMEOUT_MS. The
    // base addresses are taken from `context` now; the request ids come from
    // its random source and the time of a TC string's decision from its
    // clock. `storage` and `retryTimer` must outlive the Api; the consent
    // saves use them (see ConsentBufferSender). Starts and sends nothing.
    // Throws std::invalid_argument without a context.
    Api(modules::helpers::Debug debug, std::shared_ptr<platform::net::HttpTransport> client,
        deviceStorage::DeviceStorage& storage, platform::RepeatingTimer& retryTimer,
        std::shared_ptr<platform::Context> context);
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
    void fetchAvailableLanguages(modules::helpers::OnSuccess<std::vector<std::string>> onSuccess,
                                 modules::helpers::OnError onError) const;

    // GET <cdn>/settings/<settings id>/<version>/<language>.json; delivers
    // the document without the consent templates whose templateId is
    // FIRST_LAYER_SERVICE_ID (exact comparison), the others in their order.
    // Failures: FETCHING_SERVICES_FAILED (offline), SETTINGS_NOT_FOUND (403),
    // else FETCH_SETTINGS.
    void fetchSettingsJson(modules::helpers::OnSuccess<settings::LegacySettings> onSuccess,
                           modules::helpers::OnError onError) const;

    // GET <cdn>/consent-templates/<fileName>.json; delivers the templates in
    // the file's order. Every failure: FETCH_DATA_PROCESSING_SERVICES; a 403
    // (file not generated yet) is not logged.
    void fetchServicesJson(const std::string& fileName,
                           modules::helpers::OnSuccess<std::vector<settings::LegacyHashService>> onSuccess,
                           modules::helpers::OnError onError) const;

    // POST <aggregator> with {"request": servicesHashArray}; delivers the
    // name of the generated consent-template file. Every failure, an unsafe
    // file name included: GENERATE_DATA_PROCESSING_SERVICES.
    void generateServicesJson(const std::vector<settings::ServiceHashArrayObject>& servicesHashArray,
                              modules::helpers::OnSuccess<std::string> onSuccess,
                              modules::helpers::OnError onError) const;

    // GET <consents>/consentsHistory?controllerId=<controller id>; delivers
    // the entries last first. Every failure: FETCH_USER_CONSENTS.
    void fetchUserConsents(modules::helpers::OnSuccess<std::vector<UserConsentResponse>> onSuccess,
                           modules::helpers::OnError onError) const;
    // The same for `controllerId` instead of the one in use.
    void fetchUserConsents(const std::string& controllerId,
                           modules::helpers::OnSuccess<std::vector<UserConsentResponse>> onSuccess,
                           modules::helpers::OnError onError) const;

    // The clientLocation query to <graphql>. Every failure: FETCH_USER_COUNTRY.
    void fetchUserCountry(modules::helpers::OnSuccess<LocationData> onSuccess, modules::helpers::OnError onError) const;

    // Saves `record` with `consentString` (null when absent). The record is
    // added to the consent buffer on the device first, as
    // deviceStorage::addToConsentBuffer adds it (an equal entry already
    // there, written by a caller together with its own state, is not added
    // again), so a save is never lost to a process that ends while it is in
    // flight. The consent buffer's sender then sends it in its turn: after
    // every record buffered before it, so that a decision never reaches the
    // backend ahead of an earlier one. `onSuccess` (may be empty) runs once
    // the backend accepted this record; a failed save calls nothing (the
    // record stays buffered and is sent again, see ConsentBufferSender).
    // A record that cannot be buffered (a time that is not a finite number)
    // is sent once at once, and not kept when that fails.
    void saveConsents(const dataFacade::DataTransferObject& record, const std::optional<std::string>& consentString,
                      modules::helpers::Done onSuccess = {});

    // As saveConsents, for a record the caller has already written into the
    // consent buffer together with its own state: only the send is started.
    void sendBufferedConsents(const dataFacade::DataTransferObject& record,
                              const std::optional<std::string>& consentString = std::nullopt);

    // The transfer record of a TC-string save: the "tcf2" pseudo-service
    // under `settings`, as saveTCFConsents sends it. Throws when no record
    // can be built from `settings` (their active UI settings are missing).
    dataFacade::DataTransferObject tcfConsentRecord(const settings::ExtendedSettings& settings,
                                                    dataFacade::CONSENT_ACTION consentAction,
                                                    dataFacade::CONSENT_TYPE consentType) const;

    // One saveConsents mutation to <graphql>, nothing buffered: one consent
    // row per service of `record`, with `consentString` (null when absent)
    // and a new "X-Request-ID". Later exactly one of `onAccepted`, once the
    // answer has been read, with the consent ids it names (the rows the
    // backend stored for `record`, in its order), and `onFailed`, with the
    // failure's facts, runs.
    // When `onAccepted` throws, `onFailed` is not called and the exception
    // goes on to the main queue's task boundary. The sender of the consent
    // buffer sends through this.
    void sendConsents(const dataFacade::DataTransferObject& record, const std::optional<std::string>& consentString,
                      modules::helpers::OnSuccess<const std::vector<std::string>&> onAccepted,
                      modules::helpers::OnSuccess<const SaveFailure&> onFailed);

    // The sender of the consent buffer: the owner of the retry timer calls
    // its updateConsentBuffer at start-up and on every tick.
    ConsentBufferSender& consentBufferSender() { return *sender_; }

    // Saves `tcString` as the decision on the "tcf2" pseudo-service under
    // `settings` (consent given, version "1.0.0", processor id "abcd"), as
    // saveConsents does. `onError` is called only when no transfer record
    // can be built from `settings` (their active UI settings are missing),
    // with SAVE_CONSENTS; the save is buffered and sent like any other.
    void saveTCFConsents(const std::string& tcString, const settings::ExtendedSettings& settings,
                         dataFacade::CONSENT_ACTION consentAction, dataFacade::CONSENT_TYPE consentType,
                         modules::helpers::Done onSuccess, modules::helpers::OnError onError);

private:
    struct Shared;

    // A new "X-Request-ID": a UUID from the context's random source.
    std::string requestId() const;

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<platform::Context> context_;
    modules::httpRequests::HttpRequests http_;
    platform::BackendAddresses addresses_;
    std::string settingsId_;
    std::string controllerId_;
    std::string jsonFileLanguage_;
    std::string jsonFileVersion_;
    deviceStorage::DeviceStorage& storage_;
    // Last, so that it goes first: it sends through this Api.
    std::unique_ptr<ConsentBufferSender> sender_;
};

}  // namespace vardenix::services::api
