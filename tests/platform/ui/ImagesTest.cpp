/*
 * Checks SVG drawing and raster decoding on input made on the spot, with an empty optional as the
 * refusal in both. SVG text goes to disk in a temporary folder because renderSvg takes a path,
 * while decodeImage takes the bytes themselves. Most raster bytes come from Qt's own writers, so
 * the expected sizes are known beforehand. The last test aims references inside SVG text at a
 * named pipe watched by a second thread, so a file access shows up even when the decoder returns
 * nothing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/Images.h"
#include "tests/support/TempDir.h"

namespace vardenix::platform::ui {
namespace {

QString writeFile(const testing::TempDir& dir, const std::string& name, const std::string& text)
{
    const auto path = dir.path() / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller can read the path.
    std::ofstream(path) << text;
    return QString::fromStdString(path.string());
}

TEST(ImagesTest, AnSvgIsDrawnAtItsViewBoxNotItsDeclaredSize)
{
    const testing::TempDir dir;
    // A bar over the left half of a 30 by 12 box; width and height say otherwise.
    const QString wide =
        writeFile(dir, "wide.svg",
                  R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="24" viewBox="0 0 30 12">)"
                  R"(<rect x="0" y="0" width="15" height="12" fill="#000"/></svg>)");
    const auto pixmap = renderSvg(wide);
    ASSERT_TRUE(pixmap.has_value());
    EXPECT_EQ(pixmap->deviceIndependentSize(), QSizeF(30, 12));
    const QImage image = pixmap->toImage();
    // The bar covers x 0 to 14 of 30, so x 3 lies in it and x 25 in the empty half. Drawn at the
    // declared width of 60 the bar would reach x 29, and the second check would find it opaque.
    EXPECT_EQ(image.pixelColor(3, 6).alpha(), 255);
    EXPECT_EQ(image.pixelColor(25, 6).alpha(), 0);

    // Three refusals: text that is no SVG, a view box of height 0, and a path with no file behind
    // it.
    EXPECT_FALSE(renderSvg(writeFile(dir, "text.svg", "not an svg")).has_value());
    EXPECT_FALSE(
        renderSvg(writeFile(dir, "flat.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 0"/>)"))
            .has_value());
    EXPECT_FALSE(renderSvg(QString::fromStdString((dir.path() / "missing.svg").string())).has_value());
}

std::string encoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An ASSERT needs a function returning void, so a failed save is only recorded here and the
    // bytes written so far are still returned.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

// A named pipe that tells whether anyone opened it to read. A watcher keeps
// trying to open its writing end without blocking, which succeeds only while
// a reader is there; it then writes a byte and closes, so that a reader is
// never left waiting.
class WatchedPipe {
public:
    explicit WatchedPipe(std::filesystem::path path) : path_(std::move(path))
    {
        // The pipe is made before the thread starts, so the thread finds it at its first try.
        // mkfifo fails on a path that exists, so each object needs a path of its own.
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        watcher_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                // Any failure to open counts as "no reader yet"; the short sleep keeps the loop
                // from spinning.
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // Set before the byte goes out, so a reader that has received the byte has already
                // been noted.
                opened_ = true;
                [[maybe_unused]] const auto written = ::write(fd, "x", 1);
                ::close(fd);
            }
        });
    }
    ~WatchedPipe() { stop(); }

    // Whether it was opened to read; stops the watching.
    bool opened()
    {
        // Joining comes first: a turn of the loop that has just opened the pipe still gets to set
        // opened_ before it is read.
        stop();
        return opened_;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    void stop()
    {
        // Runs twice when opened() was called, once there and once in the destructor; joinable()
        // skips the second join.
        stop_ = true;
        if (watcher_.joinable()) watcher_.join();
    }

    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    // Its lambda holds this, so the object must stay where it is; the atomic members already rule
    // out copying and moving. It must be joined before destruction, or std::thread ends the
    // program.
    std::thread watcher_;
};

TEST(ImagesTest, DecodesOnlyRasterFormatsOfTheListAndOnlyWhatMakesAnImageWithPixels)
{
    // Kept by name because a later case cuts it to 30 bytes. That ends inside the header chunk: 8
    // signature bytes and 25 of IHDR make 33.
    const std::string png = encoded(QSize(3, 2), "PNG");
    struct DecodeCase {
        const char* name;
        std::string bytes;
        // Empty when the bytes must be refused.
        std::optional<QSize> decoded;
    };
    // The side limit is tried from both sides: maxDecodedSide passes and one pixel more fails, in
    // width and in height. The GIF string gives its length, 43, because it contains zero bytes
    // that would otherwise end it early.
    const DecodeCase cases[] = {
        {"PNG", png, QSize(3, 2)},
        {"JPEG", encoded(QSize(8, 4), "JPEG"), QSize(8, 4)},
        // Qt writes no GIF: a one-pixel one by hand.
        {"GIF",
         std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                     ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                     43),
         QSize(1, 1)},
        {"as wide as allowed", encoded(QSize(maxDecodedSide, 1), "PNG"), QSize(maxDecodedSide, 1)},
        {"too wide", encoded(QSize(maxDecodedSide + 1, 1), "PNG"), std::nullopt},
        {"too tall", encoded(QSize(1, maxDecodedSide + 1), "JPEG"), std::nullopt},
        {"BMP is not on the list", encoded(QSize(3, 2), "BMP"), std::nullopt},
        {"XPM is not on the list", encoded(QSize(3, 2), "XPM"), std::nullopt},
        {"SVG is not on the list",
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4"/></svg>)",
         std::nullopt},
        {"empty", "", std::nullopt},
        {"a signature and nothing else", "GIF89a but not really", std::nullopt},
        {"a PNG cut short", png.substr(0, 30), std::nullopt},
        {"HTML", "<html><body>logo</body></html>", std::nullopt},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeImage(c.bytes);
        // A mismatch ends the whole test here, so the dereference below is reached only when both
        // hold a value.
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
        if (c.decoded) {
            EXPECT_EQ(decoded->size(), *c.decoded);
        }
    }
}

TEST(ImagesTest, ALogoThatRefersToLocalFilesNeverMakesThemRead)
{
    const testing::TempDir dir;
    // Leaves the svg element open; the cases that use it append one image and the closing tag.
    const std::string header = R"(<?xml version="1.0"?>)"
                               R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                               R"( width="10" height="10" viewBox="0 0 10 10">)";
    // Each case is a function of the path, because the pipe it must name is made only inside the
    // loop.
    const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> cases = {
        {"an image by path",
         [&](const std::string& path) {
             return header + R"(<image width="10" height="10" xlink:href=")" + path + R"("/></svg>)";
         }},
        {"an image by file address",
         [&](const std::string& path) {
             return header + R"(<image width="10" height="10" xlink:href="file://)" + path + R"("/></svg>)";
         }},
        {"an image by href",
         [&](const std::string& path) {
             return header + R"(<image width="10" height="10" href=")" + path + R"("/></svg>)";
         }},
        {"behind a PNG signature",
         [&](const std::string& path) {
             return "\x89PNG\r\n\x1a\n" + header + R"(<image width="10" height="10" xlink:href=")" + path +
                    R"("/></svg>)";
         }},
        {"an external entity",
         [&](const std::string& path) {
             return R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file://)" + path +
                    R"(">]><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><text>&x;</text></svg>)";
         }},
    };
    int index = 0;
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        // A fresh pipe per case, pipe0, pipe1 and so on, so that a read noted in one case cannot
        // count in the next.
        WatchedPipe pipe(dir.path() / ("pipe" + std::to_string(index++)));
        EXPECT_FALSE(decodeImage(make(pipe.path().string())).has_value());
        // Checked apart from the refusal above: a decoder that reads the file and then gives up
        // would pass that line and fail this one.
        EXPECT_FALSE(pipe.opened());
    }
}

}  // namespace
}  // namespace vardenix::platform::ui
