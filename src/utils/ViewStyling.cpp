#include "utils/ViewStyling.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPainterPath>
#include <QPalette>
#include <QRegion>
#include <algorithm>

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

}  // namespace

QColor defaultShadowColor()
{
    QColor color(Qt::black);
    color.setAlphaF(0.15f);
    return color;
}

void addDropShadow(QWidget& view, double radius, double offsetX, double offsetY, const QColor& color)
{
    auto* shadow = new QGraphicsDropShadowEffect(&view);
    shadow->setBlurRadius(radius);
    shadow->setOffset(offsetX, offsetY);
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

void setBackgroundColor(QWidget& view, const QColor& color)
{
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, color);
    view.setPalette(palette);
    view.setAutoFillBackground(true);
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
