#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <string>

#include "platform/ui/Images.h"
#include "tests/support/TempDir.h"

namespace vardenix::platform::ui {
namespace {

QString writeFile(const testing::TempDir& dir, const std::string& name, const std::string& text)
{
    const auto path = dir.path() / name;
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
    EXPECT_EQ(image.pixelColor(3, 6).alpha(), 255);
    EXPECT_EQ(image.pixelColor(25, 6).alpha(), 0);

    EXPECT_FALSE(renderSvg(writeFile(dir, "text.svg", "not an svg")).has_value());
    EXPECT_FALSE(
        renderSvg(writeFile(dir, "flat.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 0"/>)"))
            .has_value());
    EXPECT_FALSE(renderSvg(QString::fromStdString((dir.path() / "missing.svg").string())).has_value());
}

TEST(ImagesTest, DecodesOnlyBytesThatMakeAnImageWithPixels)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    const auto decoded = decodeImage(png.toStdString());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), QSize(3, 2));

    EXPECT_FALSE(decodeImage("").has_value());
    EXPECT_FALSE(decodeImage("GIF89a but not really").has_value());
    EXPECT_FALSE(decodeImage(png.left(30).toStdString()).has_value());
}

}  // namespace
}  // namespace vardenix::platform::ui
