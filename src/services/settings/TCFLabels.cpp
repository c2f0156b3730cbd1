/*
 * Builds the TCF second layer's record from a single description text, so that both of its
 * description fields start out equal.
 */
#include "services/settings/TCFLabels.h"

#include <utility>

namespace vardenix::services::settings {

TCFSecondLayer TCFSecondLayer::make(std::string title, std::string description, bool isOverlayEnabled, TCFTabs tabs)
{
    // Copied first, because the return statement moves from `description`.
    std::string tcfSecondLayerDescription = description;
    return TCFSecondLayer{std::move(description), isOverlayEnabled, std::move(tabs), std::move(title),
                          std::move(tcfSecondLayerDescription)};
}

}  // namespace vardenix::services::settings
