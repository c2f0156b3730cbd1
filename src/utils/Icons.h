#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <optional>
#include <string_view>

#include "models/MR.h"

namespace vardenix::utils {

class ScreenState;

// The named vector icon (see models::getGeneratedFiles) drawn at the size of
// its view box and tinted with the `fontSecondaryColor` of `state.theme()`,
// read on every call (so only once a screen has been constructed: throws
// ScreenValueUnset before). Not cached. An unknown name throws as
// getGeneratedFiles does; a missing or unreadable icon file prints one line
// ("Warning: no icon resource named cog") and answers a null pixmap.
QPixmap getPDFAssetImage(const ScreenState& state, std::string_view name);
// The same for a given resource and colour.
QPixmap iconImage(const models::FileResource& icon, const QColor& color);

// A new image of the same size in which every point is `color`, with the
// image's own transparency as coverage.
QPixmap applyTintToImage(const QPixmap& image, const QColor& color);

// The image redrawn at the largest size inside `rect`'s size that keeps its
// aspect ratio (a small image is enlarged; the origin plays no part).
// Nothing when the image or the rectangle is empty.
std::optional<QPixmap> aspectFitImage(const QRectF& rect, const QImage& image);

}  // namespace vardenix::utils
