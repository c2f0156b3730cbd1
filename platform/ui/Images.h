#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <optional>
#include <string_view>

namespace vardenix::platform::ui {

// Image helpers of the consent screen. All are for the GUI thread and need a
// QGuiApplication; none prints anything: callers decide what a failure means.

// The device pixel ratio images are drawn at (the application's; 1 offscreen).
qreal screenScale();

// An SVG file drawn at the size of its view box, in points: the pixmap has
// that size times `screenScale()` in pixels and carries the ratio, on a
// transparent background, upright. Nothing when the file cannot be read or
// is not an SVG document with a non-empty view box.
std::optional<QPixmap> renderSvg(const QString& path);

// A new pixmap of the same size and ratio in which every pixel is `color`,
// with the source's alpha as coverage (the source's colours are discarded).
QPixmap tinted(const QPixmap& source, const QColor& color);

// The image redrawn at the largest size inside `box` that keeps its aspect
// ratio (a small image is enlarged): scale = H/h when W/w > H/h, else W/w.
// Nothing when the image or the box is empty, so no division by zero.
std::optional<QPixmap> aspectFit(const QSizeF& box, const QImage& image);

// The most pixels a decoded image may have on either side.
inline constexpr int maxDecodedSide = 4096;

// Decodes image bytes from outside (a logo the backend serves) as a raster
// image of one of these formats only: PNG, JPEG, GIF, and WebP where Qt has
// a reader for it. The bytes' own signature picks the format and only that
// format's reader sees them, so that no reader for a format that refers to
// other files or addresses (SVG, XPM, ...) ever runs: such bytes, like any
// others, are no image. Nothing, too, when they do not decode, decode to an
// image without pixels, or declare more than `maxDecodedSide` pixels on a
// side (refused before any pixel is allocated).
std::optional<QImage> decodeImage(std::string_view bytes);

}  // namespace vardenix::platform::ui
