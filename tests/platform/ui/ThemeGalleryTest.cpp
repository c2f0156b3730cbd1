// Renders the theme's building blocks to PNG files under <build>/gallery/ so
// a person can look at them. Nothing here compares pixels.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "models/FontTheme.h"
#include "models/MR.h"
#include "models/Theme.h"
#include "services/settings/UISettings.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"

namespace vardenix {
namespace {

void saveAndCheck(QWidget& widget, const QString& name)
{
    // The page is not shown, so it has to be given the size its layout asks for before it is
    // grabbed.
    widget.adjustSize();
    screentest::saveToGallery(widget, name);
    // Reads the file back, so a picture that was saved but cannot be loaded fails too. A failed
    // ASSERT inside saveToGallery leaves only that function, so this line runs in that case as
    // well.
    EXPECT_FALSE(QImage(screentest::galleryPath(name)).isNull());
}

utils::ScreenState themedScreen()
{
    utils::ScreenState state;
    services::settings::UISettings settings;
    settings.customization.color.primary = "#0045A5";
    settings.customization.font = {"", 14};
    // The settings go in before the two steps below, which are given the state to work from.
    state.setLocalizedSettings(settings);
    models::computeFontTheme(state, std::nullopt);
    models::computeTheme(state);
    return state;
}

// The label is made without a parent. Adding it to the grid of a page hands it to that page, which
// deletes it, so a caller must put the result into such a layout.
QLabel* caption(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    // HexArgb keeps the alpha, which the short form of name() drops: half-transparent black gives
    // #80000000 instead of #000000.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* picture(const QPixmap& pixmap)
{
    auto* label = new QLabel;
    label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

TEST(ThemeGalleryTest, IconsAndBitmaps)
{
    // Held in a named variable for the whole test, because the references taken from it below may
    // point into it.
    const utils::ScreenState state = themedScreen();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    const std::vector<std::string> icons{"check", "close",  "cog",  "collapse", "copy",
                                         "cross", "expand", "help", "link"};

    QWidget page;
    page.setObjectName(QStringLiteral("themeIconsGallery"));
    // The rule is bound to the object name set above. Without that selector the labels on the page
    // would inherit the background as well.
    page.setStyleSheet(QStringLiteral("#themeIconsGallery { background: %1; }").arg(theme.backgroundColor.name()));
    auto* grid = new QGridLayout(&page);
    grid->setSpacing(12);
    grid->addWidget(caption(QStringLiteral("icon (secondary font colour)"), fonts.boldSmall, theme.fontColor), 0, 0);
    grid->addWidget(caption(QStringLiteral("tinted in brand colour"), fonts.boldSmall, theme.fontColor), 1, 0);
    grid->addWidget(caption(QStringLiteral("bitmap"), fonts.boldSmall, theme.fontColor), 2, 0);
    // Column 0 holds the row captions, so the nine icons take columns 1 to 9.
    int column = 1;
    for (const std::string& name : icons) {
        // One name is looked up in several ways, so each column shows the same icon tinted from
        // the state, tinted in the brand colour and as a bitmap, with its name below. A mismatch
        // between them is visible at a glance.
        const models::FileResource& file = models::getGeneratedFiles(name);
        grid->addWidget(picture(utils::getPDFAssetImage(state, name)), 0, column);
        grid->addWidget(picture(utils::iconImage(file, theme.brandColor)), 1, column);
        grid->addWidget(picture(models::getGeneratedImages(name).image()), 2, column);
        grid->addWidget(caption(QString::fromStdString(name), fonts.regularTiny, theme.fontSecondaryColor), 3, column);
        ++column;
    }
    // Spans columns 1 to 4, so that a wide logo does not stretch the first icon column alone.
    grid->addWidget(picture(models::MR::images().logo.image()), 4, 1, 1, 4, Qt::AlignLeft);
    grid->addWidget(caption(QStringLiteral("logo"), fonts.regularTiny, theme.fontSecondaryColor), 4, 0);

    saveAndCheck(page, QStringLiteral("theme-icons"));
}

TEST(ThemeGalleryTest, ThemeSwatchAndFonts)
{
    const utils::ScreenState state = themedScreen();
    const models::Theme& t = state.theme();
    const models::FontTheme& f = state.fontTheme();
    // Names and members are paired by hand, here and in the font list below; a new colour or font
    // appears in the picture only once it is added.
    const std::vector<std::pair<QString, QColor>> colours{
        {"backgroundColor", t.backgroundColor},           {"brandColor", t.brandColor},
        {"brandSecondaryColor", t.brandSecondaryColor},   {"brandTertiaryColor", t.brandTertiaryColor},
        {"brandQuaternaryColor", t.brandQuaternaryColor}, {"fontColor", t.fontColor},
        {"fontSecondaryColor", t.fontSecondaryColor},     {"fontTertiaryColor", t.fontTertiaryColor},
        {"fontQuaternaryColor", t.fontQuaternaryColor}};
    const std::vector<std::pair<QString, QFont>> samples{
        {"regularTitle", f.regularTitle}, {"regularBody", f.regularBody}, {"regularSmall", f.regularSmall},
        {"regularTiny", f.regularTiny},   {"boldTitle", f.boldTitle},     {"boldBody", f.boldBody},
        {"boldSmall", f.boldSmall},       {"boldTiny", f.boldTiny}};

    QWidget page;
    page.setObjectName(QStringLiteral("themeSwatchGallery"));
    page.setStyleSheet(QStringLiteral("#themeSwatchGallery { background: white; }"));
    auto* grid = new QGridLayout(&page);
    int row = 0;
    for (const auto& [name, colour] : colours) {
        auto* swatch = new QLabel;
        // An empty label has no content to take a size from.
        swatch->setFixedSize(96, 28);
        // The swatch is drawn with its alpha over the white page, but the caption beside it prints
        // name() without alpha. A translucent colour can therefore look lighter than its printed
        // value.
        swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #c0c0c0; border-radius: 4px;")
                                  .arg(colour.name(QColor::HexArgb)));
        grid->addWidget(swatch, row, 0);
        grid->addWidget(caption(name + QStringLiteral("  ") + colour.name(), f.regularSmall, t.fontColor), row, 1,
                        Qt::AlignLeft);
        ++row;
    }
    // Back to the top: the font samples fill column 2 beside the colours. There are eight of them
    // against nine colours, so the last row has no sample.
    row = 0;
    for (const auto& [name, font] : samples) {
        grid->addWidget(caption(name + QStringLiteral(": Privacy settings"), font, t.fontColor), row++, 2,
                        Qt::AlignLeft);
    }

    saveAndCheck(page, QStringLiteral("theme-swatch"));
}

}  // namespace
}  // namespace vardenix
