#pragma once

#include <QFont>
#include <map>
#include <optional>
#include <string>

#include "modules/records/Record.h"
#include "platform/ui/QtRecordSupport.h"

namespace vardenix::platform::ui {
class FontCatalog;
}
namespace vardenix::utils {
class ScreenState;
}

namespace vardenix::models {

// The eight fonts every text of the consent screen uses: title = base + 2,
// body = base, small = base - 2, tiny = base - 4, regular and bold. The sizes
// are the screen's points, one point a pixel, so every font's size is a
// pixel size (QFont::pixelSize). A person can read each of them: no font is
// under 10 pixels, and the title fonts and the bold ones, in which the screen
// draws its titles, are at least 11 pixels.
// A record: equality field by field (QFont's own), hashOf, toString.
struct FontTheme {
    QFont regularTitle;
    QFont regularBody;
    QFont regularSmall;
    QFont regularTiny;
    QFont boldTitle;
    QFont boldBody;
    QFont boldSmall;
    QFont boldTiny;
    bool operator==(const FontTheme&) const = default;
};
VARDENIX_RECORD(FontTheme,
                (regularTitle, regularBody, regularSmall, regularTiny, boldTitle, boldBody, boldSmall, boldTiny))

// The least sizes of the screen's texts, in pixels: every text, and every
// title (the title fonts and the bold ones).
inline constexpr int minimumTextPixels = 10;
inline constexpr int minimumTitlePixels = 11;

// `fonts` with every size below its floor raised to the floor; family,
// weight and style kept. Sizes are pixel sizes afterwards.
FontTheme withReadableSizes(FontTheme fonts);

// The host's own fonts, under the keys "Regular" and "Bold" (the facade's
// VardenixView::Fonts). Their family, weight and style are kept; their size
// is replaced by the screen's sizes, in pixels.
using CustomFonts = std::map<std::string, QFont>;

// The font theme of a screen being constructed, from the family text and the
// base size of `state.localizedSettings()`'s customization and the host's
// fonts. The family text is a comma-separated list, read part by part (parts
// neither trimmed nor case-folded): "BlinkMacSystemFont" or "-apple-system"
// stop the search; an installed family, or one of arial, georgia, helvetica,
// verdana, is used by its name (the bold one with "-Bold"; Arial as ArialMT
// and Arial-BoldMT); any other part asks for the host's fonts unless a later
// part decides. Whatever cannot be had ends in the catalog's system fonts,
// with at most one of two "WARNING: ..." lines on the Console.
//
// Stores the fonts in `state` (replacing any earlier screen's) and answers
// them. Throws ScreenValueUnset when the localized settings are not set yet.
const FontTheme& computeFontTheme(utils::ScreenState& state, const std::optional<CustomFonts>& customFonts);
const FontTheme& computeFontTheme(utils::ScreenState& state, const std::optional<CustomFonts>& customFonts,
                                  const platform::ui::FontCatalog& catalog);

}  // namespace vardenix::models
