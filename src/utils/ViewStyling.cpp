#include "utils/ViewStyling.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "components/Card.h"
#include "components/WrapLabel.h"

namespace vardenix::utils {

namespace {

// Keeps a view's rounded-corner state and, while the view clips, its mask
// in step with the view's size. A child of the view, found by class.
class CornerShape : public QObject {
public:
    explicit CornerShape(QWidget& view) : QObject(&view), view_(view) { view.installEventFilter(this); }

    CornerStyle style;

    void apply()
    {
        if (!style.masksToBounds) {
            view_.clearMask();
            return;
        }
        view_.setMask(shape(view_.size()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &view_ && event->type() == QEvent::Resize) apply();
        return false;
    }

private:
    QRegion shape(const QSize& size) const
    {
        const QRectF bounds(QPointF(0, 0), QSizeF(size));
        const double r = std::clamp(style.radius, 0.0, std::min(bounds.width(), bounds.height()) / 2.0);
        const auto rounded = [&](int bit) { return r > 0 && (style.maskedCorners & bit) != 0; };
        QPainterPath path;
        const double left = bounds.left(), top = bounds.top(), right = bounds.right(), bottom = bounds.bottom();
        path.moveTo(left + (rounded(TopLeftCorner) ? r : 0), top);
        if (rounded(TopRightCorner)) {
            path.lineTo(right - r, top);
            path.arcTo(right - 2 * r, top, 2 * r, 2 * r, 90, -90);
        } else {
            path.lineTo(right, top);
        }
        if (rounded(BottomRightCorner)) {
            path.lineTo(right, bottom - r);
            path.arcTo(right - 2 * r, bottom - 2 * r, 2 * r, 2 * r, 0, -90);
        } else {
            path.lineTo(right, bottom);
        }
        if (rounded(BottomLeftCorner)) {
            path.lineTo(left + r, bottom);
            path.arcTo(left, bottom - 2 * r, 2 * r, 2 * r, 270, -90);
        } else {
            path.lineTo(left, bottom);
        }
        if (rounded(TopLeftCorner)) {
            path.lineTo(left, top + r);
            path.arcTo(left, top, 2 * r, 2 * r, 180, -90);
        } else {
            path.lineTo(left, top);
        }
        path.closeSubpath();
        return QRegion(path.toFillPolygon().toPolygon());
    }

    QWidget& view_;
};

CornerShape* findShape(const QWidget& view)
{
    for (QObject* child : view.children()) {
        if (auto* shape = dynamic_cast<CornerShape*>(child)) return shape;
    }
    return nullptr;
}

// How far a shadow of blur radius `blur` reaches past its card, and how far
// in from the card's edge the blur still changes it.
int shadowPadding(double blur)
{
    return static_cast<int>(std::ceil(std::max(0.0, blur)));
}

// The side of the card a stretchable shadow tile is rendered around: both
// corners with all the blur that reaches in from them, and two uniform
// pixels between them that the tile stretches.
int tileCardSide(double blur, double corner)
{
    return 2 * (2 * shadowPadding(blur) + static_cast<int>(std::ceil(corner)) + 2) + 2;
}

// The shadow of an opaque card of `cardSize` with `corner` radius corners,
// as Qt's blurred drop shadow draws it, on a transparent image padded by the
// shadow's reach on every side; what lies under the card is there too, for
// a shadow offset from its card. Rendered once with the real effect, its
// shadow cast beside the card (an even offset, as the blur halves the
// image) so that the card covers none of it.
QImage renderShadow(const QSize& cardSize, double blur, const QColor& color, double corner, qreal ratio)
{
    const int pad = shadowPadding(blur);
    const QSize padded = cardSize + QSize(2 * pad, 2 * pad);
    const int aside = (padded.width() + 1) / 2 * 2;
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.resize(padded.width() + aside, padded.height());
    auto* card = new components::Card(&host);
    card->setBackground(Qt::white);
    card->setCornerRadius(corner);
    card->setGeometry(QRect(QPoint(pad, pad), cardSize));
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(blur);
    effect->setOffset(aside, 0);
    effect->setColor(color);
    card->setGraphicsEffect(effect);

    QImage image(padded * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    host.render(&image, QPoint(), QRegion(QRect(QPoint(aside, 0), padded)), QWidget::DrawChildren);
    return image;
}

// How long a stretched strip of a tile is made: a side is drawn in copies
// of it, which the painter blends as they are, much faster than stretching
// the tile's two pixels again on every frame.
constexpr int stripLength = 256;

// A look's tile, and the strips made from it so far, by the part of the tile
// they stretch.
struct ShadowTile {
    QImage image;
    std::map<std::tuple<int, int, int, int>, QImage> strips;

    const QImage& strip(const QRect& source, Qt::Orientation along)
    {
        const std::tuple<int, int, int, int> key{source.x(), source.y(), source.width(), source.height()};
        auto found = strips.find(key);
        if (found != strips.end()) return found->second;
        const QSize size =
            along == Qt::Horizontal ? QSize(stripLength, source.height()) : QSize(source.width(), stripLength);
        return strips.emplace(key, image.copy(source).scaled(size)).first->second;
    }
};

// The tile of a look, rendered once per process. A screen has a handful of
// looks (the sizes of cards shorter than a tile among them); a runaway
// number starts the set over.
ShadowTile& shadowTile(const QSize& cardSize, double blur, const QColor& color, double corner, qreal ratio)
{
    using Key = std::tuple<int, int, double, QRgb, double, qreal>;
    static std::map<Key, ShadowTile> tiles;
    const Key key{cardSize.width(), cardSize.height(), blur, color.rgba(), corner, ratio};
    auto found = tiles.find(key);
    if (found != tiles.end()) return found->second;
    if (tiles.size() > 256) tiles.clear();
    return tiles.emplace(key, ShadowTile{renderShadow(cardSize, blur, color, corner, ratio), {}}).first->second;
}

}  // namespace

DropShadow::DropShadow(QObject* parent) : QGraphicsEffect(parent) {}

void DropShadow::setBlurRadius(double radius)
{
    blurRadius_ = std::max(0.0, radius);
    updateBoundingRect();
}

void DropShadow::setOffset(const QPointF& offset)
{
    offset_ = offset;
    updateBoundingRect();
}

void DropShadow::setColor(const QColor& color)
{
    color_ = color;
    update();
}

QRectF DropShadow::boundingRectFor(const QRectF& rect) const
{
    const double pad = shadowPadding(blurRadius_);
    return rect.united(rect.translated(offset_).adjusted(-pad, -pad, pad, pad));
}

namespace {

// One of the nine pieces of a stretched tile: where it goes and what of the
// tile it shows. Along an axis where the two lengths differ the piece
// stretches a strip that is the same all along, so any part of the target
// shows the same strip.
struct TilePiece {
    QRect target;
    QRect source;
};

// Draws what of `piece` lies outside `hidden`: an unstretched part copied
// from the tile, a part stretched along one side in copies of its strip.
void drawPieceOutside(QPainter& painter, const TilePiece& piece, const QRegion& hidden, ShadowTile& tile, qreal ratio)
{
    if (piece.target.isEmpty() || piece.source.isEmpty()) return;
    const bool wide = piece.target.width() != piece.source.width();
    const bool tall = piece.target.height() != piece.source.height();
    const auto draw = [&](const QRect& part) {
        QRect source = piece.source;
        if (!wide) {
            source.setLeft(piece.source.left() + part.left() - piece.target.left());
            source.setWidth(part.width());
        }
        if (!tall) {
            source.setTop(piece.source.top() + part.top() - piece.target.top());
            source.setHeight(part.height());
        }
        if (ratio == 1.0 && !wide && !tall) {
            painter.drawImage(part.topLeft(), tile.image, source);
        } else if (ratio == 1.0 && wide != tall) {
            const QImage& strip = tile.strip(source, wide ? Qt::Horizontal : Qt::Vertical);
            const int length = wide ? part.width() : part.height();
            for (int at = 0; at < length; at += stripLength) {
                const int run = std::min(stripLength, length - at);
                if (wide) {
                    painter.drawImage(QPoint(part.left() + at, part.top()), strip, QRect(0, 0, run, strip.height()));
                } else {
                    painter.drawImage(QPoint(part.left(), part.top() + at), strip, QRect(0, 0, strip.width(), run));
                }
            }
        } else {
            const QRectF inTile(source.x() * ratio, source.y() * ratio, source.width() * ratio,
                                source.height() * ratio);
            painter.drawImage(QRectF(part), tile.image, inTile);
        }
    };
    if (hidden.isEmpty() || !hidden.intersects(piece.target)) {
        draw(piece.target);
        return;
    }
    for (const QRect& part : QRegion(piece.target).subtracted(hidden)) draw(part);
}

}  // namespace

void DropShadow::draw(QPainter* painter)
{
    const QRect bounds = sourceBoundingRect(Qt::LogicalCoordinates).toAlignedRect();
    if (color_.alpha() > 0 && !bounds.isEmpty()) {
        const auto* card = qobject_cast<const components::Card*>(parent());
        const double corner =
            card ? std::min(card->cornerRadius(), std::min(bounds.width(), bounds.height()) / 2.0) : 0;
        const int pad = shadowPadding(blurRadius_);
        const int side = tileCardSide(blurRadius_, corner);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QRect target = bounds.translated(offset_.toPoint()).adjusted(-pad, -pad, pad, pad);
        // Along a side at least a tile long the tile's middle two pixels are
        // stretched; a shorter side takes a tile of its own length, drawn as
        // it is. Either way the corners and edges come from the tile.
        const QSize tileCard(std::min(bounds.width(), side), std::min(bounds.height(), side));
        const auto margins = [&](int length, int tileLength) -> std::pair<int, int> {
            const int padded = tileLength + 2 * pad;
            if (length >= side) return {side / 2 - 1 + pad, side / 2 - 1 + pad};
            return {padded / 2, padded - padded / 2};
        };
        const auto [left, right] = margins(bounds.width(), tileCard.width());
        const auto [top, bottom] = margins(bounds.height(), tileCard.height());
        ShadowTile& tile = shadowTile(tileCard, blurRadius_, color_, corner, ratio);
        const QSize tileSize = tileCard + QSize(2 * pad, 2 * pad);
        // What an opaque card covers of its own shadow is never drawn: all
        // of it but the rounded corners.
        QRegion hidden;
        if (card && card->background().isValid() && card->background().alpha() == 255) {
            const int round = static_cast<int>(std::ceil(corner)) + 1;
            hidden = QRegion(bounds.adjusted(round, 0, -round, 0)).united(bounds.adjusted(0, round, 0, -round));
        }
        const int targetX[] = {target.left(), target.left() + left, target.right() + 1 - right, target.right() + 1};
        const int targetY[] = {target.top(), target.top() + top, target.bottom() + 1 - bottom, target.bottom() + 1};
        const int sourceX[] = {0, left, tileSize.width() - right, tileSize.width()};
        const int sourceY[] = {0, top, tileSize.height() - bottom, tileSize.height()};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const TilePiece piece{
                    QRect(QPoint(targetX[column], targetY[row]), QPoint(targetX[column + 1] - 1, targetY[row + 1] - 1)),
                    QRect(QPoint(sourceX[column], sourceY[row]),
                          QPoint(sourceX[column + 1] - 1, sourceY[row + 1] - 1))};
                // A corner is small: copied whole rather than cut around the card.
                const bool corner = row != 1 && column != 1;
                drawPieceOutside(*painter, piece, corner ? QRegion() : hidden, tile, ratio);
            }
        }
    }
    drawSource(painter);
}

QColor defaultShadowColor()
{
    QColor color(Qt::black);
    color.setAlphaF(0.15f);
    return color;
}

void addDropShadow(QWidget& view, double radius, double offsetX, double offsetY, const QColor& color)
{
    auto* shadow = new DropShadow(&view);
    shadow->setBlurRadius(radius);
    shadow->setOffset(QPointF(offsetX, offsetY));
    shadow->setColor(color);
    view.setGraphicsEffect(shadow);
}

CornerStyle cornerStyle(const QWidget& view)
{
    const CornerShape* shape = findShape(view);
    return shape ? shape->style : CornerStyle{};
}

void roundCorners(QWidget& view, double radius, bool, bool, bool, bool, bool shouldRoundTopLeft,
                  bool shouldRoundTopRight, bool shouldRoundBottomLeft, bool shouldRoundBottomRight)
{
    CornerShape* shape = findShape(view);
    if (!shape) shape = new CornerShape(view);
    shape->style.radius = radius;
    if (!(shouldRoundTopLeft && shouldRoundTopRight && shouldRoundBottomLeft && shouldRoundBottomRight)) {
        shape->style.maskedCorners =
            (shouldRoundTopLeft ? TopLeftCorner : 0) | (shouldRoundTopRight ? TopRightCorner : 0) |
            (shouldRoundBottomLeft ? BottomLeftCorner : 0) | (shouldRoundBottomRight ? BottomRightCorner : 0);
        shape->style.masksToBounds = true;
    }
    shape->apply();
}

void setAlpha(QWidget& view, double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect());
    if (alpha >= 1.0) {
        if (opacity) view.setGraphicsEffect(nullptr);
        return;
    }
    if (!opacity) {
        opacity = new QGraphicsOpacityEffect(&view);
        view.setGraphicsEffect(opacity);
    }
    opacity->setOpacity(alpha);
}

double alpha(const QWidget& view)
{
    const auto* opacity = qobject_cast<const QGraphicsOpacityEffect*>(view.graphicsEffect());
    return opacity ? opacity->opacity() : 1.0;
}

void showSlimScrollBar(QScrollArea& area, const QColor& handle)
{
    constexpr int width = 6;
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area.verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: %1px; background: transparent; margin: 0px; border: none; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(width)
            .arg(handle.name(QColor::HexArgb))
            .arg(width / 2));
}

void setBackgroundColor(QWidget& view, const QColor& color)
{
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, color);
    view.setPalette(palette);
    view.setAutoFillBackground(true);
}

QFont scaledFont(QFont font, double scale, double minimumScale)
{
    scale = std::clamp(scale, minimumScale, 1.0);
    if (font.pixelSize() > 0) {
        const int size = font.pixelSize();
        const int least = static_cast<int>(std::ceil(size * minimumScale - 1e-9));
        font.setPixelSize(std::max({1, least, static_cast<int>(std::floor(size * scale + 1e-9))}));
    } else if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    return font;
}

double largestFittingScale(const QFont& font, double minimumScale, const std::function<bool(const QFont&)>& fits)
{
    if (fits(font)) return 1.0;
    if (font.pixelSize() > 0) {
        const int size = font.pixelSize();
        for (int pixels = size - 1; pixels >= 1; --pixels) {
            const double scale = static_cast<double>(pixels) / size;
            if (scale < minimumScale) break;
            if (fits(scaledFont(font, scale, minimumScale))) return scale;
        }
        return minimumScale;
    }
    // A point size: a fine search between the least scale and the whole.
    double low = minimumScale;
    double high = 1.0;
    if (!fits(scaledFont(font, low, minimumScale))) return low;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        (fits(scaledFont(font, middle, minimumScale)) ? low : high) = middle;
    }
    return low;
}

QString qtText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void setTextColor(QWidget& view, const QColor& color)
{
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    view.setPalette(palette);
}

void styleLabel(QLabel& label, const QFont& font, const QColor& color, bool wraps)
{
    label.setTextFormat(Qt::PlainText);
    label.setFont(font);
    setTextColor(label, color);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setWordWrap(wraps);
}

QLabel* makeLabel(std::string_view text, const QFont& font, const QColor& color, bool wraps, QWidget* parent)
{
    QLabel* label = wraps ? new components::WrapLabel(parent) : new QLabel(parent);
    styleLabel(*label, font, color, wraps);
    label->setText(qtText(text));
    return label;
}

QWidget* makeLine(const QColor& color, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    setBackgroundColor(*line, color);
    return line;
}

}  // namespace vardenix::utils
