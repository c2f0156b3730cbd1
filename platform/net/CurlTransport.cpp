#include "platform/net/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/net/CurlPolicy.h"

// How it works: send() validates the request on the caller's thread and hands
// it to the I/O thread, which owns the multi handle and every easy handle.
// Redirects are not left to libcurl: each hop is a transfer of its own, so the
// URL rules are checked on every hop before a byte goes to its host. The idle
// limit is enforced by the I/O loop itself (libcurl's low-speed limit has only
// whole-second resolution): every callback that sees bytes move stamps the
// transfer, and the loop ends a transfer whose stamp is too old.

namespace vardenix::platform::net {

namespace {

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t saturatingAdd(int64_t a, int64_t b)
{
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    return a + b;
}

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

TransportResult failureResult(TransportFailureKind kind, std::string description)
{
    TransportResult result;
    result.failure = TransportFailure{kind, std::move(description)};
    return result;
}

}  // namespace

struct CurlTransport::Impl {
    struct Transfer {
        TransportRequest request;
        Done done;
        std::string url;  // of the current hop
        int redirects = 0;
        std::optional<int64_t> deadlineMs;
        curl_slist* headerList = nullptr;
        CURL* easy = nullptr;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        TransportResponse response;
        std::size_t maxBodyBytes = 0;
        bool tooLarge = false;
        int64_t lastActivityMs = 0;
        curl_off_t seenDown = 0;
        curl_off_t seenUp = 0;

        Transfer() = default;
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;
        ~Transfer()
        {
            if (easy) curl_easy_cleanup(easy);
            if (headerList) curl_slist_free_all(headerList);
        }
    };
    using TransferPtr = std::unique_ptr<Transfer>;

    Impl(MainQueue& q, CurlTransportOptions o) : queue(q.link()), options(o)
    {
        initialiseCurlOnce();
        multi = curl_multi_init();
        if (!multi) throw std::runtime_error("CurlTransport: curl_multi_init failed");
    }

    ~Impl() { curl_multi_cleanup(multi); }

    // The I/O thread keeps the state it runs on, so that the transport may
    // end on that very thread (see stop).
    static void start(const std::shared_ptr<Impl>& self)
    {
        self->thread = std::thread([self] { self->run(); });
    }

    // Ends the I/O thread; transfers still in flight fail as shut down. Off
    // the I/O thread it waits for the thread's end. On it (the last owner of
    // the transport went with a completion that the I/O thread let go: one
    // whose queue is gone) a thread cannot wait for itself: it is let go, and
    // ends at its next turn, with the last reference to this state.
    void stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }

    void submit(TransportRequest request, Done done)
    {
        std::string why;
        std::optional<std::string> url;
        if (request.method != "GET" && request.method != "POST") {
            why = "The method \"" + request.method + "\" is refused";
        } else if (url = curlPolicy::acceptedUrl(request.url, why); url) {
            for (const auto& [name, value] : request.headers) {
                if (name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value) ||
                    name.find(':') != std::string::npos) {
                    why = "A request header field has an empty name, a colon in its name or a line break";
                    url.reset();
                    break;
                }
            }
        }
        if (!url) {
            deliver(std::move(done), failureResult(TransportFailureKind::Refused, why));
            return;
        }

        auto transfer = std::make_unique<Transfer>();
        transfer->url = *url;
        transfer->maxBodyBytes = std::min(options.maxBodyBytes, request.maxBodyBytes.value_or(options.maxBodyBytes));
        if (request.timeoutMs) {
            transfer->deadlineMs = saturatingAdd(steadyMs(), std::max<int64_t>(*request.timeoutMs, 0));
        }
        transfer->headerList = buildHeaderList(request);
        transfer->request = std::move(request);
        transfer->done = std::move(done);
        {
            std::lock_guard lock(mutex);
            incoming.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

    static curl_slist* buildHeaderList(const TransportRequest& request)
    {
        curl_slist* list = nullptr;
        bool hasExpect = false;
        for (const auto& [name, value] : request.headers) {
            if (equalsIgnoringCase(name, "Expect")) hasExpect = true;
            // "Name:" would tell libcurl to drop the field; "Name;" sends it empty.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        // A POST goes out whole; waiting for "100 Continue" only adds a round trip.
        if (request.method == "POST" && !hasExpect) list = curl_slist_append(list, "Expect:");
        return list;
    }

    // Once the queue is gone the answer has nowhere to go: the completion
    // then ends here, on the calling thread.
    void deliver(Done done, TransportResult result)
    {
        queue.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }

    void finish(TransferPtr transfer, TransportResult result) { deliver(std::move(transfer->done), std::move(result)); }

    void fail(TransferPtr transfer, TransportFailureKind kind, std::string description)
    {
        finish(std::move(transfer), failureResult(kind, std::move(description)));
    }

    // ---- I/O thread only below ----

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const size_t length = size * count;
        transfer.lastActivityMs = steadyMs();
        if (length > transfer.maxBodyBytes - std::min(transfer.maxBodyBytes, transfer.response.body.size())) {
            transfer.tooLarge = true;
            return 0;  // anything but `length` makes libcurl abort the transfer
        }
        transfer.response.body.append(data, length);
        return length;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const size_t length = size * count;
        transfer.lastActivityMs = steadyMs();
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        auto& response = transfer.response;
        if (line.substr(0, 5) == "HTTP/") {
            // A new answer begins (after a 1xx or a proxy's CONNECT answer):
            // only the last one's fields count.
            response.headers.clear();
            response.reasonPhrase.clear();
            const auto codeStart = line.find(' ');
            if (codeStart != std::string_view::npos) {
                const auto reasonStart = line.find(' ', codeStart + 1);
                if (reasonStart != std::string_view::npos) {
                    response.reasonPhrase = std::string(trimmed(line.substr(reasonStart + 1)));
                }
            }
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!response.headers.empty()) {
                auto& value = response.headers.back().second;
                value += ' ';
                value += trimmed(line);
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            response.headers.emplace_back(std::string(line.substr(0, colon)),
                                          std::string(trimmed(line.substr(colon + 1))));
        }
        return length;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        if (downloaded != transfer.seenDown || uploaded != transfer.seenUp) {
            transfer.seenDown = downloaded;
            transfer.seenUp = uploaded;
            transfer.lastActivityMs = steadyMs();
        }
        return 0;
    }

    void startHop(TransferPtr transfer)
    {
        const int64_t now = steadyMs();
        if (transfer->deadlineMs && *transfer->deadlineMs <= now) {
            fail(std::move(transfer), TransportFailureKind::Timeout, "The request timed out");
            return;
        }
        CURL* easy = curl_easy_init();
        if (!easy) {
            fail(std::move(transfer), TransportFailureKind::Other, "curl_easy_init failed");
            return;
        }
        Transfer& t = *transfer;
        t.easy = easy;
        t.response = TransportResponse{};
        t.tooLarge = false;
        t.seenDown = t.seenUp = 0;
        t.lastActivityMs = now;
        t.errorBuffer[0] = '\0';

        curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Hops are followed here, never by libcurl; should that ever change,
        // libcurl may only go on to https.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Loopback traffic never goes through a proxy from the environment;
        // other hosts keep the environment's proxy and no_proxy settings.
        if (curlPolicy::isLoopbackUrl(t.url)) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        const auto sizeCap = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min(t.maxBodyBytes, sizeCap)));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        if (t.request.method == "POST") {
            // Not safe to repeat: a connection of its own, which libcurl never
            // replays a request on, and which nothing reuses afterwards.
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        if (t.deadlineMs) {
            const int64_t remaining = std::min<int64_t>(*t.deadlineMs - now, LONG_MAX);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
        }
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            fail(std::move(transfer), TransportFailureKind::Other, "curl_multi_add_handle failed");
            return;
        }
        active.emplace(easy, std::move(transfer));
    }

    TransferPtr detach(CURL* easy)
    {
        auto it = active.find(easy);
        if (it == active.end()) return nullptr;
        TransferPtr transfer = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(multi, easy);
        return transfer;
    }

    void hopDone(CURL* easy, CURLcode code)
    {
        TransferPtr transfer = detach(easy);
        if (!transfer) return;
        Transfer& t = *transfer;

        if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            fail(std::move(transfer), TransportFailureKind::TooLarge,
                 "The answer body is larger than " + std::to_string(t.maxBodyBytes) + " bytes");
            return;
        }
        if (code != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
            TransportFailureKind kind = curlPolicy::classify(code, osErrno);
            // Without a whole-exchange limit, libcurl's own time limits (the
            // connect timeout) are idle limits too.
            if (kind == TransportFailureKind::Timeout && !t.deadlineMs) kind = TransportFailureKind::IdleTimeout;
            std::string description = t.errorBuffer[0] != '\0' ? std::string(t.errorBuffer) : curl_easy_strerror(code);
            fail(std::move(transfer), kind, std::move(description));
            return;
        }

        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        const char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        t.response.status = static_cast<int>(status);
        t.response.url = effective ? effective : t.url;

        const char* location = nullptr;
        if (t.request.method == "GET" && isFollowedRedirect(status) &&
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
            if (t.redirects >= options.maxRedirects) {
                fail(std::move(transfer), TransportFailureKind::Other,
                     "Maximum (" + std::to_string(options.maxRedirects) + ") redirects followed");
                return;
            }
            std::string why;
            auto next = curlPolicy::acceptedRedirect(t.url, location, why);
            if (!next) {
                fail(std::move(transfer), TransportFailureKind::Refused, why);
                return;
            }
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
            t.url = *next;
            ++t.redirects;
            startHop(std::move(transfer));
            return;
        }

        TransportResult result;
        result.response = std::move(t.response);
        finish(std::move(transfer), std::move(result));
    }

    void enforceIdleLimit()
    {
        const int64_t now = steadyMs();
        std::vector<CURL*> idle;
        for (const auto& [easy, transfer] : active) {
            if (now - transfer->lastActivityMs >= options.idleTimeoutMs) idle.push_back(easy);
        }
        for (CURL* easy : idle) {
            fail(detach(easy), TransportFailureKind::IdleTimeout,
                 "No data moved for " + std::to_string(options.idleTimeoutMs) + " ms");
        }
    }

    int pollTimeoutMs() const
    {
        constexpr int64_t idleWait = 60'000;  // nothing to do until curl_multi_wakeup
        int64_t wait = idleWait;
        long curlWait = -1;
        curl_multi_timeout(multi, &curlWait);
        if (curlWait >= 0) wait = std::min<int64_t>(wait, curlWait);
        const int64_t now = steadyMs();
        for (const auto& entry : active) {
            wait = std::min(wait, entry.second->lastActivityMs + options.idleTimeoutMs - now);
        }
        return static_cast<int>(std::clamp<int64_t>(wait, 0, idleWait));
    }

    void run()
    {
        while (true) {
            std::deque<TransferPtr> fresh;
            bool stop = false;
            {
                std::lock_guard lock(mutex);
                fresh.swap(incoming);
                stop = stopping;
            }
            if (stop) {
                for (auto& transfer : fresh) {
                    fail(std::move(transfer), TransportFailureKind::Other, "The transport was shut down");
                }
                std::vector<CURL*> remaining;
                for (const auto& entry : active) remaining.push_back(entry.first);
                for (CURL* easy : remaining) {
                    fail(detach(easy), TransportFailureKind::Other, "The transport was shut down");
                }
                return;
            }
            for (auto& transfer : fresh) startHop(std::move(transfer));

            int running = 0;
            curl_multi_perform(multi, &running);
            std::vector<std::pair<CURL*, CURLcode>> completed;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) completed.emplace_back(message->easy_handle, message->data.result);
            }
            for (const auto& [easy, code] : completed) hopDone(easy, code);
            enforceIdleLimit();

            curl_multi_poll(multi, nullptr, 0, pollTimeoutMs(), nullptr);
        }
    }

    const MainQueue::Link queue;
    const CurlTransportOptions options;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::deque<TransferPtr> incoming;  // guarded by mutex
    bool stopping = false;             // guarded by mutex
    std::unordered_map<CURL*, TransferPtr> active;
    std::thread thread;
};

CurlTransport::CurlTransport(MainQueue& queue, CurlTransportOptions options)
    : impl_(std::make_shared<Impl>(queue, options))
{
    Impl::start(impl_);
}

CurlTransport::~CurlTransport()
{
    impl_->stop();
}

void CurlTransport::send(TransportRequest request, Done done)
{
    // A refused request is answered through the queue; should that queue be
    // gone, `done` ends inside this call and may take the transport with it.
    const std::shared_ptr<Impl> impl = impl_;
    impl->submit(std::move(request), std::move(done));
}

}  // namespace vardenix::platform::net
