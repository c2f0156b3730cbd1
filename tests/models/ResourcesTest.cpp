/*
 * Checks the lookup, loading and drawing of the bundled bitmaps and icons. Two name lists drive
 * most tests: a name goes through a lookup to an entry of the MR tables, and the entry is then
 * loaded as a pixmap or drawn in a theme colour. Icon drawing reads the colour from a ScreenState,
 * so a theme must have been computed or set on that state first. The last tests cover the image
 * helpers alone, with small sources painted in memory.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "models/MR.h"
#include "models/Theme.h"
#include "services/settings/UISettings.h"
#include "tests/support/CapturedConsole.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"

namespace vardenix::models {
namespace {

const std::vector<std::string> imageNames{"check", "close",  "cog",  "collapse", "copy",
                                          "cross", "expand", "help", "link",     "logo"};
const std::vector<std::string> fileNames{"check", "close",  "cog",  "collapse", "copy",
                                         "cross", "expand", "help", "link"};
const std::string imageNameError =
    "resource must be on of [check, close, cog, collapse, copy, cross, expand, help, link, logo]";
// The same rule over the icons' own names: there is no logo icon.
const std::string fileNameError =
    "resource must be on of [check, close, cog, collapse, copy, cross, expand, help, link]";

// Settings go in before computeTheme, which throws on a state without them. The result is a themed
// state whose secondary font colour is the grey 89, 89, 89.
utils::ScreenState screenWithDefaultTheme()
{
    utils::ScreenState state;
    services::settings::UISettings settings;
    settings.customization.color.primary = "#0045A5";
    state.setLocalizedSettings(settings);
    computeTheme(state);
    return state;
}

TEST(ResourcesTest, NamesResolveExactlyToTheirEntries)
{
    for (const std::string& name : imageNames) {
        EXPECT_EQ(getGeneratedImages(name).name, name);
    }
    for (const std::string& name : fileNames) {
        EXPECT_EQ(getGeneratedFiles(name).name, name);
    }
    // Comparing addresses shows that the lookup hands out the shared table entry itself; a copy
    // with the same name would pass the loops above but fail here.
    EXPECT_EQ(&getGeneratedImages("logo"), &MR::images().logo);
    EXPECT_EQ(&getGeneratedImages("copy"), &MR::images().copy);
    EXPECT_EQ(&getGeneratedFiles("cog"), &MR::files().cog);
}

TEST(ResourcesTest, AnUnknownNamePrintsAndThrowsTheSameText)
{
    // The flag picks the table to search. Matching is exact: a capital letter or a trailing space
    // makes a name unknown, and "logo" is refused by the icon lookup although it is a valid image.
    const std::vector<std::pair<const char*, bool>> unknown{
        {"Logo", true}, {"", true}, {"logo ", true}, {"logo", false}, {"pdf", false}};
    for (const auto& [name, images] : unknown) {
        SCOPED_TRACE(name);
        // A new capture for each case keeps the comparison below to the single line that this
        // lookup printed.
        const testing::CapturedConsole console;
        try {
            images ? (void)getGeneratedImages(name) : (void)getGeneratedFiles(name);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), images ? imageNameError : fileNameError);
        }
        EXPECT_EQ(console.lines(), std::vector<std::string>{images ? imageNameError : fileNameError});
    }
}

TEST(ResourcesTest, EveryBitmapLoadsAtItsSizeInPoints)
{
    ASSERT_TRUE(MR::bundle().found);
    const testing::CapturedConsole console;
    for (const std::string& name : imageNames) {
        const QPixmap image = getGeneratedImages(name).image();
        ASSERT_FALSE(image.isNull()) << name;
        // The size in points is the pixel size divided by the device pixel ratio, so a 48 by 48
        // bitmap at ratio 2 still counts as 24 by 24.
        const QSizeF points = image.deviceIndependentSize();
        EXPECT_EQ(points, name == "logo" ? QSizeF(120, 40) : QSizeF(24, 24)) << name;
    }
    EXPECT_TRUE(console.lines().empty());
}

// Every painted pixel is in `color`; answers how many pixels are painted.
int expectOnlyColor(const QImage& image, const QColor& color)
{
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A fully transparent pixel has no visible colour, so it is neither compared nor
            // counted.
            if (pixel.alpha() == 0) continue;
            ++painted;
            // Premultiplied storage rounds faint edge pixels; solid ones are exact.
            const int tolerance = pixel.alpha() == 255 ? 0 : 255 / pixel.alpha() + 1;
            // At alpha 51 the tolerance is 255 / 51 + 1 = 6. At alpha 1 it is 256, which accepts
            // every channel value, so the faintest pixels cannot fail.
            EXPECT_NEAR(pixel.red(), color.red(), tolerance) << x << "," << y;
            EXPECT_NEAR(pixel.green(), color.green(), tolerance) << x << "," << y;
            EXPECT_NEAR(pixel.blue(), color.blue(), tolerance) << x << "," << y;
        }
    }
    return painted;
}

TEST(ResourcesTest, IconsAreDrawnAtTheirViewBoxSizeInTheSecondaryFontColour)
{
    const utils::ScreenState state = screenWithDefaultTheme();
    for (const std::string& name : fileNames) {
        SCOPED_TRACE(name);
        const QPixmap icon = utils::getPDFAssetImage(state, name);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(24, 24));
        const QImage pixels = icon.toImage();
        EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0) << "the corner stays transparent";
        // The count matters: an icon with nothing painted would satisfy every colour check,
        // because there would be no pixel to compare.
        EXPECT_GT(expectOnlyColor(pixels, QColor(89, 89, 89)), 20);
    }
}

TEST(ResourcesTest, IconsAreUpright)
{
    // The collapse chevron points up (its tip near the top), expand down.
    const utils::ScreenState state = screenWithDefaultTheme();
    const QImage collapse = utils::getPDFAssetImage(state, "collapse").toImage();
    const QImage expand = utils::getPDFAssetImage(state, "expand").toImage();
    // Column 12 runs through the middle of a 24 pixel wide icon; rows 9 and 15 lie above and below
    // its centre. An icon drawn upside down would swap the painted and the empty row, and both
    // pairs of checks would fail.
    EXPECT_GT(collapse.pixelColor(12, 9).alpha(), 200);
    EXPECT_EQ(collapse.pixelColor(12, 15).alpha(), 0);
    EXPECT_GT(expand.pixelColor(12, 15).alpha(), 200);
    EXPECT_EQ(expand.pixelColor(12, 9).alpha(), 0);
}

TEST(ResourcesTest, IconsFollowTheThemeOfTheMomentAndNeedOne)
{
    utils::ScreenState state = screenWithDefaultTheme();
    // The theme is copied, changed and set again, so the icon can only show 200, 0, 100 if the
    // drawing reads the state's theme at the time of the call.
    Theme theme = state.theme();
    theme.fontSecondaryColor = QColor(200, 0, 100);
    state.setTheme(theme);
    EXPECT_GT(expectOnlyColor(utils::getPDFAssetImage(state, "cog").toImage(), QColor(200, 0, 100)), 20);

    const utils::ScreenState unthemed;
    // The two failures differ: a state without a theme raises ScreenValueUnset for a valid name,
    // while a themed state raises invalid_argument for a name that is no icon.
    EXPECT_THROW(utils::getPDFAssetImage(unthemed, "cog"), utils::ScreenValueUnset);
    EXPECT_THROW(utils::getPDFAssetImage(state, "logo"), std::invalid_argument);
}

TEST(ResourcesTest, AMissingResourceGivesAnEmptyImageAndOneLine)
{
    const testing::CapturedConsole console;
    // Building the resource by hand skips the name check of the lookups, which would throw before
    // any loading was tried.
    EXPECT_TRUE(utils::iconImage(FileResource{"absent"}, Qt::black).isNull());
    EXPECT_TRUE(ImageResource{"absent"}.image().isNull());
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Warning: no icon resource named absent",
                                                         "Warning: no image resource named absent"}));
}

TEST(ResourcesTest, TintKeepsCoverageAndDiscardsColours)
{
    QPixmap source(10, 10);
    // A new QPixmap has undefined contents, so it must be cleared before the unpainted corner can
    // be expected to stay transparent.
    source.fill(Qt::transparent);
    {
        // The inner scope destroys the painter, and so ends the painting, before the pixmap is
        // read.
        QPainter painter(&source);
        // The left half is opaque, the upper right quarter has alpha 102 (102 / 255 = 0.4), and
        // the lower right quarter stays empty: one area each for full, partial and no coverage.
        painter.fillRect(0, 0, 5, 10, QColor(255, 0, 0, 255));
        painter.fillRect(5, 0, 5, 5, QColor(0, 255, 0, 102));
    }
    const QImage tinted = utils::applyTintToImage(source, QColor(0, 0, 255)).toImage();
    EXPECT_EQ(tinted.size(), QSize(10, 10));
    EXPECT_EQ(tinted.pixelColor(1, 1), QColor(0, 0, 255, 255));
    EXPECT_EQ(tinted.pixelColor(7, 2).alpha(), 102);
    EXPECT_EQ(tinted.pixelColor(7, 2).blue(), 255);
    EXPECT_EQ(tinted.pixelColor(7, 2).red(), 0);
    EXPECT_EQ(tinted.pixelColor(7, 7).alpha(), 0);
}

TEST(ResourcesTest, AspectFitKeepsTheRatioAndRefusesEmptySizes)
{
    struct FitCase {
        QRectF rect;
        QSize image;
        std::optional<QSizeF> fitted;
    };
    // In the first case the scale is the smaller of 100 / 200 and 25 / 100, that is 0.25, which
    // gives 50 by 25. In the third it is the smaller of 100 / 50 and 100 / 200, that is 0.5, which
    // gives 25 by 100.
    const FitCase cases[] = {
        {QRectF(0, 0, 100, 25), QSize(200, 100), QSizeF(50, 25)},
        {QRectF(0, 0, 100, 25), QSize(40, 10), QSizeF(100, 25)},      // enlarged; equal ratios take the width
        {QRectF(30, 40, 100, 100), QSize(50, 200), QSizeF(25, 100)},  // the origin plays no part
        {QRectF(0, 0, 100, 25), QSize(0, 0), std::nullopt},
        {QRectF(0, 0, 0, 25), QSize(40, 10), std::nullopt},
    };
    for (const FitCase& c : cases) {
        QImage image(c.image, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const auto fitted = utils::aspectFitImage(c.rect, image);
        // Both optionals must agree before the check below may dereference the expected one.
        ASSERT_EQ(fitted.has_value(), c.fitted.has_value()) << c.image.width() << "x" << c.image.height();
        if (fitted) {
            EXPECT_EQ(fitted->deviceIndependentSize(), *c.fitted);
        }
    }
}

}  // namespace
}  // namespace vardenix::models
