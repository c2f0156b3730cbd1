/*
 * Answers the SDK's backend requests from a folder of sample files and from what earlier requests
 * left in memory. The constructor loads the consent templates, registers the routes, binds the
 * port and starts the listening thread. Each route computes an Answer, which the shared reply
 * lambda sends and records as an Exchange. Lists built by generate() come back through
 * serveFile(), and rows kept by save() come back through consentsHistory(). Handlers run on the
 * server's threads, so the maps, counters and exchange list they share are used under mutex_,
 * while the folder, country and port are fixed before the first request.
 */
#include "demo/EmbeddedBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <boost/json.hpp>
#include <httplib.h>

#include "services/api/ApiJson.h"
#include "services/api/GraphQLQueryMutation.h"
#include "services/api/ServicesRequest.h"
#include "services/settings/ServicesRequest.h"

namespace vardenix::demo {

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

constexpr const char* JSON_TYPE = "application/json";

// Binary mode hands the bytes on unchanged on every platform. A file that cannot be opened throws:
// the constructor lets that end construction, while serveFile() turns it into a 403.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string count(std::size_t number, std::string_view one, std::string_view many)
{
    return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

// Gives {"errors":[{"message":"..."}]}. The message goes through the serializer, so quotes in it
// are escaped.
std::string errorBody(std::string_view message)
{
    return json::serialize(json::object{{"errors", json::array{json::object{{"message", message}}}}});
}

// Null means either that the key is missing or that its value is not a string, so callers need one
// test. The pointer refers into `object` and must not outlive it.
const json::string* stringAt(const json::object& object, std::string_view key)
{
    const auto* value = object.if_contains(key);
    return value ? value->if_string() : nullptr;
}

// A code outside the table is its own name: "AT" gives "Austria", "XX" gives "XX". The lookup is
// case-sensitive.
std::string countryNameOf(const std::string& code)
{
    static const std::map<std::string, std::string, std::less<>> names{
        {"AT", "Austria"},       {"BE", "Belgium"},        {"CA", "Canada"},      {"CH", "Switzerland"},
        {"DE", "Germany"},       {"DK", "Denmark"},        {"ES", "Spain"},       {"FR", "France"},
        {"GB", "United Kingdom"}, {"IT", "Italy"},         {"JP", "Japan"},       {"NL", "Netherlands"},
        {"NO", "Norway"},        {"PL", "Poland"},         {"SE", "Sweden"},      {"US", "United States"},
    };
    const auto found = names.find(code);
    return found == names.end() ? code : found->second;
}

// The file `path` (as the request named it, already percent-decoded) names
// inside `root`, or nullopt when it names none: empty, "." or ".." segments,
// NUL bytes and links that lead outside the folder are refused.
std::optional<fs::path> fileInside(const fs::path& root, std::string_view path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path relative;
    std::string_view rest = path.substr(1);
    // Takes one segment per turn: "/settings/a/b.json" gives "settings", "a", "b.json". A doubled
    // or trailing slash yields an empty segment and is refused. A backslash is refused because
    // Windows treats it as a separator, which would hide further segments inside this one.
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos) {
            return std::nullopt;
        }
        relative /= std::string(segment);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::error_code error;
    // Both sides are made canonical so that links are resolved before the comparison. canonical()
    // also fails for a path that does not exist, which is how a missing file ends up as nullopt.
    const fs::path canonicalRoot = fs::canonical(root, error);
    if (error) return std::nullopt;
    const fs::path candidate = fs::canonical(canonicalRoot / relative, error);
    if (error || !fs::is_regular_file(candidate, error) || error) return std::nullopt;
    // Compares whole path components, not text: "/data2/x" starts with the characters of "/data"
    // but differs in its first name. The file is inside when the root's components are used up
    // without a difference.
    const auto [rootEnd, candidateIt] =
        std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), candidate.begin(), candidate.end());
    if (rootEnd != canonicalRoot.end()) return std::nullopt;
    return candidate;
}

// Seconds since the Unix epoch with the milliseconds as the fraction, as the
// history's texts carry them; strictly later than `last` so that two saves
// never share a time.
std::string historyTime(int64_t& lastMs)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // With a last time of 5000, a clock reading of 5000 or 4000 both give 5001, so a clock set
    // back cannot break the order. `lastMs` is read and written here, so the caller has to hold
    // the lock that guards it.
    lastMs = std::max<int64_t>(now, lastMs + 1);
    char text[32];
    // The fraction is padded to three digits: 5007 ms becomes "5.007", where an unpadded "5.7"
    // would mean 5700 ms.
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(lastMs / 1000),
                  static_cast<long long>(lastMs % 1000));
    return text;
}

}  // namespace

// countryNameOf() reads the member countryCode_, since the parameter has been moved from by then.
// That depends on countryCode_ being declared before countryName_ in the class. No lock is taken
// while the templates load, because the server thread does not exist yet.
EmbeddedBackend::EmbeddedBackend(fs::path dataRoot, std::string countryCode)
    : dataRoot_(std::move(dataRoot)),
      countryCode_(std::move(countryCode)),
      countryName_(countryNameOf(countryCode_)),
      server_(std::make_unique<httplib::Server>())
{
    if (!fs::is_directory(dataRoot_ / "settings")) {
        throw std::runtime_error("no sample backend data in " + dataRoot_.string());
    }
    const auto templateFolder = dataRoot_ / "consent-templates";
    // The template folder is optional, unlike settings: without it every aggregator request finds
    // zero known templates.
    if (fs::is_directory(templateFolder)) {
        for (const auto& entry : fs::directory_iterator(templateFolder)) {
            if (entry.path().extension() != ".json") continue;
            // A file that cannot be read or parsed ends construction. Valid JSON of another shape
            // is passed over instead: a file that is no array, or an element lacking one of the
            // three string keys.
            json::value file;
            try {
                file = json::parse(readFile(entry.path()));
            } catch (const std::exception& e) {
                throw std::runtime_error("cannot read the consent templates in " + entry.path().string() + ": " +
                                         e.what());
            }
            if (!file.is_array()) continue;
            for (const auto& element : file.get_array()) {
                if (!element.is_object()) continue;
                const auto& object = element.get_object();
                const auto* id = stringAt(object, "templateId");
                const auto* version = stringAt(object, "version");
                const auto* language = stringAt(object, "language");
                if (!id || !version || !language) continue;
                // Stored as serialized text so that generate() can join lists without parsing
                // again. A repeated key replaces the earlier text, and directory_iterator promises
                // no order between files.
                templates_[{std::string(*id), std::string(*version), std::string(*language)}] =
                    json::serialize(element);
            }
        }
    }

    // The handlers capture this lambda by value because the local is gone once the constructor
    // returns. It calls record(), which locks mutex_, so the Answer must have been computed and
    // its lock released before.
    auto reply = [this](const httplib::Request& request, httplib::Response& response, const Answer& answer) {
        response.status = answer.status;
        response.set_content(answer.body, JSON_TYPE);
        std::string target = request.target.empty() ? request.path : request.target;
        record(Exchange{request.method, std::move(target), answer.status, answer.note});
    };

    // The server tries handlers in the order they were registered, so this route has to come
    // before the ".*" one, which would otherwise take the path as a file name. A missing
    // controllerId parameter arrives as an empty id.
    server_->Get("/consentsHistory", [this, reply](const httplib::Request& request, httplib::Response& response) {
        reply(request, response, consentsHistory(request.get_param_value("controllerId")));
    });
    server_->Get(".*", [this, reply](const httplib::Request& request, httplib::Response& response) {
        reply(request, response, serveFile(request.path));
    });
    server_->Post("/aggregator", [this, reply](const httplib::Request& request, httplib::Response& response) {
        reply(request, response, generate(request.body));
    });
    server_->Post("/graphql", [this, reply](const httplib::Request& request, httplib::Response& response) {
        reply(request, response, graphql(request.body));
    });
    // Takes whatever the two POST routes above did not match, so unknown endpoints are recorded in
    // the traffic too.
    server_->Post(".*", [reply](const httplib::Request& request, httplib::Response& response) {
        reply(request, response, Answer{404, errorBody("no such endpoint"), ""});
    });

    // Binding happens here rather than on the thread, so that a failure can be thrown to the
    // caller and baseUrl() has its port as soon as construction ends.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port for the sample backend");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a server that already runs: wait for it, so that the
    // destructor can always end the thread.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() makes listen_after_bind() return, and the join then waits for that. Both must happen
// before the members go, because the handlers use the mutex and maps through `this`, and
// destroying a joinable std::thread terminates the program.
EmbeddedBackend::~EmbeddedBackend()
{
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string EmbeddedBackend::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

platform::BackendAddresses EmbeddedBackend::addresses() const
{
    return platform::BackendAddresses{baseUrl(), baseUrl() + "/aggregator", baseUrl() + "/graphql", baseUrl()};
}

// Reading and emptying the list under one lock means that an exchange recorded meanwhile is
// neither lost nor handed out twice.
std::vector<EmbeddedBackend::Exchange> EmbeddedBackend::takeExchanges()
{
    std::lock_guard lock(mutex_);
    return std::exchange(exchanges_, {});
}

std::size_t EmbeddedBackend::saveCount() const
{
    std::lock_guard lock(mutex_);
    return saves_;
}

// Locks mutex_, which is not recursive: calling this with the lock held would deadlock.
void EmbeddedBackend::record(Exchange exchange)
{
    std::lock_guard lock(mutex_);
    exchanges_.push_back(std::move(exchange));
}

// A generated list takes precedence over a file of the same name in the folder. For
// "/consent-templates/abc.json" the name is 27 - 19 - 5 = 3 characters, "abc". Prefix and suffix
// cannot overlap, since one ends in '/' and the other starts with '.', so the subtraction never
// wraps. The lock ends with the block, before the disk is read.
EmbeddedBackend::Answer EmbeddedBackend::serveFile(const std::string& path) const
{
    constexpr std::string_view templatePrefix = "/consent-templates/";
    constexpr std::string_view suffix = ".json";
    if (path.starts_with(templatePrefix) && path.ends_with(suffix)) {
        const std::string name =
            path.substr(templatePrefix.size(), path.size() - templatePrefix.size() - suffix.size());
        std::lock_guard lock(mutex_);
        if (const auto found = generated_.find(name); found != generated_.end()) {
            return Answer{200, found->second, "generated file"};
        }
    }
    const auto file = fileInside(dataRoot_, path);
    if (!file) return Answer{403, errorBody("Forbidden"), "no such file"};
    try {
        return Answer{200, readFile(*file), ""};
    } catch (const std::exception&) {
        return Answer{403, errorBody("Forbidden"), "unreadable file"};
    }
}

EmbeddedBackend::Answer EmbeddedBackend::generate(const std::string& body)
{
    services::api::ServicesRequest request;
    try {
        request = services::api::ApiJson::read<services::api::ServicesRequest>(body);
    } catch (const std::exception&) {
        return Answer{400, errorBody("unreadable request list"), ""};
    }

    std::string list = "[";
    std::size_t found = 0;
    // The hash is taken over the complete request, including entries that turn out to be unknown.
    // Repeating a request therefore replaces the list under the same name.
    const std::string fileName = services::settings::createServicesJsonHash(request.request);
    std::lock_guard lock(mutex_);
    for (const auto& entry : request.request) {
        const auto known = templates_.find({entry.id, entry.version, entry.language});
        if (known == templates_.end()) continue;
        // The comma goes before each entry but the first. If two of three templates are known, the
        // list is "[a,b]" and the note "2 of 3 templates known"; if none is, "[]" is stored and
        // the answer is still 200.
        if (found++ > 0) list += ',';
        list += known->second;
    }
    list += ']';
    generated_[fileName] = std::move(list);
    return Answer{200, json::serialize(json::object{{"fileName", fileName}}),
                  std::to_string(found) + " of " + count(request.request.size(), "template", "templates") + " known"};
}

// Rows are stored oldest first and copied in reverse under the lock; writing the JSON happens
// after it is released. find() is used because operator[] would add an empty history for an
// unknown id.
EmbeddedBackend::Answer EmbeddedBackend::consentsHistory(const std::string& controllerId)
{
    std::vector<services::api::UserConsentResponse> newestFirst;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = histories_.find(controllerId); found != histories_.end()) {
            newestFirst.assign(found->second.rbegin(), found->second.rend());
        }
    }
    return Answer{200, services::api::ApiJson::write(newestFirst), count(newestFirst.size(), "row", "rows")};
}

// Parses the body just far enough to learn the operation; save() then reads the same text again
// into its typed form. Valid JSON without a string operationName leaves `operation` empty and ends
// in the 400 at the bottom.
EmbeddedBackend::Answer EmbeddedBackend::graphql(const std::string& body)
{
    std::string operation;
    try {
        const json::value document = json::parse(body);
        if (const auto* object = document.if_object()) {
            if (const auto* name = stringAt(*object, "operationName")) operation = std::string(*name);
        }
    } catch (const std::exception&) {
        return Answer{400, errorBody("unreadable GraphQL request"), ""};
    }
    if (operation == "clientLocation") {
        const json::object location{{"countryCode", countryCode_}, {"countryName", countryName_}};
        return Answer{200, json::serialize(json::object{{"data", json::object{{"clientLocation", location}}}}),
                      "clientLocation: " + countryCode_};
    }
    if (operation == "saveConsents") return save(body);
    return Answer{400, errorBody("unknown operation"), operation.empty() ? "" : "unknown operation " + operation};
}

EmbeddedBackend::Answer EmbeddedBackend::save(const std::string& body)
{
    services::api::GraphQLQueryMutation mutation;
    try {
        mutation = services::api::ApiJson::read<services::api::GraphQLQueryMutation>(body);
    } catch (const std::exception&) {
        return Answer{400, errorBody("unreadable consents"), "saveConsents: unreadable"};
    }
    // A mutation without variables counts as a save of zero rows and is answered with an empty id
    // list.
    const std::vector<services::api::GraphQLConsent> rows =
        mutation.variables ? mutation.variables->consents : std::vector<services::api::GraphQLConsent>{};

    std::lock_guard lock(mutex_);
    ++saves_;
    // Taken once, so all rows of one save carry the same time.
    const std::string time = historyTime(lastSaveMs_);
    json::array ids;
    std::string action;
    for (const auto& row : rows) {
        // rows_ runs on across saves and controller ids: a first save of two rows gets
        // demo-consent-1 and demo-consent-2, the next one starts at demo-consent-3.
        const std::string consentId = "demo-consent-" + std::to_string(++rows_);
        histories_[row.controllerId].push_back(services::api::UserConsentResponse{
            consentId, row.consentStatus == "1", row.consentTemplateId, time, row.action, row.updatedBy,
            row.settingsVersion});
        ids.push_back(json::object{{"consentId", consentId}});
        // The note shows a single action, that of the last row.
        action = row.action;
    }
    const json::object saved{{"saveConsents", json::object{{"data", std::move(ids)}}}};
    return Answer{200, json::serialize(json::object{{"data", saved}}),
                  "saveConsents: " + count(rows.size(), "row", "rows") + (action.empty() ? "" : ", " + action)};
}

}  // namespace vardenix::demo
