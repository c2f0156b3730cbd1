#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPointF>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>

namespace vardenix::utils {

// What a view's shadow, corners and opacity are in this screen. A widget
// carries at most one graphics effect: a drop shadow or an alpha below 1,
// never both (setting one replaces the other).

// Black at alpha 0.15, the shadow colour the panes use.
QColor defaultShadowColor();

// The soft shadow around a card, drawn outside the card's bounds. It looks
// as Qt's blurred drop shadow does around an opaque rectangle with the
// card's rounded corners (components::Card's corner radius; square for any
// other widget), but blurs only once per look: the shadow is a small
// pre-rendered tile stretched around the card, and the card itself is
// painted straight onto the screen, not through an offscreen copy. Of an
// opaque card's shadow only what shows beside it is drawn; a card that is
// not opaque inside its rounded shape shows the shadow through it.
class DropShadow : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit DropShadow(QObject* parent = nullptr);

    double blurRadius() const { return blurRadius_; }
    void setBlurRadius(double radius);
    QPointF offset() const { return offset_; }
    void setOffset(const QPointF& offset);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double blurRadius_ = 1.0;
    QPointF offset_{8, 8};
    QColor color_{63, 63, 63, 180};
};

// Gives `view` a drop shadow (a DropShadow) drawn outside its bounds: blur radius `radius`,
// offset (`offsetX`, `offsetY`), in `color` as given (its alpha is the
// shadow's opacity). Replaces any earlier shadow.
void addDropShadow(QWidget& view, double radius = 5.0, double offsetX = 0, double offsetY = 0,
                   const QColor& color = defaultShadowColor());

// Corner bits of `CornerStyle::maskedCorners`.
enum CornerBit : int { TopLeftCorner = 1, TopRightCorner = 2, BottomLeftCorner = 4, BottomRightCorner = 8 };
inline constexpr int allCorners = TopLeftCorner | TopRightCorner | BottomLeftCorner | BottomRightCorner;

// A view's rounded-corner state. A view that never went through
// `roundCorners` has radius 0, all four corners and no clipping.
struct CornerStyle {
    double radius = 0;
    int maskedCorners = allCorners;
    // When true the view (children included) is clipped to its rounded
    // shape, kept in step with the view's size.
    bool masksToBounds = false;
    bool operator==(const CornerStyle&) const = default;
};
CornerStyle cornerStyle(const QWidget& view);

// Sets the corner radius. When all four corner flags are true that is all
// (the corner set and the clipping stay as they were); otherwise only the
// flagged corners are rounded and the view is clipped to that shape. The
// four side flags have no effect.
void roundCorners(QWidget& view, double radius, bool shouldRoundTop, bool shouldRoundRight, bool shouldRoundBottom,
                  bool shouldRoundLeft, bool shouldRoundTopLeft, bool shouldRoundTopRight, bool shouldRoundBottomLeft,
                  bool shouldRoundBottomRight);

// Fills the view's background with `color` (an opaque view, as a plain
// container of the screen is).
void setBackgroundColor(QWidget& view, const QColor& color);

// `font` drawn at `scale` of its size, never below `minimumScale`: a pixel
// size in whole pixels (rounded down, but not below the minimum's pixels),
// a point size as it comes.
QFont scaledFont(QFont font, double scale, double minimumScale);
// The largest scale from 1 down to `minimumScale` (in steps of one pixel of
// a pixel-sized font) at which `fits` holds for scaledFont(font, scale, ...);
// `minimumScale` when none does.
double largestFittingScale(const QFont& font, double minimumScale, const std::function<bool(const QFont&)>& fits);

// A UTF-8 text of the settings as Qt's text.
QString qtText(std::string_view text);

// The colour the view's text is drawn in (labels and text fields alike).
void setTextColor(QWidget& view, const QColor& color);

// Plain text (never rich text) in `font` and `color`, aligned top left,
// wrapping words over any number of lines when `wraps`, else on one line.
void styleLabel(QLabel& label, const QFont& font, const QColor& color, bool wraps);
// A label styled so; one that wraps breaks a word longer than its line
// inside the word (components::WrapLabel).
QLabel* makeLabel(std::string_view text, const QFont& font, const QColor& color, bool wraps, QWidget* parent);

// A line one point high in `color`, as wide as its layout makes it.
QWidget* makeLine(const QColor& color, QWidget* parent);

// Gives `area` a slim vertical scroll bar, a rounded handle in `handle` on
// no track, shown only while the area hides part of its content: what tells
// a person that there is more below (or above) than the view shows.
void showSlimScrollBar(QScrollArea& area, const QColor& handle);

// The view's opacity, 0 to 1 (values outside are clamped). Alpha 1 removes
// the opacity effect; a view without one answers 1.
void setAlpha(QWidget& view, double alpha);
double alpha(const QWidget& view);

}  // namespace vardenix::utils
