/*
 * Drives `setUIImageViewFromUrl` with answers from a local `FakeBackend` or a `ScriptedTransport`
 * and watches the two outcomes a caller can see: the label shows a fitted pixmap, or it stays
 * hidden and one warning line is printed. The fixture's context points at a main queue that
 * `QueuePump` serves while Qt's event loop runs, so tests have to wait in that loop before they
 * check a downloaded result. Refused addresses are the exception, as their warning is there when
 * the call returns. Console lines and scripted requests pile up between cases, so the loops clear
 * them before each call.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/QueuePump.h"
#include "tests/support/CapturedConsole.h"
#include "tests/support/FakeBackend.h"
#include "tests/support/ScriptedTransport.h"
#include "utils/LogoDownload.h"

namespace vardenix::utils {
namespace {

using testing::CapturedConsole;
using testing::FakeBackend;
using testing::ScriptedAnswer;
using testing::ScriptedTransport;

// Encodes a one-colour image in memory, so that a case can pick the exact pixel size it needs
// without image files on disk.
std::string pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A `QImage` built from a size starts with uninitialised pixels; filling it makes the encoded
    // bytes the same on each run.
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A logo label as the header makes it: hidden, with a fixed room.
class LogoDownloadTest : public ::testing::Test {
protected:
    LogoDownloadTest() : pump_(queue_)
    {
        // The context holds a bare pointer to the queue, so the queue has to outlive the use of
        // the context. Its earlier declaration below sees to that, and also lets `pump_` be
        // constructed from it.
        context_.mainQueue = &queue_;
        // The box that logos are fitted into. The expected sizes in the tests follow from 100 by
        // 25.
        label_->setFixedSize(100, 25);
        label_->hide();
    }

    // Waits until the label shows or one line is printed.
    bool settle()
    {
        // `isHidden()` reads the widget's own hidden flag, so the label needs no visible parent.
        // Old console lines would end the wait at once, and `label_` is dereferenced, so neither
        // may be left stale or null. False means that ten seconds passed without either outcome.
        return QTest::qWaitFor([&] { return !label_->isHidden() || !console_.lines().empty(); }, 10000);
    }

    platform::MainQueue queue_;
    platform::ui::QueuePump pump_;
    platform::Context context_;
    CapturedConsole console_;
    std::unique_ptr<QLabel> label_ = std::make_unique<QLabel>();
};

struct AnswerCase {
    const char* name;
    ScriptedAnswer answer;
    std::optional<QSize> shown;  // the fitted logo's size, or hidden
};

TEST_F(LogoDownloadTest, ShowsTheFittedLogoOnlyForAnImageAnsweredWith200)
{
    // The fitted size is the image times the smaller of 100 / width and 25 / height. For 200x100
    // that is min(0.5, 0.25), giving 50x25; for 4x2 it is min(25, 12.5), again 50x25; for 10x50 it
    // is 0.5, giving 5x25; for 300x75 it is one third, giving 100x25. The PNG cut at 40 bytes
    // still has its signature and size header but lacks its pixel data.
    const AnswerCase cases[] = {
        {"a wide image", {.status = 200, .body = pngBytes(200, 100), .contentType = "image/png"}, QSize(50, 25)},
        {"a small image is enlarged",
         {.status = 200, .body = pngBytes(4, 2), .contentType = "image/png"},
         QSize(50, 25)},
        {"a tall image", {.status = 200, .body = pngBytes(10, 50), .contentType = "image/png"}, QSize(5, 25)},
        {"in pieces",
         {.status = 200, .body = pngBytes(300, 75), .contentType = "image/png", .chunked = true},
         QSize(100, 25)},
        {"not found", {.status = 404, .body = pngBytes(200, 100), .contentType = "image/png"}, std::nullopt},
        {"201 is not 200", {.status = 201, .body = pngBytes(200, 100), .contentType = "image/png"}, std::nullopt},
        {"bytes that are no image",
         {.status = 200, .body = "<html>logo</html>", .contentType = "image/png"},
         std::nullopt},
        {"an empty body", {.status = 200, .body = "", .contentType = "image/png"}, std::nullopt},
        {"a PNG cut short",
         {.status = 200, .body = pngBytes(200, 100).substr(0, 40), .contentType = "image/png"},
         std::nullopt},
        {"over the size cap",
         {.status = 200, .body = std::string(logoMaxBytes + 1, 'x'), .contentType = "image/png"},
         std::nullopt},
    };
    FakeBackend backend;
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new label for each case keeps a pixmap shown by an earlier one from passing as this
        // case's result.
        label_ = std::make_unique<QLabel>();
        label_->setFixedSize(100, 25);
        label_->hide();
        console_.clear();
        // Set before the call, since the request may go out as soon as the function is entered.
        // All cases reuse one path, each with its own answer.
        backend.answer("GET", "/brand/logo.png", c.answer);

        setUIImageViewFromUrl(context_, backend.url("/brand/logo.png"), label_.get());
        ASSERT_TRUE(settle());

        if (c.shown) {
            EXPECT_FALSE(label_->isHidden());
            // Compared in device-independent units, so a screen scale other than 1 does not alter
            // the expected size.
            EXPECT_EQ(label_->pixmap().deviceIndependentSize().toSize(), *c.shown);
            EXPECT_TRUE(console_.lines().empty());
        } else {
            EXPECT_TRUE(label_->isHidden());
            EXPECT_TRUE(label_->pixmap().isNull());
            // The warning keeps scheme, host and port and replaces the path with "...".
            EXPECT_EQ(console_.lines(), std::vector<std::string>{"Warning: no image found at http://127.0.0.1:" +
                                                                 std::to_string(backend.port()) + "/..."});
        }
    }
}

TEST_F(LogoDownloadTest, OnlyHttpsAddressesOrLoopbackHttpAreAskedFor)
{
    FakeBackend backend;
    const std::string port = std::to_string(backend.port());
    const std::pair<std::string, std::string> refused[] = {
        {"ftp://127.0.0.1:" + port + "/logo.png", "ftp://127.0.0.1:" + port + "/..."},
        {"file:///etc/passwd", "file:..."},
        {"file://127.0.0.1/etc/passwd", "file://127.0.0.1/..."},
        {"/dev/stdin", "(an address without a scheme)"},
        {"javascript:alert(1)", "javascript:..."},
        {"data:image/png;base64,iVBORw0KGgo=", "data:..."},
        {"logo.png", "(an address without a scheme)"},
        {"https:///logo.png", "https:..."},
        {"http://cdn.example.com/logo.png", "http://cdn.example.com/..."},
        {"http://127.0.0.1.example.com/logo.png", "http://127.0.0.1.example.com/..."},
        {"http://localhost.example.com:" + port + "/logo.png", "http://localhost.example.com:" + port + "/..."},
    };
    for (const auto& [url, shown] : refused) {
        SCOPED_TRACE(url);
        console_.clear();
        setUIImageViewFromUrl(context_, url, label_.get());
        // Checked without waiting: the refusal happens inside the call.
        EXPECT_EQ(console_.lines(), std::vector<std::string>{"Warning: no image found at " + shown});
    }
    // Gives a request sent by mistake time to reach the backend before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_TRUE(label_->isHidden());
}

TEST_F(LogoDownloadTest, HttpsAndLoopbackAddressesAreAskedFor)
{
    auto transport = std::make_shared<ScriptedTransport>(queue_);
    context_.transport = transport;
    // A 404 ends each case with a warning, which is what `settle` waits for, and leaves the label
    // hidden for the next address.
    transport->always(ScriptedTransport::respond(404));
    // Covers a scheme in capitals, a loopback host with and without a port, and the bracketed IPv6
    // loopback.
    const std::string asked[] = {
        "https://cdn.example.com/logo.png", "HTTPS://cdn.example.com/logo.png", "http://127.0.0.1:8080/logo.png",
        "http://localhost/logo.png",        "http://[::1]:8080/logo.png",
    };
    for (const std::string& url : asked) {
        SCOPED_TRACE(url);
        transport->clearRequests();
        console_.clear();
        setUIImageViewFromUrl(context_, url, label_.get());
        ASSERT_TRUE(settle());
        ASSERT_EQ(transport->requests().size(), 1u);
        // The address is passed on exactly as given, capitals included.
        EXPECT_EQ(transport->requests()[0].url, url);
    }
}

TEST_F(LogoDownloadTest, AHostileLogoIsNoImageAndNeverShown)
{
    const std::string svgHeader =
        R"(<?xml version="1.0"?>)"
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
        R"( width="100" height="25" viewBox="0 0 100 25">)";
    // The plain SVG has no outside reference and is still refused, so the format itself is what
    // counts, and the row labelled image/png shows that the declared type does not change this.
    // The last row is a valid PNG refused for its width of 5000 pixels.
    const std::pair<const char*, ScriptedAnswer> cases[] = {
        {"an SVG that reads standard input",
         {.status = 200,
          .body = svgHeader + R"(<image width="100" height="25" xlink:href="/dev/stdin"/></svg>)",
          .contentType = "image/svg+xml"}},
        {"an SVG that reads a local file",
         {.status = 200,
          .body = svgHeader + R"(<image width="100" height="25" xlink:href="file:///etc/passwd"/></svg>)",
          .contentType = "image/svg+xml"}},
        {"a plain SVG",
         {.status = 200,
          .body = svgHeader + "<rect width=\"100\" height=\"25\"/></svg>",
          .contentType = "image/svg+xml"}},
        {"an SVG named a PNG",
         {.status = 200, .body = svgHeader + "<rect width=\"100\" height=\"25\"/></svg>", .contentType = "image/png"}},
        {"a PNG wider than any logo", {.status = 200, .body = pngBytes(5000, 1), .contentType = "image/png"}},
    };
    FakeBackend backend;
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        label_ = std::make_unique<QLabel>();
        label_->setFixedSize(100, 25);
        label_->hide();
        console_.clear();
        backend.answer("GET", "/brand/logo", answer);

        // The path has no file extension, so the name gives no hint of the format.
        setUIImageViewFromUrl(context_, backend.url("/brand/logo"), label_.get());
        ASSERT_TRUE(settle());
        EXPECT_TRUE(label_->isHidden());
        EXPECT_TRUE(label_->pixmap().isNull());
        EXPECT_EQ(console_.lines(), std::vector<std::string>{"Warning: no image found at http://127.0.0.1:" +
                                                             std::to_string(backend.port()) + "/..."});
    }
}

TEST_F(LogoDownloadTest, ATransportFailureWarnsAndTheRequestCarriesItsLimits)
{
    auto transport = std::make_shared<ScriptedTransport>(queue_);
    context_.transport = transport;
    transport->next(ScriptedTransport::fail(platform::net::TransportFailureKind::Offline));

    // The query is there to be told apart: it must reach the transport but not the console.
    setUIImageViewFromUrl(context_, "https://cdn.example.com/logo.png?token=secret", label_.get());
    ASSERT_TRUE(settle());

    EXPECT_TRUE(label_->isHidden());
    EXPECT_EQ(console_.lines(), std::vector<std::string>{"Warning: no image found at https://cdn.example.com/..."});
    ASSERT_EQ(transport->requests().size(), 1u);
    const auto request = transport->requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://cdn.example.com/logo.png?token=secret");
    // Both limits travel with the request, which leaves it to the transport to apply them.
    EXPECT_EQ(request.timeoutMs, logoTimeoutMs);
    EXPECT_EQ(request.maxBodyBytes, logoMaxBytes);
}

TEST_F(LogoDownloadTest, TheWholeAddressIsPrintedInDebugModeOnly)
{
    auto transport = std::make_shared<ScriptedTransport>(queue_);
    context_.transport = transport;
    transport->always(ScriptedTransport::respond(500));

    // The last argument turns on debug mode, in which the warning includes path and query.
    setUIImageViewFromUrl(context_, "https://cdn.example.com/logo.png?token=secret", label_.get(), true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(console_.lines(),
              std::vector<std::string>{"Warning: no image found at https://cdn.example.com/logo.png?token=secret"});
}

TEST_F(LogoDownloadTest, ALabelGoneBeforeTheAnswerIsLeftAlone)
{
    auto transport = std::make_shared<ScriptedTransport>(queue_);
    context_.transport = transport;
    // A valid image, so the answer would be shown if the label still existed.
    transport->always(ScriptedTransport::respond(200, pngBytes(20, 10)));

    setUIImageViewFromUrl(context_, "https://cdn.example.com/logo.png", label_.get());
    label_.reset();
    // `settle` cannot be used here because it dereferences the label. Waiting for the transport to
    // empty lets the late answer run, which must neither touch the deleted widget nor print a
    // warning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transport->inFlight() == 0; }, 5000));
    EXPECT_TRUE(console_.lines().empty());
}

}  // namespace
}  // namespace vardenix::utils
