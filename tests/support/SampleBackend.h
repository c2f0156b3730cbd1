#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/Context.h"
#include "services/api/UserConsentResponse.h"
#include "tests/support/FakeBackend.h"

namespace vardenix::platform {
class MainQueue;
}

namespace vardenix::testing {

class TempDir;

// The backend's endpoints on a loopback FakeBackend: the one sample backend
// of the tests, the benchmarks and the demo. Base addresses: cdn and
// consents = baseUrl(), aggregator = baseUrl() + "/aggregator", graphql =
// baseUrl() + "/graphql".
//
// - GET /settings/... and /consent-templates/<name>.json: files of the data
//   folder (the sample data by default); a missing file answers 403, as the
//   real backend does.
// - POST /aggregator with {"request":[{"id","language","version"},...]}:
//   builds the list of the requested templates (those of the data folder's
//   template files that match id, version and language; unknown ones are
//   left out), holds it in memory under the hash name the client computes
//   for that request list, serves it at /consent-templates/<name>.json from
//   then on and answers {"fileName": name}. A body it cannot read answers 400.
// - GET /consentsHistory?controllerId=<id>: the entries set for that id
//   (percent-decoded), unless an answer was set for its next request only;
//   else, once rememberSaves is on, the rows saved for it since then, newest
//   first; else [].
// - POST /graphql: "clientLocation" answers the country set (default "DE",
//   "Germany"); "saveConsents" records the request and answers one consent
//   id per row (ids are never used twice, also by a backend that took over
//   a kept history), unless saves were asked to fail; another operation
//   answers 400.
//
// Every answer carries a note for a traffic listing (FakeBackend::Exchange).
// Every method is thread-safe; handlers run on the server's threads.
class SampleBackend {
public:
    // The sample data, laid out as the CDN serves it.
    static std::filesystem::path defaultFixtureRoot();
    // The bytes of a file of the sample data, e.g. "tcf2/en.json". Throws
    // std::runtime_error when it cannot be read.
    static std::string fixtureText(const std::filesystem::path& relative);

    // Throws std::runtime_error when a consent-template file of the folder
    // cannot be read.
    explicit SampleBackend(std::filesystem::path fixtureRoot = defaultFixtureRoot());
    SampleBackend(const SampleBackend&) = delete;
    SampleBackend& operator=(const SampleBackend&) = delete;

    // The underlying server: its requests, or routes that replace these.
    FakeBackend& server() { return server_; }
    const FakeBackend& server() const { return server_; }
    std::string baseUrl() const { return server_.baseUrl(); }
    platform::BackendAddresses addresses() const;

    // A context that talks to this backend through a CurlTransport with a
    // short idle limit, keeps its key-value store in `store`, and runs on
    // `queue` (default: the process-wide main queue).
    std::shared_ptr<platform::Context> makeContext(const TempDir& store, platform::MainQueue* queue = nullptr) const;

    // ---- Consent templates ----

    // Makes /consent-templates/<fileName>.json answer 403 until a generation
    // produces that name.
    void removeConsentTemplateFile(const std::string& fileName);
    // File names produced by generations, in order (repeats kept).
    std::vector<std::string> generatedFileNames() const;

    // ---- Consents history ----

    void setConsentsHistory(const std::string& controllerId,
                            const std::vector<services::api::UserConsentResponse>& entries);
    // The answer body as is, for answers the records cannot express.
    void setConsentsHistoryBody(const std::string& controllerId, std::string body);
    // The next request for the history of `controllerId` answers `answer`
    // (as a failing or lying backend would); later ones are served as before.
    void answerHistoryOnce(const std::string& controllerId, ScriptedAnswer answer);
    // The decoded controller ids asked for, in order.
    std::vector<std::string> requestedControllerIds() const;
    // From now on every saved row joins the history of its controller id,
    // stamped with the (wall-clock) second and millisecond it arrived; no two
    // saves get the same stamp (unless stampSavesAlike says so).
    void rememberSaves();
    // From now on every remembered save is stamped with the time text of the
    // save before it, as a backend that dates saves by the second does for
    // saves within one second; false: each gets its own stamp again.
    void stampSavesAlike(bool alike = true)
    {
        std::lock_guard lock(mutex_);
        stampAlike_ = alike;
    }
    // Moves the clock that stamps saved rows `ms` ahead of the real one (in
    // addition to what it was moved before): time passing for a test whose
    // devices run on manual clocks.
    void passTime(int64_t ms) { passedMs_ += ms; }
    // Keeps the remembered rows in `file` (a JSON object of controller id to
    // rows, oldest first), so that a backend started later on the same file
    // answers them: reads it now when it exists, and writes it after every
    // remembered save. Turns rememberSaves on. Throws std::runtime_error when
    // the file exists and cannot be read.
    void keepHistoryIn(std::filesystem::path file);

    // ---- GraphQL ----

    void setCountry(std::string countryCode, std::string countryName);
    // Answers every clientLocation query with `answer` instead; nullopt
    // goes back to the country.
    void setLocationAnswer(std::optional<ScriptedAnswer> answer);

    // The next `count` saves answer with `answer` (recorded all the same) and
    // store nothing. An answer without a note is noted as failed on demand.
    void failNextSaves(int count, ScriptedAnswer answer);
    void failNextSaves(int count, int status = 503);
    // Every save answers with `answer` and stores nothing, until
    // stopFailingSaves.
    void failAllSaves(ScriptedAnswer answer);
    void failAllSaves(int status = 503);
    void stopFailingSaves();
    // From now on a save that succeeds answers `data: []`, naming no consent
    // ids (which a backend may do); false: one id per row again.
    void answerSavesWithoutIds(bool without = true)
    {
        std::lock_guard lock(mutex_);
        withoutIds_ = without;
    }
    // What a real backend does when it has stored a save and the client
    // never learns it: it answers 500, the connection drops before any
    // answer, or the answer comes after the client's limit (`lateMs`).
    enum class Unconfirmed { Status500, Dropped, Late };
    // From now on every save is stored as rememberSaves stores it (turned
    // on) and then answered as `how` says, until stopFailingSaves.
    void storeWithoutConfirming(Unconfirmed how, int64_t lateMs = 0);
    // Every saveConsents request received, failed ones included.
    std::vector<RecordedRequest> saveRequests() const;
    std::vector<std::string> saveBodies() const;

private:
    ScriptedAnswer generate(const RecordedRequest& request);
    ScriptedAnswer consentsHistory(const RecordedRequest& request);
    ScriptedAnswer graphql(const RecordedRequest& request);
    ScriptedAnswer save(const RecordedRequest& request);
    // Writes the remembered rows to historyFile_; the caller holds mutex_.
    void writeHistoryFile() const;

    mutable std::mutex mutex_;
    // (templateId, version, language) -> the template's JSON object text.
    std::map<std::tuple<std::string, std::string, std::string>, std::string> templates_;
    std::vector<std::string> generated_;
    std::map<std::string, std::string> histories_;
    std::vector<std::string> historyRequests_;
    std::map<std::string, ScriptedAnswer> historyOnce_;
    bool rememberSaves_ = false;
    // Whether a save that is made to fail is remembered first.
    bool storeFailedSaves_ = false;
    std::optional<std::filesystem::path> historyFile_;
    // Controller id -> remembered rows, oldest first.
    std::map<std::string, std::vector<services::api::UserConsentResponse>> savedHistories_;
    int64_t lastSaveMs_ = 0;
    bool stampAlike_ = false;
    // The time text of the last remembered save.
    std::string lastStamp_;
    bool withoutIds_ = false;
    std::atomic<int64_t> passedMs_{0};
    // Consent ids given so far, the kept history's rows included.
    std::uint64_t consentIds_ = 0;
    std::string countryCode_ = "DE";
    std::string countryName_ = "Germany";
    std::optional<ScriptedAnswer> locationAnswer_;
    // Saves still to fail; negative: all.
    int failingSaves_ = 0;
    ScriptedAnswer saveFailure_;
    std::vector<RecordedRequest> saves_;
    // Last, so that it stops serving before the state its handlers use goes.
    FakeBackend server_;
};

}  // namespace vardenix::testing
