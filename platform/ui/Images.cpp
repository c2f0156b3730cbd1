/*
 * Draws SVG files, tints pixmaps, fits images into a box and decodes raster bytes. The drawing
 * functions size their pixmaps in device pixels and set the device ratio before painting, so
 * drawing coordinates stay in points. Decoding goes from signature to named reader to declared
 * size, and reads pixels only after all three pass.
 */
#include "platform/ui/Images.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace vardenix::platform::ui {

qreal screenScale()
{
    return qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
}

std::optional<QPixmap> renderSvg(const QString& path)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return std::nullopt;
    const QRectF box = renderer.viewBoxF();
    if (box.isEmpty()) return std::nullopt;

    const qreal scale = screenScale();
    // A 24 by 24 view box at ratio 2 gives a 48 by 48 pixel pixmap that still measures 24 by 24
    // points.
    QPixmap pixmap((box.size() * scale).toSize());
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the device ratio set, the painter works in points.
    renderer.render(&painter, QRectF(QPointF(0, 0), box.size()));
    return pixmap;
}

QPixmap tinted(const QPixmap& source, const QColor& color)
{
    QPixmap result(source.size());
    result.setDevicePixelRatio(source.devicePixelRatio());
    result.fill(Qt::transparent);
    // A painter cannot begin on a null pixmap, so an empty source returns here.
    if (source.isNull()) return result;
    QPainter painter(&result);
    painter.drawPixmap(0, 0, source);
    // SourceIn keeps the fill only where pixels are already covered, so the source must be drawn
    // first.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), color);
    return result;
}

std::optional<QPixmap> aspectFit(const QSizeF& box, const QImage& image)
{
    const qreal w = image.width();
    const qreal h = image.height();
    // The negated comparisons also refuse a NaN side, which "<= 0" would let through.
    if (w <= 0 || h <= 0 || !(box.width() > 0) || !(box.height() > 0)) return std::nullopt;
    // The smaller factor wins: a 400 by 100 image in a 100 by 50 box has factors 0.25 and 0.5, so
    // it becomes 100 by 25.
    const qreal scale = box.width() / w > box.height() / h ? box.height() / h : box.width() / w;
    const QSizeF fitted(w * scale, h * scale);

    const qreal ratio = screenScale();
    QPixmap pixmap((fitted * ratio).toSize());
    // A very thin image can round to no pixels: 1000 by 1 in a 100 by 100 box is 0.1 high, which
    // at ratio 1 rounds to 0.
    if (pixmap.isNull()) return std::nullopt;
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), fitted), image);
    return pixmap;
}

namespace {

// The format whose signature the bytes start with, among the raster formats
// a logo may come in; null for any other bytes.
const char* rasterFormatOf(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (bytes.starts_with("\xff\xd8\xff")) return "jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
    // RIFF is a container for several formats, so the tag at byte 8 must match too. The length
    // check comes first because substr throws when its start is past the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
        return QImageReader::supportedImageFormats().contains("webp") ? "webp" : nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<QImage> decodeImage(std::string_view bytes)
{
    const char* format = rasterFormatOf(bytes);
    if (format == nullptr) return std::nullopt;

    // The reader keeps a pointer to this buffer, so the buffer is declared first and outlives it.
    QBuffer buffer;
    buffer.setData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer, format);
    // Only the named format's reader, whatever the bytes say further on.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // An image that declares 5000 by 10 stops here, as does one whose reader cannot tell its size
    // beforehand.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > maxDecodedSide || declared.height() > maxDecodedSide) {
        return std::nullopt;
    }

    QImage image;
    if (!reader.read(&image)) return std::nullopt;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    // The limit is checked again on the result, so it does not rest on the declared size alone.
    if (image.width() > maxDecodedSide || image.height() > maxDecodedSide) return std::nullopt;
    return image;
}

}  // namespace vardenix::platform::ui
