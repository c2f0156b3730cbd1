/*
 * Resolves one brand text and one font text, turns each into variants through uiColorWithHex with
 * 1.0 or a shared tint factor, then hands the finished set to the screen state and answers the
 * state's own copy.
 */
#include "models/Theme.h"

#include <QString>

#include "utils/Colors.h"
#include "utils/ScreenValues.h"

namespace vardenix::models {

const Theme& computeTheme(utils::ScreenState& state)
{
    const utils::BaseValues& base = state.base;
    // Read before anything is stored, so a throw here leaves the state's theme as it was.
    const std::string& primary = state.localizedSettings().customization().color.primary;
    // Trimming serves only this test: a text of spaces alone also selects the base colour.
    const std::string& brand = QString::fromStdString(primary).trimmed().isEmpty() ? base.baseBrandColor : primary;

    using utils::uiColorWithHex;
    Theme theme{
        .backgroundColor = uiColorWithHex(base.baseBackgroundColor, 1.0),
        .brandColor = uiColorWithHex(brand, 1.0),
        .brandSecondaryColor = uiColorWithHex(brand, base.secondaryTintFactor),
        .brandTertiaryColor = uiColorWithHex(brand, base.tertiaryTintFactor),
        .brandQuaternaryColor = uiColorWithHex(brand, base.quaternaryTintFactor),
        .fontColor = uiColorWithHex(base.baseFontColor, 1.0),
        .fontSecondaryColor = uiColorWithHex(base.baseFontColor, base.secondaryTintFactor),
        .fontTertiaryColor = uiColorWithHex(base.baseFontColor, base.tertiaryTintFactor),
        // A fixed grey: it does not follow the base font colour.
        .fontQuaternaryColor = QColor(245, 245, 245),
    };
    state.setTheme(std::move(theme));
    return state.theme();
}

}  // namespace vardenix::models
