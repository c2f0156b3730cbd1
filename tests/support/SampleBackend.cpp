/*
 * Answers template generation, consent history and GraphQL requests from state held in memory. The
 * constructor indexes the template files and then installs three routes, whose handlers read what
 * the setters prepared and record what they received; graphql() passes saves on to save(), whose
 * remembered rows consentsHistory() serves later. Setters are called by the test while handlers
 * run on server threads, so they share state under mutex_, apart from the atomic clock offset.
 * That mutex is not recursive: a method holding it must not call another one that locks it.
 */
#include "tests/support/SampleBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <boost/json.hpp>

#include "platform/foundation/MainQueue.h"
#include "platform/net/CurlTransport.h"
#include "services/api/ApiJson.h"
#include "services/settings/ServiceHashArrayObject.h"
#include "services/settings/ServicesRequest.h"
#include "tests/support/TempDir.h"

namespace vardenix::testing {

namespace {

namespace json = boost::json;

// Long enough for a loaded sanitizer build, short enough that a stalled
// answer ends a test quickly.
constexpr int64_t IDLE_LIMIT_MS = 3000;

ScriptedAnswer jsonAnswer(int status, std::string body)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

ScriptedAnswer statusAnswer(int status)
{
    return jsonAnswer(status, R"({"errors":[{"message":"scripted failure"}]})");
}

ScriptedAnswer noted(ScriptedAnswer answer, std::string note)
{
    answer.note = std::move(note);
    return answer;
}

std::string counted(std::size_t number, std::string_view one, std::string_view many)
{
    return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers -1 for a character that is no hex digit, which percentDecoded takes as the sign to keep
// the text as it came.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded; everything else, '+' included, kept as sent.
std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the percent sign, so a cut-off "%4" at the end is kept as
        // sent. In "a%2Fb" the digits give 2 * 16 + 15 = 47, a slash, and the index skips both.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

// The raw value of `name` in a query, or nullopt.
std::optional<std::string> queryValue(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        if (pair.substr(0, equals) == name) {
            // A name without an equals sign yields an empty string, which differs from the nullopt
            // for a name that does not occur.
            return std::string(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// Null stands both for a missing key and for a value that is not a string, so callers need only
// one check.
const json::string* stringAt(const json::object& object, std::string_view key)
{
    const auto* value = object.if_contains(key);
    return value ? value->if_string() : nullptr;
}

std::string textAt(const json::object& object, std::string_view key)
{
    const auto* text = stringAt(object, key);
    return text ? std::string(*text) : std::string();
}

// Seconds since the epoch with the milliseconds as the fraction, as history
// rows carry them, of the real time `passedMs` on; strictly later than
// `lastMs`, which it moves on.
std::string historyTime(int64_t& lastMs, int64_t passedMs)
{
    using namespace std::chrono;
    const int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + passedMs;
    // If the last stamp was 5000 and the clock now says 4990, the result is 5001: stamps keep
    // rising even when two saves share a millisecond or the system clock is set back.
    lastMs = std::max<int64_t>(now, lastMs + 1);
    char text[32];
    // The fraction is padded to three digits: 1765000000042 ms becomes "1765000000.042". Unpadded,
    // the 42 ms would read as 420.
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(lastMs / 1000),
                  static_cast<long long>(lastMs % 1000));
    return text;
}

}  // namespace

std::filesystem::path SampleBackend::defaultFixtureRoot()
{
    return std::filesystem::path(VARDENIX_FIXTURES_DIR);
}

// Reads from the default sample folder, even when a backend was constructed on another one.
std::string SampleBackend::fixtureText(const std::filesystem::path& relative)
{
    const auto path = defaultFixtureRoot() / relative;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

SampleBackend::SampleBackend(std::filesystem::path fixtureRoot) : server_(fixtureRoot)
{
    const auto templateFolder = fixtureRoot / "consent-templates";
    // The folder may be absent; then no template is known and a readable generation request gets
    // an empty list.
    if (std::filesystem::is_directory(templateFolder)) {
        for (const auto& entry : std::filesystem::directory_iterator(templateFolder)) {
            if (entry.path().extension() != ".json") continue;
            json::value file;
            try {
                // A file that cannot be opened reads as empty text, which is not valid JSON, so it
                // ends in the same exception as a malformed one.
                file = json::parse(readFile(entry.path()));
            } catch (const std::exception& e) {
                throw std::runtime_error("cannot read the consent templates in " + entry.path().string() + ": " +
                                         e.what());
            }
            const auto* list = file.if_array();
            if (!list) continue;
            for (const auto& element : *list) {
                const auto* object = element.if_object();
                if (!object) continue;
                const auto* id = stringAt(*object, "templateId");
                const auto* version = stringAt(*object, "version");
                const auto* language = stringAt(*object, "language");
                // Only files that are not JSON stop the constructor; an element lacking one of
                // these three strings is passed over, as is a file whose top level is not an
                // array.
                if (!id || !version || !language) continue;
                templates_[{std::string(*id), std::string(*version), std::string(*language)}] =
                    json::serialize(element);
            }
        }
    }

    // The handlers capture this, so the object must stay where it is. They are installed after the
    // index is filled, because generate() looks templates up in it.
    server_.route("POST", "/aggregator", [this](const RecordedRequest& request) { return generate(request); });
    server_.route("GET", "/consentsHistory",
                  [this](const RecordedRequest& request) { return consentsHistory(request); });
    server_.route("POST", "/graphql", [this](const RecordedRequest& request) { return graphql(request); });
}

platform::BackendAddresses SampleBackend::addresses() const
{
    return platform::BackendAddresses{baseUrl(), baseUrl() + "/aggregator", baseUrl() + "/graphql", baseUrl()};
}

std::shared_ptr<platform::Context> SampleBackend::makeContext(const TempDir& store, platform::MainQueue* queue) const
{
    auto context = std::make_shared<platform::Context>();
    context->storeDirectory = store.path();
    context->bundleId = "com.example.host";
    context->backend = addresses();
    // Settled before the transport is made, since the transport is built on this same queue.
    context->mainQueue = queue ? queue : &platform::MainQueue::main();
    context->transport = std::make_shared<platform::net::CurlTransport>(
        *context->mainQueue, platform::net::CurlTransportOptions{.idleTimeoutMs = IDLE_LIMIT_MS});
    return context;
}

void SampleBackend::removeConsentTemplateFile(const std::string& fileName)
{
    server_.answer("GET", "/consent-templates/" + fileName + ".json", statusAnswer(403));
}

std::vector<std::string> SampleBackend::generatedFileNames() const
{
    std::lock_guard lock(mutex_);
    return generated_;
}

void SampleBackend::setConsentsHistory(const std::string& controllerId,
                                       const std::vector<services::api::UserConsentResponse>& entries)
{
    // The records become text here and are served in the order given, without the reversal that
    // remembered rows get. A body set this way also hides rows remembered for the same id.
    setConsentsHistoryBody(controllerId, services::api::ApiJson::write(entries));
}

void SampleBackend::setConsentsHistoryBody(const std::string& controllerId, std::string body)
{
    std::lock_guard lock(mutex_);
    histories_[controllerId] = std::move(body);
}

void SampleBackend::answerHistoryOnce(const std::string& controllerId, ScriptedAnswer answer)
{
    std::lock_guard lock(mutex_);
    // One answer is held per controller id, so a second call before the next request replaces the
    // first.
    historyOnce_[controllerId] = std::move(answer);
}

std::vector<std::string> SampleBackend::requestedControllerIds() const
{
    std::lock_guard lock(mutex_);
    return historyRequests_;
}

void SampleBackend::rememberSaves()
{
    std::lock_guard lock(mutex_);
    rememberSaves_ = true;
}

void SampleBackend::setCountry(std::string countryCode, std::string countryName)
{
    std::lock_guard lock(mutex_);
    countryCode_ = std::move(countryCode);
    countryName_ = std::move(countryName);
}

void SampleBackend::setLocationAnswer(std::optional<ScriptedAnswer> answer)
{
    std::lock_guard lock(mutex_);
    locationAnswer_ = std::move(answer);
}

void SampleBackend::failNextSaves(int count, ScriptedAnswer answer)
{
    std::lock_guard lock(mutex_);
    // A negative count is turned into 0, because a negative failingSaves_ means that saves fail
    // without end.
    failingSaves_ = count < 0 ? 0 : count;
    // Leaves the mode of storeWithoutConfirming, so that the failing saves are not stored.
    storeFailedSaves_ = false;
    saveFailure_ = std::move(answer);
}

void SampleBackend::failNextSaves(int count, int status)
{
    failNextSaves(count, statusAnswer(status));
}

void SampleBackend::failAllSaves(ScriptedAnswer answer)
{
    std::lock_guard lock(mutex_);
    failingSaves_ = -1;
    storeFailedSaves_ = false;
    saveFailure_ = std::move(answer);
}

void SampleBackend::failAllSaves(int status)
{
    failAllSaves(statusAnswer(status));
}

// Ends both kinds of failure, but rememberSaves_ stays on if storeWithoutConfirming turned it on,
// so later saves still join the history.
void SampleBackend::stopFailingSaves()
{
    std::lock_guard lock(mutex_);
    failingSaves_ = 0;
    storeFailedSaves_ = false;
}

void SampleBackend::storeWithoutConfirming(Unconfirmed how, int64_t lateMs)
{
    // Status500 uses this answer as it is, Dropped turns it into a lost connection, and Late
    // replaces it with a delayed success. lateMs matters for Late alone.
    ScriptedAnswer answer = noted(statusAnswer(500), "saveConsents: stored, then answered 500");
    if (how == Unconfirmed::Dropped) {
        answer.status = 0;
        answer.dropConnection = true;
        answer.note = "saveConsents: stored, then the connection dropped before any answer";
    }
    if (how == Unconfirmed::Late) {
        answer = noted(jsonAnswer(200, R"({"data":{"saveConsents":{"data":[]}}})"),
                       "saveConsents: stored, then answered after " + std::to_string(lateMs) + " ms");
        answer.delayMs = lateMs;
    }
    std::lock_guard lock(mutex_);
    rememberSaves_ = true;
    storeFailedSaves_ = true;
    failingSaves_ = -1;
    saveFailure_ = std::move(answer);
}

void SampleBackend::keepHistoryIn(std::filesystem::path file)
{
    // The file is read into a local map before the lock is taken and members change, so an
    // exception leaves the backend as it was.
    std::map<std::string, std::vector<services::api::UserConsentResponse>> histories;
    std::error_code missing;
    if (std::filesystem::exists(file, missing)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) throw std::runtime_error("cannot read " + file.string());
        try {
            const json::value document = json::parse(text.str());
            for (const auto& [controllerId, rows] : document.as_object()) {
                histories[std::string(controllerId)] =
                    services::api::ApiJson::read<std::vector<services::api::UserConsentResponse>>(
                        json::serialize(rows));
            }
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot read the history in " + file.string() + ": " + e.what());
        }
    }
    std::lock_guard lock(mutex_);
    rememberSaves_ = true;
    historyFile_ = std::move(file);
    for (auto& [controllerId, rows] : histories) {
        auto& held = savedHistories_[controllerId];
        // Rows from the file go in front of those already remembered, which keeps each list oldest
        // first.
        held.insert(held.begin(), rows.begin(), rows.end());
        // Moves the id counter past the kept rows: with three rows in the file and a counter at 0,
        // the next saved row becomes consent-4.
        consentIds_ += rows.size();
    }
}

std::vector<RecordedRequest> SampleBackend::saveRequests() const
{
    std::lock_guard lock(mutex_);
    return saves_;
}

std::vector<std::string> SampleBackend::saveBodies() const
{
    std::vector<std::string> bodies;
    // Works on the copy from saveRequests(), which takes the lock itself; locking here as well
    // would deadlock.
    for (const auto& request : saveRequests()) bodies.push_back(request.body);
    return bodies;
}

void SampleBackend::writeHistoryFile() const
{
    json::object document;
    for (const auto& [controllerId, rows] : savedHistories_) {
        document[controllerId] = json::parse(services::api::ApiJson::write(rows));
    }
    // The text goes to a side file that is then renamed over the real one, so a reader does not
    // meet a half-written file. The inner block closes the stream, and so flushes it, before the
    // rename.
    const std::filesystem::path partial = historyFile_->string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << json::serialize(document);
    }
    std::error_code ignored;
    std::filesystem::rename(partial, *historyFile_, ignored);
}

ScriptedAnswer SampleBackend::generate(const RecordedRequest& request)
{
    std::vector<services::settings::ServiceHashArrayObject> entries;
    try {
        const json::value body = json::parse(request.body);
        for (const auto& element : body.at("request").as_array()) {
            const auto& object = element.as_object();
            // The entry takes id, language, version, while the keys of templates_ run id, version,
            // language; all are strings, so a mix-up would compile.
            entries.push_back({std::string(object.at("id").as_string()), std::string(object.at("language").as_string()),
                               std::string(object.at("version").as_string())});
        }
    } catch (const std::exception&) {
        // Bad JSON, a missing field and a field of the wrong type all end here, before a name is
        // recorded.
        return noted(statusAnswer(400), "unreadable request list");
    }

    std::string list = "[";
    std::size_t known = 0;
    std::string fileName;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries) {
            const auto found = templates_.find({entry.id, entry.version, entry.language});
            // An unknown template is missing from the list but still counts in the hash below,
            // which covers the whole request. With two of three found, the note reads "2 of 3
            // templates known".
            if (found == templates_.end()) continue;
            if (known++ > 0) list += ',';
            list += found->second;
        }
        fileName = services::settings::createServicesJsonHash(entries);
        generated_.push_back(fileName);
    }
    list += ']';
    // The file is put in place before the answer that names it, so a client fetching it at once
    // finds it. mutex_ is already released here.
    server_.answer("GET", "/consent-templates/" + fileName + ".json", noted(jsonAnswer(200, list), "generated file"));
    return noted(jsonAnswer(200, json::serialize(json::object{{"fileName", fileName}})),
                 std::to_string(known) + " of " + counted(entries.size(), "template", "templates") + " known");
}

ScriptedAnswer SampleBackend::consentsHistory(const RecordedRequest& request)
{
    // A request without the parameter is treated as one for the empty id, and is recorded as such.
    const std::string controllerId = percentDecoded(queryValue(request.query, "controllerId").value_or(""));
    std::lock_guard lock(mutex_);
    historyRequests_.push_back(controllerId);
    if (const auto once = historyOnce_.find(controllerId); once != historyOnce_.end()) {
        // Moved out before the erase, which destroys the stored element.
        ScriptedAnswer answer = std::move(once->second);
        historyOnce_.erase(once);
        return answer;
    }
    if (const auto set = histories_.find(controllerId); set != histories_.end()) return jsonAnswer(200, set->second);
    std::vector<services::api::UserConsentResponse> newestFirst;
    if (const auto saved = savedHistories_.find(controllerId); saved != savedHistories_.end()) {
        // Rows are kept oldest first, so rows A, B, C are answered as C, B, A.
        newestFirst.assign(saved->second.rbegin(), saved->second.rend());
    }
    return noted(jsonAnswer(200, newestFirst.empty() ? "[]" : services::api::ApiJson::write(newestFirst)),
                 counted(newestFirst.size(), "row", "rows"));
}

ScriptedAnswer SampleBackend::graphql(const RecordedRequest& request)
{
    std::string operation;
    try {
        const json::value body = json::parse(request.body);
        // A missing or non-string operationName leaves the operation empty and ends in the 400 at
        // the bottom; a body that is no JSON object throws and gets the 400 below.
        if (const auto* name = stringAt(body.as_object(), "operationName")) operation = std::string(*name);
    } catch (const std::exception&) {
        return noted(statusAnswer(400), "unreadable GraphQL request");
    }
    if (operation == "clientLocation") {
        // Locked within this branch only, because save() takes the same mutex.
        std::lock_guard lock(mutex_);
        if (locationAnswer_) return *locationAnswer_;
        const json::object location{{"countryCode", countryCode_}, {"countryName", countryName_}};
        const json::object data{{"clientLocation", location}};
        return noted(jsonAnswer(200, json::serialize(json::object{{"data", data}})), "clientLocation: " + countryCode_);
    }
    if (operation == "saveConsents") return save(request);
    return noted(statusAnswer(400), operation.empty() ? "no operation" : "unknown operation " + operation);
}

ScriptedAnswer SampleBackend::save(const RecordedRequest& request)
{
    std::lock_guard lock(mutex_);
    // Recorded before anything can go wrong, so refused and unreadable saves show up in
    // saveRequests() too.
    saves_.push_back(request);
    if (failingSaves_ != 0 && !storeFailedSaves_) {
        // A count of 2 refuses two saves and lets the third through; a negative value is not
        // counted down and refuses until it is reset.
        if (failingSaves_ > 0) --failingSaves_;
        return saveFailure_.note.empty() ? noted(saveFailure_, "saveConsents: failed as the test asked") : saveFailure_;
    }
    std::vector<const json::object*> rows;
    // Declared outside the try block because rows holds pointers into it. Collecting the rows
    // first also means that an unreadable one gets the request refused before an id is used up.
    json::value body;
    try {
        body = json::parse(request.body);
        for (const auto& row : body.at("variables").at("consents").as_array()) rows.push_back(&row.as_object());
    } catch (const std::exception&) {
        return noted(statusAnswer(400), "saveConsents: unreadable");
    }
    std::string time;
    if (rememberSaves_) {
        // Taken once per request, so the rows of one save share a stamp. With stampAlike_ on, the
        // first remembered save still gets a fresh one, as there is none to repeat.
        time = stampAlike_ && !lastStamp_.empty() ? lastStamp_ : historyTime(lastSaveMs_, passedMs_.load());
        lastStamp_ = time;
    }
    json::array ids;
    std::string action;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const json::object& row = *rows[i];
        const std::string consentId = "consent-" + std::to_string(++consentIds_);
        ids.push_back(json::object{{"consentId", consentId}});
        action = textAt(row, "action");
        if (rememberSaves_) {
            savedHistories_[textAt(row, "controllerId")].push_back(services::api::UserConsentResponse{
                consentId, textAt(row, "consentStatus") == "1", textAt(row, "consentTemplateId"), time, action,
                textAt(row, "updatedBy"), textAt(row, "settingsVersion")});
        }
    }
    if (rememberSaves_ && historyFile_) writeHistoryFile();
    // Reached with failures on only when storeFailedSaves_ is set: the rows are already stored,
    // and the client is still given the failure.
    if (failingSaves_ != 0) {
        if (failingSaves_ > 0) --failingSaves_;
        return saveFailure_;
    }
    // Empties the answer only; the remembered rows keep their ids.
    if (withoutIds_) ids.clear();
    const json::object saved{{"saveConsents", json::object{{"data", ids}}}};
    return noted(jsonAnswer(200, json::serialize(json::object{{"data", saved}})),
                 "saveConsents: " + counted(rows.size(), "row", "rows") + (action.empty() ? "" : ", " + action));
}

}  // namespace vardenix::testing
