#include "models/FontTheme.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/foundation/Console.h"
#include "platform/ui/FontCatalog.h"
#include "utils/ScreenValues.h"

namespace vardenix::models {

namespace {

enum class FontKind { Default, Device, Known, Custom };

struct ResolvedFamily {
    std::string name = "default";
    FontKind kind = FontKind::Default;
};

constexpr double minimumPixelSize = 1.0;

constexpr std::array<std::string_view, 2> stopFamilies{"BlinkMacSystemFont", "-apple-system"};
constexpr std::array<std::string_view, 4> knownFamilies{"arial", "georgia", "helvetica", "verdana"};

std::vector<std::string> splitAtCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

template <class List>
bool contains(const List& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A custom part lets the search go on: a later part may still name a font.
ResolvedFamily resolveFamily(const std::string& familyText, const std::vector<std::string>& deviceFamilies)
{
    ResolvedFamily resolved;
    for (const std::string& part : splitAtCommas(familyText)) {
        if (contains(stopFamilies, part)) break;
        if (contains(deviceFamilies, part)) return {part, FontKind::Device};
        if (contains(knownFamilies, part)) return {part, FontKind::Known};
        resolved = {part, FontKind::Custom};
    }
    return resolved;
}

struct Sizes {
    double title, body, small, tiny;
};

// The screen's sizes are points of a 375 x 812 screen, one point a pixel:
// a font takes its size in pixels, never in typographic points (at 96 dpi a
// 16-point title would be a 21-pixel font).
QFont inPixels(QFont font, double size)
{
    font.setPixelSize(static_cast<int>(std::lround(std::max(size, minimumPixelSize))));
    return font;
}

FontTheme inPixels(const FontTheme& fonts, const Sizes& s)
{
    return {inPixels(fonts.regularTitle, s.title), inPixels(fonts.regularBody, s.body),
            inPixels(fonts.regularSmall, s.small), inPixels(fonts.regularTiny, s.tiny),
            inPixels(fonts.boldTitle, s.title),    inPixels(fonts.boldBody, s.body),
            inPixels(fonts.boldSmall, s.small),    inPixels(fonts.boldTiny, s.tiny)};
}

FontTheme systemFonts(const platform::ui::FontCatalog& catalog, const Sizes& s)
{
    return {catalog.systemFont(s.title),     catalog.systemFont(s.body),      catalog.systemFont(s.small),
            catalog.systemFont(s.tiny),      catalog.boldSystemFont(s.title), catalog.boldSystemFont(s.body),
            catalog.boldSystemFont(s.small), catalog.boldSystemFont(s.tiny)};
}

FontTheme namedFonts(const std::string& name, const platform::ui::FontCatalog& catalog, const Sizes& s)
{
    QString display = QString::fromStdString(name);
    if (!display.isEmpty() && display[0].isLower()) display[0] = display[0].toUpper();
    const std::string displayName = display.toStdString();
    const bool arial = displayName == "Arial";
    const std::string regularName = arial ? "ArialMT" : displayName;
    const std::string boldName = arial ? "Arial-BoldMT" : displayName + "-Bold";

    std::array<std::optional<QFont>, 8> found;
    const std::array<double, 4> sizes{s.title, s.body, s.small, s.tiny};
    for (std::size_t i = 0; i < 4; ++i) found[4 + i] = catalog.font(boldName, sizes[i]);
    for (std::size_t i = 0; i < 4; ++i) found[i] = catalog.font(regularName, sizes[i]);
    if (std::any_of(found.begin(), found.end(), [](const auto& font) { return !font; })) {
        // The same words whichever of the eight was missing.
        platform::Console::line("WARNING: Unable to find a Bold variant for the font " + name +
                                ". Using fallback default system font");
        return systemFonts(catalog, s);
    }
    return {*found[0], *found[1], *found[2], *found[3], *found[4], *found[5], *found[6], *found[7]};
}

FontTheme customFonts(const std::optional<CustomFonts>& fonts, const platform::ui::FontCatalog& catalog, const Sizes& s)
{
    const auto regular = fonts ? fonts->find("Regular") : CustomFonts::const_iterator{};
    const auto bold = fonts ? fonts->find("Bold") : CustomFonts::const_iterator{};
    if (!fonts || regular == fonts->end() || bold == fonts->end()) {
        platform::Console::line(
            "WARNING: Trying to use a Custom Font but none was given. Using fallback default system font");
        return systemFonts(catalog, s);
    }
    const QFont& r = regular->second;
    const QFont& b = bold->second;
    using platform::ui::withSize;
    return {withSize(r, s.title), withSize(r, s.body), withSize(r, s.small), withSize(r, s.tiny),
            withSize(b, s.title), withSize(b, s.body), withSize(b, s.small), withSize(b, s.tiny)};
}

}  // namespace

const FontTheme& computeFontTheme(utils::ScreenState& state, const std::optional<CustomFonts>& customFonts)
{
    return computeFontTheme(state, customFonts, platform::ui::qtFontCatalog());
}

const FontTheme& computeFontTheme(utils::ScreenState& state, const std::optional<CustomFonts>& fonts,
                                  const platform::ui::FontCatalog& catalog)
{
    const auto& font = state.localizedSettings().customization().font;
    const double base = font.size;
    // A size below one pixel is one pixel: a font of zero or less would
    // take Qt's default size, and the small texts of a tiny base would then
    // be larger than its body text. The order title >= body >= small >= tiny
    // holds whatever the base.
    auto atLeastOnePixel = [](double size) { return std::max(size, minimumPixelSize); };
    const Sizes sizes{atLeastOnePixel(base + 2), atLeastOnePixel(base), atLeastOnePixel(base - 2),
                      atLeastOnePixel(base - 4)};

    const ResolvedFamily family = resolveFamily(font.family, catalog.families());
    switch (family.kind) {
    case FontKind::Default: state.setFontTheme(inPixels(systemFonts(catalog, sizes), sizes)); break;
    case FontKind::Device:
    case FontKind::Known: state.setFontTheme(inPixels(namedFonts(family.name, catalog, sizes), sizes)); break;
    case FontKind::Custom: state.setFontTheme(inPixels(customFonts(fonts, catalog, sizes), sizes)); break;
    }
    return state.fontTheme();
}

}  // namespace vardenix::models
