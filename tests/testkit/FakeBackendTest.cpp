/*
 * Checks a fake HTTP server over real loopback connections: serving files from a root folder,
 * answering by route, and recording what it received. Ordinary requests go through the httplib
 * client, while `exchange` writes raw bytes to a socket where the exact path or header text
 * matters. What the server recorded is then read back from the backend object and compared with
 * what was sent.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/FakeBackend.h"
#include "tests/support/TempDir.h"

namespace vardenix::testing {
namespace {

// Sends `raw` as is on a fresh connection and answers everything the server
// sent until it closed the connection.
std::string exchange(int port, const std::string& raw)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        // An empty answer fails the callers' prefix checks, so a refused connection shows up as a
        // failed test.
        return "";
    }
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    std::string answer;
    char chunk[4096];
    // The loop ends on 0, when the server closes the connection, or on -1 for an error. A server
    // that kept the connection open would leave this waiting.
    ssize_t received = 0;
    while ((received = ::recv(fd, chunk, sizeof(chunk), 0)) > 0) answer.append(chunk, static_cast<size_t>(received));
    ::close(fd);
    return answer;
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the content is written out
    // before a server reads it.
    std::ofstream(path, std::ios::binary) << content;
}

TEST(FakeBackend, ServesFixtureFilesAndDeniesEverythingElse)
{
    TempDir dir;
    const auto root = dir.path() / "root";
    writeFile(root / "settings" / "en.json", R"({"id":"x"})");
    writeFile(dir.path() / "secret.txt", "secret");
    // The link lies inside the root but its target does not, so a check of the requested path
    // alone would let the content out.
    std::filesystem::create_symlink(dir.path() / "secret.txt", root / "link.txt");

    FakeBackend backend(root);
    httplib::Client client("127.0.0.1", backend.port());
    const auto found = client.Get("/settings/en.json");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->body, R"({"id":"x"})");
    EXPECT_EQ(found->get_header_value("Content-Type"), "application/json");

    // Sent as raw bytes so that no client can tidy the path first. `%2e%2e` is `..`
    // percent-encoded; the plain `..` form climbs from `settings` past the root.
    for (const char* path :
         {"/settings/fr.json", "/settings", "/link.txt", "/%2e%2e/secret.txt", "/settings/../../secret.txt"}) {
        const auto denied = exchange(backend.port(), std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(denied.rfind("HTTP/1.1 403 ", 0), 0u) << path << ": " << denied;
        EXPECT_EQ(denied.find("secret\r"), std::string::npos);
    }
    const auto posted = client.Post("/settings/en.json", "{}", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 404);
    // One file found, five paths denied and one POST make 7, so refused requests are counted too.
    EXPECT_EQ(backend.requestCount(), 7u);
}

TEST(FakeBackend, RecordsRequestsAsSentAndAnswersAsRouted)
{
    FakeBackend backend;
    // The route set next for the same method and path takes over: the request below gets 201, not
    // this 500.
    backend.answer("POST", "/save", ScriptedAnswer{.status = 500});
    backend.route("POST", "/save", [](const RecordedRequest& request) {
        ScriptedAnswer answer;
        answer.status = 201;
        answer.body = "got " + request.body;
        // Asks in lower case for a header sent as `Zeta`, and twice at that. The answer `X-Seen:
        // 1` shows that the lookup ignores case and takes the first value.
        answer.headers = {{"X-Seen", request.header("zeta").value_or("none")}};
        answer.note = "routed";
        return answer;
    });

    const auto answer = exchange(backend.port(),
                                 "POST /save?a=1&b=%20 HTTP/1.1\r\nHost: x\r\nZeta: 1\r\nalpha:  2 \r\n"
                                 "Zeta: 3\r\nContent-Length: 4\r\n\r\nbody");
    EXPECT_EQ(answer.rfind("HTTP/1.1 201 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("X-Seen: 1\r\n"), std::string::npos);
    EXPECT_NE(answer.find("\r\n\r\ngot body"), std::string::npos);

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/save");
    EXPECT_EQ(requests[0].query, "a=1&b=%20");
    // Order, spelling and the repeated name survive as sent; just the spaces around a value go, so
    // `alpha:  2 ` is recorded as `2`.
    EXPECT_EQ(requests[0].headers,
              (HeaderFields{{"Host", "x"}, {"Zeta", "1"}, {"alpha", "2"}, {"Zeta", "3"}, {"Content-Length", "4"}}));
    EXPECT_EQ(requests[0].body, "body");
    EXPECT_EQ(backend.baseUrl(), "http://127.0.0.1:" + std::to_string(backend.port()));

    const auto exchanges = backend.takeExchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].request.body, "body");
    EXPECT_EQ(exchanges[0].status, 201);
    EXPECT_EQ(exchanges[0].note, "routed");
    // Taking the exchanges also empties the list, so a second call finds nothing.
    EXPECT_TRUE(backend.takeExchanges().empty());

    backend.clearRequests();
    EXPECT_EQ(backend.requestCount(), 0u);
}

}  // namespace
}  // namespace vardenix::testing
