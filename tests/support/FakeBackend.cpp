/*
 * Runs an HTTP server on a loopback socket whose answers come from scripted routes or a fixture
 * folder. An acceptor thread starts one thread per connection, which wraps the socket in a stream
 * and lets httplib parse the request. A single handler then records it, picks an answer, logs the
 * exchange and sends or drops the reply. The raw head and the socket reach that handler through
 * thread-locals, because httplib passes it neither. `mutex_` guards the routes, logs and thread
 * list, while `stopping_` cuts short socket polls and scripted pauses alike.
 */
#include "tests/support/FakeBackend.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

// The server keeps httplib for parsing and answering, but accepts and reads
// connections itself: httplib's parsed headers are a sorted map, so the order
// in which a client sent its fields is recovered from the raw bytes that
// httplib read through the Connection stream below.

namespace vardenix::testing {

namespace {

// Limits one wait for the socket, not a whole request: each read or write that has to wait starts
// a new 5000 ms.
constexpr int64_t kSocketTimeoutMs = 5000;
constexpr int kPollSliceMs = 20;

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal would otherwise read past the
    // end of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The header fields of a raw request head, in order.
HeaderFields parseHead(std::string_view head)
{
    HeaderFields fields;
    const auto end = head.find("\r\n\r\n");
    // Cuts at the blank line, so the last field has no CRLF left; the loop below then finds npos
    // and takes the rest as its line.
    if (end != std::string_view::npos) head = head.substr(0, end);
    const auto firstLineEnd = head.find("\r\n");
    if (firstLineEnd == std::string_view::npos) return fields;
    // Skips the request line. "GET / HTTP/1.1", "Host: a", "X-B:  1" gives {"Host", "a"} and
    // {"X-B", "1"}.
    head.remove_prefix(firstLineEnd + 2);
    while (!head.empty()) {
        const auto lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        fields.emplace_back(std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))));
    }
    return fields;
}

void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // On failure, or for a socket that is not IPv4, `ip` and `port` keep the values the caller
    // gave them.
    if (rc != 0 || address.ss_family != AF_INET) return;
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
    ip = text;
    port = ntohs(v4.sin_port);
}

// The raw head of the request the current connection thread is serving.
thread_local const std::string* currentHead = nullptr;
// The connection of the request this thread serves, or -1.
thread_local int currentFd = -1;

}  // namespace

// Exposes httplib's request processing for connections accepted here.
class FakeBackend::Server final : public httplib::Server {
public:
    using httplib::Server::process_request;
    // httplib ends content providers early while it believes it has no
    // listening socket, so it is told about ours.
    void serveOn(int listenFd) { svr_sock_ = listenFd; }
};

// One accepted socket as an httplib stream; keeps every byte handed to
// httplib so that the request head can be read back as sent.
class FakeBackend::Connection final : public httplib::Stream {
public:
    Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    // Buffered bytes count first: they have already left the kernel, so poll would not report
    // them.
    bool is_readable() const override { return pos_ < buffer_.size() || waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    // Returns -1 on timeout, shutdown or a socket error, and 0 once the peer has closed its side.
    // The socket is only touched when the buffer is used up.
    ssize_t read(char* ptr, size_t size) override
    {
        if (pos_ == buffer_.size()) {
            if (!waitFor(POLLIN)) return -1;
            char chunk[4096];
            const ssize_t received = ::recv(fd_, chunk, sizeof(chunk), 0);
            if (received <= 0) return received < 0 ? -1 : 0;
            buffer_.assign(chunk, static_cast<std::size_t>(received));
            pos_ = 0;
        }
        const std::size_t count = std::min(size, buffer_.size() - pos_);
        std::memcpy(ptr, buffer_.data() + pos_, count);
        // Only what httplib took is kept, not all that arrived: if recv brought 300 bytes and
        // httplib has read 200, `delivered_` holds those 200.
        delivered_.append(ptr, count);
        pos_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!waitFor(POLLOUT)) return -1;
        // May send fewer bytes than asked and returns that count. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test process.
        return ::send(fd_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

    std::string takeDelivered() { return std::exchange(delivered_, {}); }

private:
    // Polls in short slices so that a shutting-down backend is never held up.
    bool waitFor(short events) const
    {
        const int64_t deadline = steadyMs() + kSocketTimeoutMs;
        while (!stopping_.load()) {
            pollfd entry{fd_, events, 0};
            const int ready = ::poll(&entry, 1, kPollSliceMs);
            // Also true when the peer hung up or the socket failed; the recv or send that follows
            // reports which.
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
            if (steadyMs() >= deadline) return false;
        }
        return false;
    }

    // Not owned: serve() closes it after httplib has finished with the stream.
    int fd_;
    const std::atomic<bool>& stopping_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::string delivered_;
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [fieldName, value] : headers) {
        if (equalsIgnoringCase(fieldName, name)) return value;
    }
    return std::nullopt;
}

FakeBackend::FakeBackend(std::filesystem::path fixtureRoot)
    : fixtureRoot_(std::move(fixtureRoot)), server_(std::make_unique<Server>())
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::system_error(errno, std::generic_category(), "FakeBackend: socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname below reads back into `address`.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved before close, which may overwrite errno. The close is needed here because the
        // destructor does not run when a constructor throws.
        const int error = errno;
        ::close(listenFd_);
        throw std::system_error(error, std::generic_category(), "FakeBackend: bind");
    }
    port_ = ntohs(address.sin_port);
    server_->serveOn(listenFd_);

    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request;
        request.method = req.method;
        request.path = req.path;
        // The query comes from the raw target because `path` is already decoded: "/a%20b?x=1"
        // gives path "/a b" and query "x=1".
        const auto question = req.target.find('?');
        if (question != std::string::npos) request.query = req.target.substr(question + 1);
        request.headers = currentHead ? parseHead(*currentHead) : HeaderFields{};
        request.body = req.body;
        {
            // The lock ends before dispatch(), which takes the same non-recursive mutex. Recording
            // first means a route's handler already finds its own request in requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }

        ScriptedAnswer answer = dispatch(request);
        {
            std::lock_guard lock(mutex_);
            // Logged with the scripted status even when the connection is then dropped and the
            // client never sees one.
            exchanges_.push_back(Exchange{std::move(request), answer.status, answer.note});
        }
        pause(answer.delayMs);
        // The socket is shut down but not closed, so the descriptor number stays reserved until
        // serve() closes it.
        if (answer.dropConnection && currentFd >= 0) {
            // Nothing of an answer: the peer sees the connection end.
            ::shutdown(currentFd, SHUT_RDWR);
            return;
        }

        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        // Shared because httplib calls the content providers after this handler has returned and
        // `answer` is gone.
        auto body = std::make_shared<const std::string>(std::move(answer.body));
        if (answer.stallAfterBytes) {
            const std::size_t cut = std::min(*answer.stallAfterBytes, body->size());
            const int64_t stallMs = answer.stallMs;
            // The head announces the full size, so the client can tell the body is cut short. With
            // 10 bytes and a cut of 4, the call at offset 0 sends 4 bytes; the call at offset 4
            // pauses, then returns false to make httplib give up.
            res.set_content_provider(body->size(), answer.contentType,
                                     [this, body, cut, stallMs](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < cut) return sink.write(body->data() + offset, cut - offset);
                                         pause(stallMs);
                                         return false;
                                     });
        } else if (answer.chunked) {
            // The first call sends the whole body and the next, at offset == size, ends the
            // stream. An empty body ends at once.
            res.set_chunked_content_provider(answer.contentType, [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body->size()) return sink.write(body->data() + offset, body->size() - offset);
                sink.done();
                return true;
            });
        } else {
            res.set_content(*body, answer.contentType);
        }
    };
    // The pattern matches every path, since dispatch() does the routing; that lets routes be added
    // or replaced while the server runs.
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    server_->Delete(".*", handle);

    // Started last, once the socket and the httplib handlers that its connection threads use are
    // in place.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeBackend::~FakeBackend()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex although it is atomic: otherwise the notify could fall between the
        // check and the sleep in pause() and be lost, leaving the join to wait out the full pause.
        stopping_ = true;
    }
    stopped_.notify_all();
    acceptor_.join();
    // No new connection threads start once the acceptor has gone.
    for (auto& connection : connections_) connection.join();
    ::close(listenFd_);
}

std::string FakeBackend::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakeBackend::url(std::string_view path) const
{
    return baseUrl() + std::string(path);
}

void FakeBackend::route(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::move(handler);
}

void FakeBackend::answer(const std::string& method, const std::string& path, ScriptedAnswer answer)
{
    // Each request gets its own copy, because the server moves the body out of the answer it
    // receives.
    route(method, path, [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

std::vector<RecordedRequest> FakeBackend::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeBackend::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void FakeBackend::clearRequests()
{
    std::lock_guard lock(mutex_);
    // Leaves the exchanges alone; those are emptied by takeExchanges().
    requests_.clear();
}

std::vector<Exchange> FakeBackend::takeExchanges()
{
    std::lock_guard lock(mutex_);
    return std::exchange(exchanges_, {});
}

void FakeBackend::acceptLoop()
{
    while (!stopping_.load()) {
        pollfd entry{listenFd_, POLLIN, 0};
        // A timeout or an error goes back to the loop condition, so shutdown is noticed within
        // about one slice.
        if (::poll(&entry, 1, kPollSliceMs) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Finished threads stay in the list too, until the destructor joins them.
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeBackend::serve(int fd)
{
    Connection connection(fd, stopping_);
    currentFd = fd;
    std::string head;
    bool closed = false;
    // httplib runs the handler on this same thread before process_request returns, so the
    // thread-locals set here are the ones it reads, and `head` is still alive.
    server_->process_request(connection, /*close_connection=*/true, closed, [&](httplib::Request&) {
        // Called once the head is parsed, before the body is read.
        head = connection.takeDelivered();
        currentHead = &head;
    });
    currentHead = nullptr;
    currentFd = -1;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

ScriptedAnswer FakeBackend::dispatch(const RecordedRequest& request)
{
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = routes_.find({request.method, request.path});
        // The handler is copied out and called without the lock, so it may itself call route() or
        // requests(), and a slow one does not block other connections.
        if (it != routes_.end()) handler = it->second;
    }
    if (handler) return handler(request);
    if (request.method == "GET") return fileAnswer(request.path);
    ScriptedAnswer notFound;
    notFound.status = 404;
    notFound.body = "Not Found";
    notFound.contentType = "text/plain";
    return notFound;
}

ScriptedAnswer FakeBackend::fileAnswer(const std::string& path) const
{
    ScriptedAnswer denied;
    denied.status = 403;
    denied.body = "AccessDenied";
    denied.contentType = "text/plain";
    denied.note = "no such file";
    // An empty root would otherwise make the lookup relative to the working directory.
    if (fixtureRoot_.empty()) return denied;
    // Drops the leading slash, as joining an absolute path replaces the left side: "/fx" /
    // "/a.json" is "/a.json".
    const std::filesystem::path relative = std::filesystem::path(path).relative_path();
    for (const auto& part : relative) {
        if (part == "..") return denied;
    }
    std::error_code error;
    const auto root = std::filesystem::weakly_canonical(fixtureRoot_, error);
    if (error) return denied;
    const auto file = std::filesystem::weakly_canonical(fixtureRoot_ / relative, error);
    if (error) return denied;
    // Symbolic links may not lead out of the folder either.
    const auto common = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // Every component of the root must match. For root "/fx", "/fx/a.json" passes but
    // "/fx2/a.json" differs at "fx2", which a plain text prefix would accept. Directories are
    // denied as well.
    if (common.first != root.end() || !std::filesystem::is_regular_file(file, error)) return denied;

    std::ifstream in(file, std::ios::binary);
    if (!in) return denied;
    std::ostringstream content;
    content << in.rdbuf();
    ScriptedAnswer found;
    found.body = content.str();
    found.contentType = file.extension() == ".json" ? "application/json" : "application/octet-stream";
    return found;
}

void FakeBackend::pause(int64_t ms)
{
    if (ms <= 0) return;
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other requests go on meanwhile, and the predicate keeps a
    // spurious wakeup from ending the pause early.
    stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

}  // namespace vardenix::testing
