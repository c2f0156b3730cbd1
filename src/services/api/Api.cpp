/*
 * Builds the HTTP requests that read settings, languages, service templates, consent history and
 * the user's country, and that save consents. A request pairs a reader for the answer body with
 * the caller's callbacks through `guarded`, which keeps an unreadable answer apart from a callback
 * that throws. Failures are reduced to a `Failure`, logged, and mapped to a fixed error text or,
 * for saves, to a `SaveFailure`. Saves go to the device buffer first and are then sent by the
 * sender, which comes back through `sendConsents`. The URLs of the settings and languages depend
 * on the stored settings id and version, so these must be set before those calls.
 */
#include "services/api/Api.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "modules/helpers/DebugLog.h"
#include "modules/helpers/MapDataTransferObject.h"
#include "modules/helpers/OptionalOptions.h"
#include "modules/httpRequests/HttpFailure.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Random.h"
#include "platform/net/CurlTransport.h"
#include "services/api/ApiJson.h"
#include "services/api/ConsentBufferSender.h"
#include "services/api/Constants.h"
#include "services/api/Errors.h"
#include "services/api/GraphQLQuery.h"
#include "services/api/GraphQLQueryMutation.h"
#include "services/api/LanguageData.h"
#include "services/api/SaveConsents.h"
#include "services/api/ServiceGenerateData.h"
#include "services/api/ServicesRequest.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/settings/Constants.h"
#include "services/settings/Service.h"

namespace vardenix::services::api {

namespace {

using dataFacade::DataTransferObject;
using modules::helpers::OnError;
using modules::helpers::OnSuccess;
using modules::httpRequests::HttpFailure;

// The operation name sent beside a GraphQL document has to equal the name inside that document, so
// the two constants of a pair change together.
constexpr const char* COUNTRY_OPERATION = "clientLocation";
constexpr const char* COUNTRY_DOCUMENT = "query clientLocation { clientLocation { countryCode countryName } }";
constexpr const char* SAVE_OPERATION = "saveConsents";
constexpr const char* SAVE_DOCUMENT =
    "mutation saveConsents($consents: [NewCreateConsentInput]) { saveConsents(consents: $consents) { data { "
    "consentId } } }";
// Used for both the id and the name of the one service that stands for a TCF decision in a saved
// record.
constexpr const char* TCF_SERVICE_ID = "tcf2";
constexpr const char* TCF_SERVICE_VERSION = "1.0.0";
constexpr const char* TCF_SERVICE_PROCESSOR_ID = "abcd";
// The status read as "no such file" is 403, not 404. A 404 therefore gets the generic error text,
// and `fetchServicesJson` logs it as an error.
constexpr int STATUS_NOT_FOUND = 403;
// The longest file name common file systems hold, in bytes.
constexpr std::size_t MAX_FILE_NAME_LENGTH = 255;

// What the error mapping decides on: the failure's text form for the debug
// line, and its facts.
struct Failure {
    std::string text;
    // Zero means that no HTTP status is known; `facts` relies on this to move on to the other
    // causes.
    int status = 0;
    bool offline = false;
    bool timedOut = false;

    static Failure of(const HttpFailure& failure)
    {
        // A timeout of the whole request and one of the socket count as the same cause from here
        // on.
        const bool timedOut =
            failure.kind() == HttpFailure::Kind::RequestTimeout || failure.kind() == HttpFailure::Kind::SocketTimeout;
        return Failure{failure.text(), failure.status(), failure.offline(), timedOut};
    }

    // Picks one cause in a fixed order: status, offline, timeout, other. A failure with status 500
    // that also timed out is reported as Status 500, and one with none of these facts, such as an
    // answer that could not be read, becomes Other with 0.
    SaveFailure facts() const
    {
        if (status != 0) return SaveFailure{SaveFailure::Kind::Status, status};
        if (offline) return SaveFailure{SaveFailure::Kind::Offline, 0};
        if (timedOut) return SaveFailure{SaveFailure::Kind::Timeout, 0};
        return SaveFailure{SaveFailure::Kind::Other, 0};
    }
};

using OnFailure = std::function<void(const Failure&)>;

// Compares against ASCII ranges rather than using the locale's character classes, so the result is
// the same on every host. Bytes from 0x80 up match no range and get encoded.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// RFC 3986 percent-encoding of every byte outside the unreserved set, which
// suits both a path segment and a query value.
std::string percentEncoded(std::string_view value)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    // A lower bound only: an encoded byte takes three characters, so the string may still grow.
    encoded.reserve(value.size());
    for (const char c : value) {
        // Plain char may be signed. Without this cast a byte such as 0xC3 could be negative, and
        // the shift below would index HEX out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            // High half first, then low half: 0xC3 gives index 12 and then 3, so it is written as
            // "%C3".
            encoded.push_back(HEX[byte >> 4]);
            encoded.push_back(HEX[byte & 0x0F]);
        }
    }
    return encoded;
}

// A whole path segment. "." and ".." pass percent-encoding unchanged and
// would move the request to another folder, so they are refused (nullopt).
std::optional<std::string> pathSegment(std::string_view value)
{
    // Only the two exact dot segments are refused; "..." or "a..b" is an ordinary name and goes on
    // to the encoding.
    if (value == "." || value == "..") return std::nullopt;
    return percentEncoded(value);
}

// A generated file name is used as one percent-encoded path segment, so any
// bytes are safe in it except the dot segments.
bool isSafeFileName(std::string_view name)
{
    // The length is counted in bytes before percent-encoding, so the segment in the URL may be up
    // to three times as long as the limit.
    return !name.empty() && name.size() <= MAX_FILE_NAME_LENGTH && name != "." && name != "..";
}

Failure refusedSegment(std::string_view what)
{
    // Only the text is set. Status and offline keep their defaults, so a refusal is mapped to the
    // generic error text and never to the "not found" one.
    return Failure{std::string("Refused: the ") + std::string(what) +
                   " cannot be the URL path segment \".\" or \"..\""};
}

// The text of a languages or settings failure: offline first, then 403.
const char* notFoundOrGeneric(const Failure& failure, const char* notFound, const char* generic)
{
    // Offline is asked first, so it wins even if a status is set as well.
    if (failure.offline) return Errors::FETCHING_SERVICES_FAILED;
    if (failure.status == STATUS_NOT_FOUND) return notFound;
    return generic;
}

using RequestCallbacks =
    std::pair<modules::httpRequests::HttpRequests::OnSuccess, modules::httpRequests::HttpRequests::OnError>;

// The two callbacks of one request. `read` turns the answer body into a T
// inside the request's guard, so a body it cannot read fails the request.
// The caller's `onSuccess` runs after that, outside the guard: the request
// layer hands what it throws to the failure side, which throws it on rather
// than report a failed request, so that it reaches the main queue's task
// boundary as it was.
template <class T>
RequestCallbacks guarded(std::function<T(std::string)> read, std::function<void(T)> onSuccess, OnFailure onFailure)
{
    // Shared by the two callbacks of one request, because the failure side must know whether the
    // success side had already read the answer.
    struct Delivery {
        bool delivered = false;
        std::exception_ptr raised;
    };
    auto delivery = std::make_shared<Delivery>();
    auto success = [read = std::move(read), onSuccess = std::move(onSuccess), delivery](std::string body) {
        // If this throws, `delivered` is still false, so the failure side treats the unreadable
        // body as a failed request and calls `onFailure`.
        T value = read(std::move(body));
        // Set before the caller's code runs. Set after it, an exception from `onSuccess` would
        // look like a failed request, and the caller would get both outcomes.
        delivery->delivered = true;
        if (!onSuccess) return;
        try {
            onSuccess(std::move(value));
        } catch (...) {
            // Kept here because the failure side is only given an HttpFailure; the saved pointer
            // lets it rethrow the exception with its own type.
            delivery->raised = std::current_exception();
            throw;
        }
    };
    auto failure = [onFailure = std::move(onFailure), delivery](const HttpFailure& httpFailure) {
        // The answer was already delivered, so `onFailure` must not run any more; what remains is
        // to pass on what the caller's callback threw, if it did.
        if (delivery->delivered) {
            if (delivery->raised) std::rethrow_exception(delivery->raised);
            return;
        }
        // Called without a check for an empty function, so callers of `guarded` must pass a real
        // `onFailure` and test the user's own callback inside it.
        onFailure(Failure::of(httpFailure));
    };
    return {std::move(success), std::move(failure)};
}

sdk::VXError error(const char* text)
{
    return sdk::VXError{text};
}

// Flattens a record into one row per service and repeats the shared fields in each. A record with
// three services gives three rows that differ only in status, service id, service version and
// processor id; a record without services gives no rows.
std::vector<GraphQLConsent> consentRows(const DataTransferObject& record)
{
    std::vector<GraphQLConsent> rows;
    rows.reserve(record.services.size());
    const std::string action(dataFacade::wireValue(record.consent.action));
    const std::string updatedBy(dataFacade::wireValue(record.consent.type));
    for (const auto& service : record.services) {
        // The values are matched by position, not by name. Many of them are strings, so two
        // swapped lines could still compile and send the wrong fields.
        rows.push_back(GraphQLConsent{
            action,
            record.applicationVersion,
            record.settings.controllerId,
            service.status ? "1" : "0",
            service.id,
            service.version,
            record.settings.language,
            service.processorId,
            record.settings.referrerControllerId,
            record.settings.id,
            record.settings.version,
            updatedBy,
        });
    }
    return rows;
}

// A TCF decision is saved in the same record form as service decisions, which needs a service to
// hang on. The consent is built with true whether the user accepted or denied; the decision itself
// travels in the action given beside it in `tcfConsentRecord` and in the TC string.
settings::Service tcfPseudoService()
{
    return settings::Service::make({.id = TCF_SERVICE_ID,
                                    .language = settings::Language{{}, std::nullopt, ""},
                                    .name = TCF_SERVICE_ID,
                                    .version = TCF_SERVICE_VERSION,
                                    .consent = settings::Consent{{}, true},
                                    .processorId = TCF_SERVICE_PROCESSOR_ID});
}

}  // namespace

// What request callbacks need of the Api; they hold it, so it outlives them.
struct Api::Shared {
    modules::helpers::DebugLog log;
    // Borrowed from the context and set in the Api's constructor, before any call can reach
    // `failLater`.
    platform::MainQueue* queue = nullptr;

    // A call that fails before any request: the outcome still arrives later,
    // never inside the call.
    void failLater(OnFailure onFailure, Failure failure) const
    {
        // The task owns its callback and failure, so it needs neither the Api nor this object when
        // it runs.
        queue->post([onFailure = std::move(onFailure), failure = std::move(failure)] { onFailure(failure); });
    }
};

Api::Api(modules::helpers::Debug debug, std::shared_ptr<platform::net::HttpTransport> client,
         deviceStorage::DeviceStorage& storage, platform::RepeatingTimer& retryTimer,
         std::shared_ptr<platform::Context> context)
    : shared_(std::make_shared<Shared>()),
      context_(context),
      http_(std::move(client), REQUEST_TIMEOUT_MS, context),
      addresses_(context->backend),
      jsonFileVersion_(Constants::FALLBACK_VERSION),
      storage_(storage)
{
    // Both members are filled before the sender is created, since a send logs through the one and
    // may post a failure on the other.
    shared_->log = modules::helpers::DebugLog(std::move(debug));
    shared_->queue = &context->queue();
    // The sender posts through this Api's sendConsents and knows nothing
    // else of it; it goes before the Api (see the destructor).
    sender_ = std::make_unique<ConsentBufferSender>(
        [this](const deviceStorage::BufferedConsent& entry, OnSuccess<const AcceptedConsentIds&> onAccepted,
               OnSuccess<const SaveFailure&> onFailed) {
            // Sending leaves the buffer alone; the sender learns the outcome only through these
            // two callbacks.
            sendConsents(entry.record, entry.consentString, std::move(onAccepted), std::move(onFailed));
        },
        storage, retryTimer, context);
}

Api::~Api()
{
    // The sender goes first: it sends through this Api.
    sender_.reset();
    // Requests in flight outlive the Api; its logger may not.
    shared_->log = modules::helpers::DebugLog();
}

// Throws when the context has no random source, so a caller must be ready for that; `sendConsents`
// calls it inside its try block and turns the exception into a failed save.
std::string Api::requestId() const
{
    if (!context_->random) throw std::runtime_error("the context has no random source");
    return context_->random->uuidV4();
}

// Returns the request inputs to their start. The version goes back to the fallback instead of
// empty because it is a path segment of the settings URLs. Requests already under way are not
// affected, as their URLs were built when they were made; the sender and the buffered consents are
// left alone.
void Api::resetInstance()
{
    jsonFileVersion_ = Constants::FALLBACK_VERSION;
    jsonFileLanguage_.clear();
    controllerId_.clear();
    settingsId_.clear();
}

// With settings id "abc" and version "1.2.3" the path is "/settings/abc/1.2.3/languages.json". The
// stored language plays no part, so this can be called before one is chosen.
void Api::fetchAvailableLanguages(OnSuccess<std::vector<std::string>> onSuccess, OnError onError) const
{
    shared_->log("Calling fetchAvailableLanguages");
    // Callbacks capture this copy and not `this`: an answer may arrive after the Api is destroyed,
    // and a captured `this` would then dangle.
    auto shared = shared_;
    OnFailure onFailure = [shared, onError](const Failure& failure) {
        shared->log([&] { return "Error: " + failure.text; });
        if (onError) {
            onError(error(
                notFoundOrGeneric(failure, Errors::AVAILABLE_LANGUAGES_NOT_FOUND, Errors::FETCH_AVAILABLE_LANGUAGES)));
        }
    };
    const auto settingsId = pathSegment(settingsId_);
    const auto version = pathSegment(jsonFileVersion_);
    if (!settingsId || !version) {
        // Names the part that was refused; if both are dot segments, the settings id is the one
        // reported.
        shared_->failLater(std::move(onFailure), refusedSegment(settingsId ? "settings version" : "settings id"));
        return;
    }
    const std::string url = addresses_.cdn + "/settings/" + *settingsId + "/" + *version + "/languages.json";
    auto read = [shared](std::string body) {
        LanguageData data = ApiJson::read<LanguageData>(body);
        // Logged once the body has been read and before the caller's `onSuccess` runs, so the line
        // does not appear for an answer that cannot be read.
        shared->log("Returning from fetchAvailableLanguages");
        return std::move(data.languagesAvailable);
    };
    auto [success, failure] = guarded<std::vector<std::string>>(read, std::move(onSuccess), std::move(onFailure));
    http_.get(url, std::nullopt, std::move(success), std::move(failure), Constants::MAX_LANGUAGES_ANSWER_BYTES);
}

void Api::fetchSettingsJson(OnSuccess<settings::LegacySettings> onSuccess, OnError onError) const
{
    shared_->log("Calling fetchSettingsJson");
    auto shared = shared_;
    OnFailure onFailure = [shared, onError](const Failure& failure) {
        shared->log([&] { return "Error: " + failure.text; });
        if (onError) onError(error(notFoundOrGeneric(failure, Errors::SETTINGS_NOT_FOUND, Errors::FETCH_SETTINGS)));
    };
    const auto settingsId = pathSegment(settingsId_);
    const auto version = pathSegment(jsonFileVersion_);
    if (!settingsId || !version) {
        shared_->failLater(std::move(onFailure), refusedSegment(settingsId ? "settings version" : "settings id"));
        return;
    }
    // The language needs no dot segment check, because the suffix is part of the same segment:
    // ".." becomes "...json", a plain file name. The id and version stand alone between slashes
    // and do need it.
    const std::string url = addresses_.cdn + "/settings/" + *settingsId + "/" + *version + "/" +
                            percentEncoded(jsonFileLanguage_) + ".json";
    auto read = [](std::string body) {
        settings::LegacySettings document = settings::readLegacySettings(body);
        // Drops the template with the first layer's id before the document is handed over, so
        // callers never meet it among the services.
        std::erase_if(document.consentTemplates, [](const settings::LegacyService& service) {
            return service.templateId == settings::Constants::FIRST_LAYER_SERVICE_ID;
        });
        return document;
    };
    auto [success, failure] = guarded<settings::LegacySettings>(read, std::move(onSuccess), std::move(onFailure));
    http_.get(url, std::nullopt, std::move(success), std::move(failure), Constants::MAX_SETTINGS_ANSWER_BYTES);
}

// Fetches the templates stored under `fileName`, given without its ".json" suffix. A 403 is kept
// out of the log but still reaches `onError`, so the caller can tell that the file has to be
// generated.
void Api::fetchServicesJson(const std::string& fileName, OnSuccess<std::vector<settings::LegacyHashService>> onSuccess,
                            OnError onError) const
{
    shared_->log("Calling fetchServicesJson");
    auto shared = shared_;
    OnFailure onFailure = [shared, onError](const Failure& failure) {
        // A missing file is the normal case before its generation.
        if (failure.status != STATUS_NOT_FOUND) shared->log([&] { return "Error: " + failure.text; });
        if (onError) onError(error(Errors::FETCH_DATA_PROCESSING_SERVICES));
    };
    const std::string url = addresses_.cdn + "/consent-templates/" + percentEncoded(fileName) + ".json";
    auto read = [](std::string body) { return settings::readConsentTemplates(body); };
    auto [success, failure] =
        guarded<std::vector<settings::LegacyHashService>>(read, std::move(onSuccess), std::move(onFailure));
    http_.get(url, std::nullopt, std::move(success), std::move(failure), Constants::MAX_TEMPLATES_ANSWER_BYTES);
}

// Posts the list of service hashes and answers with the name of the generated file, not with the
// services themselves.
void Api::generateServicesJson(const std::vector<settings::ServiceHashArrayObject>& servicesHashArray,
                               OnSuccess<std::string> onSuccess, OnError onError) const
{
    shared_->log("Calling generateServicesJson");
    auto shared = shared_;
    OnFailure onFailure = [shared, onError](const Failure& failure) {
        shared->log([&] { return "Error: " + failure.text; });
        if (onError) onError(error(Errors::GENERATE_DATA_PROCESSING_SERVICES));
    };
    const std::string body = ApiJson::write(ServicesRequest{servicesHashArray});
    auto read = [](std::string answer) {
        ServiceGenerateData data = ApiJson::read<ServiceGenerateData>(answer);
        // The name becomes part of the next request's URL.
        if (!isSafeFileName(data.fileName)) {
            // Thrown inside the reader, so it does not escape: `guarded` turns it into a failed
            // request and the caller gets the GENERATE_DATA_PROCESSING_SERVICES error.
            throw std::runtime_error("The generated file name is not a safe file name");
        }
        return std::move(data.fileName);
    };
    auto [success, failure] = guarded<std::string>(read, std::move(onSuccess), std::move(onFailure));
    http_.post(addresses_.aggregator, body, std::nullopt, std::move(success), std::move(failure),
               Constants::MAX_GENERATE_ANSWER_BYTES);
}

// The device's own transport lets the largest history through.
static_assert(Constants::MAX_CONSENTS_HISTORY_ANSWER_BYTES <= platform::net::CurlTransportOptions{}.maxBodyBytes);

void Api::fetchUserConsents(OnSuccess<std::vector<UserConsentResponse>> onSuccess, OnError onError) const
{
    // The stored controller id is put into the URL before this call returns, so a later
    // `resetInstance` does not change the request.
    fetchUserConsents(controllerId_, std::move(onSuccess), std::move(onError));
}

void Api::fetchUserConsents(const std::string& controllerId, OnSuccess<std::vector<UserConsentResponse>> onSuccess,
                            OnError onError) const
{
    shared_->log("Calling fetchUserConsents");
    auto shared = shared_;
    OnFailure onFailure = [shared, onError](const Failure& failure) {
        shared->log([&] { return "Error: " + failure.text; });
        if (onError) onError(error(Errors::FETCH_USER_CONSENTS));
    };
    // In a query value dot segments have no meaning, so encoding is enough here: "a&b" becomes
    // "a%26b" and cannot start a second parameter.
    const std::string url = addresses_.consents + "/consentsHistory?controllerId=" + percentEncoded(controllerId);
    auto read = [](std::string body) { return ApiJson::readHistoryOldestFirst(body); };
    auto [success, failure] =
        guarded<std::vector<UserConsentResponse>>(read, std::move(onSuccess), std::move(onFailure));
    http_.get(url, std::nullopt, std::move(success), std::move(failure), Constants::MAX_CONSENTS_HISTORY_ANSWER_BYTES);
}

void Api::fetchUserCountry(OnSuccess<LocationData> onSuccess, OnError onError) const
{
    shared_->log("Calling fetchUserCountry");
    auto shared = shared_;
    OnFailure onFailure = [shared, onError](const Failure& failure) {
        shared->log([&] { return "Error: " + failure.text; });
        if (onError) onError(error(Errors::FETCH_USER_COUNTRY));
    };
    const std::string body = ApiJson::write(GraphQLQuery{COUNTRY_OPERATION, COUNTRY_DOCUMENT, std::nullopt});
    auto read = [](std::string answer) { return ApiJson::readResponse<LocationData>(answer).data; };
    auto [success, failure] = guarded<LocationData>(read, std::move(onSuccess), std::move(onFailure));
    http_.post(addresses_.graphql, body, std::nullopt, std::move(success), std::move(failure),
               Constants::MAX_LOCATION_ANSWER_BYTES);
}

// Stores first and sends second, so a failed send leaves a buffered record to try again. There is
// no error callback: a failure is only logged, and `onSuccess` is then not called by this attempt.
void Api::saveConsents(const DataTransferObject& record, const std::optional<std::string>& consentString,
                       modules::helpers::Done onSuccess)
{
    const deviceStorage::BufferedConsent entry{record, consentString};
    try {
        // Added to the buffer as the store holds it: other saves, the sender
        // and other processes change it. A write the device store could not
        // make is still answered from memory, and the sender finds the record
        // there.
        static_cast<void>(storage_.bufferConsent(record, consentString));
    } catch (const std::exception& e) {
        shared_->log([&] { return std::string("Error: the consents cannot be buffered: ") + e.what(); });
        // Without a buffered copy the sender has nothing to work from, so the record is sent
        // directly and once. The failure callback is empty because `sendConsents` logs the failure
        // itself.
        sendConsents(record, consentString,
                     [onSuccess = std::move(onSuccess)](const std::vector<std::string>&) {
                         if (onSuccess) onSuccess();
                     },
                     {});
        return;
    }
    sender_->send(entry, std::move(onSuccess));
}

void Api::sendBufferedConsents(const DataTransferObject& record, const std::optional<std::string>& consentString)
{
    // A record whose time is not a finite number cannot be buffered; it
    // takes saveConsents' way of being sent once.
    if (!std::isfinite(record.timestamp)) return saveConsents(record, consentString);
    // Goes straight to the sender without buffering again, and with an empty callback, as nobody
    // waits for this outcome.
    sender_->send(deviceStorage::BufferedConsent{record, consentString}, {});
}

// Makes a single attempt and reports it through one of the two callbacks, either of which may be
// empty. It neither retries nor changes the buffer; that is left to the caller.
void Api::sendConsents(const DataTransferObject& record, const std::optional<std::string>& consentString,
                       OnSuccess<const std::vector<std::string>&> onAccepted, OnSuccess<const SaveFailure&> onFailed)
{
    shared_->log("Calling saveConsents");
    auto shared = shared_;
    OnFailure onFailure = [shared, onFailed = std::move(onFailed)](const Failure& failure) {
        shared->log([&] { return "Error: " + failure.text; });
        shared->log("Error: Sending service updates to backend failed");
        if (onFailed) onFailed(failure.facts());
    };
    std::string body;
    modules::helpers::OptionalOptions options;
    try {
        body = ApiJson::write(GraphQLQueryMutation{SAVE_OPERATION, SAVE_DOCUMENT,
                                                   SaveConsentsVariables{consentRows(record), consentString}});
        // The request id is drawn anew on each call, so a second attempt for the same record
        // carries a different X-Request-ID.
        options = modules::helpers::OptionalOptions{
            "omit",
            {{"Accept", "application/json"}, {"Access-Control-Allow-Origin", "*"}, {"X-Request-ID", requestId()}},
            "cors"};
    } catch (const std::exception& e) {
        // No request can be built (no secure randomness for the request id):
        // a failure that may pass.
        shared_->failLater(std::move(onFailure), Failure{std::string("Refused: ") + e.what()});
        // The posted failure has a text but no status, offline or timeout flag, so `facts` reports
        // it as Other with 0.
        return;
    }
    // The consent ids name the rows the backend stored for this record.
    auto read = [](std::string answer) {
        std::vector<std::string> ids;
        auto saved = ApiJson::readResponse<SaveConsents>(answer);
        ids.reserve(saved.data.saveConsents.data.size());
        for (auto& row : saved.data.saveConsents.data) ids.push_back(std::move(row.consentId));
        return ids;
    };
    auto saved = [onAccepted = std::move(onAccepted)](const std::vector<std::string>& ids) {
        // `guarded` sees the wrapping lambda, which is never empty, so an empty `onAccepted` has
        // to be caught here.
        if (onAccepted) onAccepted(ids);
    };
    auto [success, failure] = guarded<std::vector<std::string>>(read, std::move(saved), std::move(onFailure));
    http_.post(addresses_.graphql, body, options, std::move(success), std::move(failure),
               Constants::MAX_SAVE_ANSWER_BYTES);
}

// Builds a record for the TCF decision and saves it with the TC string by the same way as service
// decisions. `onError` is called only when the record cannot be built; once it is handed to
// `saveConsents`, a failed send is logged and not reported here.
void Api::saveTCFConsents(const std::string& tcString, const settings::ExtendedSettings& settings,
                          dataFacade::CONSENT_ACTION consentAction, dataFacade::CONSENT_TYPE consentType,
                          modules::helpers::Done onSuccess, OnError onError)
{
    DataTransferObject record;
    try {
        record = tcfConsentRecord(settings, consentAction, consentType);
    } catch (const std::exception& e) {
        auto shared = shared_;
        // Posted rather than called, so that `onError` never runs before this method has returned.
        shared_->failLater(
            [shared, onError](const Failure& failure) {
                shared->log([&] { return "Error: " + failure.text; });
                if (onError) onError(error(Errors::SAVE_CONSENTS));
            },
            Failure{std::string("Refused: ") + e.what()});
        return;
    }
    saveConsents(record, tcString, std::move(onSuccess));
}

DataTransferObject Api::tcfConsentRecord(const settings::ExtendedSettings& settings,
                                         dataFacade::CONSENT_ACTION consentAction,
                                         dataFacade::CONSENT_TYPE consentType) const
{
    // The pseudo service is the only service passed in, so the services in `settings` are not
    // listed here. The time comes from the context's clock, which lets a replaced clock set it.
    return modules::helpers::mapDataTransferObject(settings, {tcfPseudoService()}, consentAction, consentType,
                                                   modules::helpers::decisionTimestamp(context_->clock()));
}

}  // namespace vardenix::services::api
