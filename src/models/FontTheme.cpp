#include "models/FontTheme.h"

#include <QFontInfo>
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
    font.setPixelSize(static_cast<int>(std::lround(size)));
    return font;
}

// The regular and the bold sizes of one base.
struct SizesByWeight {
    Sizes regular, bold;
};

FontTheme inPixels(const FontTheme& fonts, const SizesByWeight& s)
{
    return {inPixels(fonts.regularTitle, s.regular.title), inPixels(fonts.regularBody, s.regular.body),
            inPixels(fonts.regularSmall, s.regular.small), inPixels(fonts.regularTiny, s.regular.tiny),
            inPixels(fonts.boldTitle, s.bold.title),       inPixels(fonts.boldBody, s.bold.body),
            inPixels(fonts.boldSmall, s.bold.small),       inPixels(fonts.boldTiny, s.bold.tiny)};
}

FontTheme systemFonts(const platform::ui::FontCatalog& catalog, const SizesByWeight& s)
{
    const Sizes& r = s.regular;
    const Sizes& b = s.bold;
    return {catalog.systemFont(r.title),     catalog.systemFont(r.body),      catalog.systemFont(r.small),
            catalog.systemFont(r.tiny),      catalog.boldSystemFont(b.title), catalog.boldSystemFont(b.body),
            catalog.boldSystemFont(b.small), catalog.boldSystemFont(b.tiny)};
}

FontTheme namedFonts(const std::string& name, const platform::ui::FontCatalog& catalog, const SizesByWeight& s)
{
    QString display = QString::fromStdString(name);
    if (!display.isEmpty() && display[0].isLower()) display[0] = display[0].toUpper();
    const std::string displayName = display.toStdString();
    const bool arial = displayName == "Arial";
    const std::string regularName = arial ? "ArialMT" : displayName;
    const std::string boldName = arial ? "Arial-BoldMT" : displayName + "-Bold";

    std::array<std::optional<QFont>, 8> found;
    const std::array<double, 4> regularSizes{s.regular.title, s.regular.body, s.regular.small, s.regular.tiny};
    const std::array<double, 4> boldSizes{s.bold.title, s.bold.body, s.bold.small, s.bold.tiny};
    for (std::size_t i = 0; i < 4; ++i) found[4 + i] = catalog.font(boldName, boldSizes[i]);
    for (std::size_t i = 0; i < 4; ++i) found[i] = catalog.font(regularName, regularSizes[i]);
    if (std::any_of(found.begin(), found.end(), [](const auto& font) { return !font; })) {
        // The same words whichever of the eight was missing.
        platform::Console::line("WARNING: Unable to find a Bold variant for the font " + name +
                                ". Using fallback default system font");
        return systemFonts(catalog, s);
    }
    return {*found[0], *found[1], *found[2], *found[3], *found[4], *found[5], *found[6], *found[7]};
}

FontTheme customFonts(const std::optional<CustomFonts>& fonts, const platform::ui::FontCatalog& catalog,
                      const SizesByWeight& s)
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
    const Sizes& rs = s.regular;
    const Sizes& bs = s.bold;
    using platform::ui::withSize;
    return {withSize(r, rs.title), withSize(r, rs.body), withSize(r, rs.small), withSize(r, rs.tiny),
            withSize(b, bs.title), withSize(b, bs.body), withSize(b, bs.small), withSize(b, bs.tiny)};
}

QFont atLeast(QFont font, int floor)
{
    const int pixels = QFontInfo(font).pixelSize();
    if (font.pixelSize() <= 0 || pixels < floor) font.setPixelSize(std::max(pixels, floor));
    return font;
}

}  // namespace

// The screen draws its titles (the header's, the cards', the tabs', the
// decision buttons', the columns') in the title and the bold fonts, so every
// bold font is a title's.
FontTheme withReadableSizes(FontTheme f)
{
    return {atLeast(f.regularTitle, minimumTitlePixels), atLeast(f.regularBody, minimumTextPixels),
            atLeast(f.regularSmall, minimumTextPixels),  atLeast(f.regularTiny, minimumTextPixels),
            atLeast(f.boldTitle, minimumTitlePixels),    atLeast(f.boldBody, minimumTitlePixels),
            atLeast(f.boldSmall, minimumTitlePixels),    atLeast(f.boldTiny, minimumTitlePixels)};
}

const FontTheme& computeFontTheme(utils::ScreenState& state, const std::optional<CustomFonts>& customFonts)
{
    return computeFontTheme(state, customFonts, platform::ui::qtFontCatalog());
}

const FontTheme& computeFontTheme(utils::ScreenState& state, const std::optional<CustomFonts>& fonts,
                                  const platform::ui::FontCatalog& catalog)
{
    const auto& font = state.localizedSettings().customization().font;
    const double base = font.size;
    // The sizes follow the base down to the floors: a small base draws its
    // texts at 10 pixels and its titles at 11, never smaller (and never at
    // zero or less, which Qt would replace by its default size). The order
    // title >= body >= small >= tiny holds in each weight whatever the base.
    const auto floored = [](int floor) { return [floor](double size) { return std::max<double>(size, floor); }; };
    const auto text = floored(minimumTextPixels);
    const auto title = floored(minimumTitlePixels);
    const SizesByWeight sizes{{title(base + 2), text(base), text(base - 2), text(base - 4)},
                              {title(base + 2), title(base), title(base - 2), title(base - 4)}};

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
