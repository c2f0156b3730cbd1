#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/foundation/Context.h"
#include "services/api/UserConsentResponse.h"

namespace httplib {
class Server;
}

namespace vardenix::demo {

// A small stand-in for the SDK's backend, served over HTTP on 127.0.0.1 at
// an ephemeral port from construction to destruction, on threads of its own.
// One base address serves everything: cdn and consents = baseUrl(),
// aggregator = baseUrl() + "/aggregator", graphql = baseUrl() + "/graphql".
//
// - GET /settings/... and /consent-templates/<name>.json: the files of the
//   data folder. A path that names no regular file inside the folder (a
//   missing file, a folder, "..", a link leading out) answers 403, as the
//   real backend answers a file that does not exist.
// - POST /aggregator with {"request":[{"id","language","version"},...]}:
//   builds the list of the requested consent templates from the templates
//   the data folder holds (unknown ones are left out), serves it from then on
//   at /consent-templates/<name>.json, where <name> is the hash of the
//   request list, and answers {"fileName": name}. A body it cannot read
//   answers 400.
// - GET /consentsHistory?controllerId=<id>: the consent rows saved for that
//   id since this backend started, newest first; [] for an id it never saw.
// - POST /graphql: "clientLocation" answers the country given at
//   construction; "saveConsents" keeps every row under its controller id,
//   stamped with the time the save arrived, and answers one consent id per
//   row. Anything else answers 400.
//
// Nothing is kept on disk: a new backend starts with empty histories.
// Every method is thread-safe.
class EmbeddedBackend {
public:
    // One request as answered, for the demo's traffic listing.
    struct Exchange {
        std::string method;
        std::string target;  // path and query as sent
        int status = 0;
        std::string note;    // what the backend made of it, "" when nothing special
    };

    // Throws std::runtime_error when the data folder has no settings folder,
    // a consent-template file in it cannot be read, or no loopback port can
    // be bound.
    EmbeddedBackend(std::filesystem::path dataRoot, std::string countryCode);
    ~EmbeddedBackend();
    EmbeddedBackend(const EmbeddedBackend&) = delete;
    EmbeddedBackend& operator=(const EmbeddedBackend&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    platform::BackendAddresses addresses() const;

    // The exchanges since the last call, oldest first.
    std::vector<Exchange> takeExchanges();
    // Number of saveConsents requests received so far.
    std::size_t saveCount() const;

private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string note;
    };

    Answer serveFile(const std::string& path) const;
    Answer generate(const std::string& body);
    Answer consentsHistory(const std::string& controllerId);
    Answer graphql(const std::string& body);
    Answer save(const std::string& body);
    void record(Exchange exchange);

    std::filesystem::path dataRoot_;
    std::string countryCode_;
    std::string countryName_;
    int port_ = 0;

    mutable std::mutex mutex_;
    // (templateId, version, language) -> the template's JSON object text.
    std::map<std::tuple<std::string, std::string, std::string>, std::string> templates_;
    // File name -> the consent-template list generated under that name.
    std::map<std::string, std::string> generated_;
    // Controller id -> rows in arrival order.
    std::map<std::string, std::vector<services::api::UserConsentResponse>> histories_;
    std::size_t saves_ = 0;
    // Time of the latest save in ms, so that every save gets a later one.
    int64_t lastSaveMs_ = 0;
    std::size_t rows_ = 0;
    std::vector<Exchange> exchanges_;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

}  // namespace vardenix::demo
