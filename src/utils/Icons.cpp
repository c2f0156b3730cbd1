/*
 * Draws icon resources in one colour and passes plain tinting and fitting on to the platform's
 * image helpers.
 */
#include "utils/Icons.h"

#include "platform/foundation/Console.h"
#include "platform/ui/Images.h"
#include "utils/ScreenValues.h"

namespace vardenix::utils {

QPixmap getPDFAssetImage(const ScreenState& state, std::string_view name)
{
    // Looked up before the theme is read, so an unknown name throws first even when no theme is
    // set.
    const models::FileResource& icon = models::getGeneratedFiles(name);
    return iconImage(icon, state.theme().fontSecondaryColor);
}

QPixmap iconImage(const models::FileResource& icon, const QColor& color)
{
    // Without a bundle no drawing is tried, and both failures share the warning below.
    const auto drawn = models::MR::bundle().found ? platform::ui::renderSvg(icon.path()) : std::nullopt;
    if (!drawn) {
        platform::Console::line("Warning: no icon resource named " + icon.name);
        return {};
    }
    return platform::ui::tinted(*drawn, color);
}

QPixmap applyTintToImage(const QPixmap& image, const QColor& color)
{
    return platform::ui::tinted(image, color);
}

std::optional<QPixmap> aspectFitImage(const QRectF& rect, const QImage& image)
{
    return platform::ui::aspectFit(rect.size(), image);
}

}  // namespace vardenix::utils
