#pragma once

#include <QColor>

#include "modules/records/Record.h"
#include "platform/ui/QtRecordSupport.h"

namespace vardenix::utils {
class ScreenState;
}

namespace vardenix::models {

// The nine colours every view of the consent screen draws with. A record:
// equality field by field (QColor's own), hashOf, toString.
struct Theme {
    QColor backgroundColor;
    QColor brandColor;
    QColor brandSecondaryColor;
    QColor brandTertiaryColor;
    QColor brandQuaternaryColor;
    QColor fontColor;
    QColor fontSecondaryColor;
    QColor fontTertiaryColor;
    QColor fontQuaternaryColor;
    bool operator==(const Theme&) const = default;
};
VARDENIX_RECORD(Theme, (backgroundColor, brandColor, brandSecondaryColor, brandTertiaryColor, brandQuaternaryColor,
                        fontColor, fontSecondaryColor, fontTertiaryColor, fontQuaternaryColor))

// The theme of a screen being constructed: the brand text is the primary
// colour of `state.localizedSettings()`'s customization, or the base brand
// colour when that text is blank; the other texts and the three tint factors
// are `state.base`'s, read now. `fontQuaternaryColor` is always 245, 245, 245.
// Stores the theme in `state` (replacing any earlier screen's) and answers it.
// Throws ScreenValueUnset when the localized settings are not set yet.
const Theme& computeTheme(utils::ScreenState& state);

}  // namespace vardenix::models
