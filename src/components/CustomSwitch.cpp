#include "components/CustomSwitch.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QtMath>
#include <algorithm>
#include <array>
#include <utility>

#include "components/Accessibility.h"
#include "models/Theme.h"
#include "utils/Colors.h"

namespace vardenix::components {

namespace {

constexpr std::array<std::pair<SwitchKind, std::string_view>, 9> kindTexts{{
    {SwitchKind::Category, "category"},
    {SwitchKind::Service, "service"},
    {SwitchKind::Purpose, "purpose"},
    {SwitchKind::PurposeLegInt, "purpose:legInt"},
    {SwitchKind::Stack, "stack"},
    {SwitchKind::SpecialFeature, "specialFeature"},
    {SwitchKind::Vendor, "vendor"},
    {SwitchKind::VendorLegInt, "vendor:legInt"},
    {SwitchKind::VendorService, "vendorService"},
}};

// The platform switch's size at scale 1, in points.
constexpr int baseWidth = 51;
constexpr int baseHeight = 31;
constexpr double thumbInset = 2.0;
// How much darker than its track a disabled switch's outline is (QColor::darker).
constexpr int disabledOutlineDarkening = 170;

}  // namespace

std::string_view switchKindText(SwitchKind kind)
{
    for (const auto& [entry, text] : kindTexts) {
        if (entry == kind) return text;
    }
    return {};
}

std::optional<SwitchKind> switchKindFromText(std::string_view text)
{
    for (const auto& [entry, entryText] : kindTexts) {
        if (entryText == text) return entry;
    }
    return std::nullopt;
}

CustomSwitch::CustomSwitch(QWidget* parent)
    : QAbstractButton(parent),
      onTint_(52, 199, 89),
      offTint_(233, 233, 234),
      disabledTint_(214, 214, 214),
      thumbTint_(Qt::white)
{
    setCheckable(true);
    // A check box to assistive technology; Space, Return and Enter flip it.
    makeTappable(*this, QAccessible::CheckBox);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // `clicked` comes only from a person's click or key (and `click()`), never
    // from setChecked: exactly the flips the panes must hear about.
    connect(this, &QAbstractButton::clicked, this, [this](bool on) { emit userToggled(this, on); });
}

void CustomSwitch::setAccessibilityIdentifier(const QString& identifier)
{
    if (identifier.isNull()) return;
    identifier_ = identifier;
    setObjectName(identifier);
}

void CustomSwitch::setOnTintColor(const QColor& color)
{
    onTint_ = color;
    update();
}

void CustomSwitch::setOffTintColor(const QColor& color)
{
    offTint_ = color;
    update();
}

void CustomSwitch::setDisabledTintColor(const QColor& color)
{
    disabledTint_ = color;
    update();
}

void CustomSwitch::setThumbTintColor(const QColor& color)
{
    thumbTint_ = color;
    update();
}

void CustomSwitch::setScale(double scale)
{
    scale_ = scale > 0 ? scale : 1.0;
    updateGeometry();
    update();
}

QSize CustomSwitch::sizeHint() const
{
    return {qRound(baseWidth * scale_), qRound(baseHeight * scale_)};
}

void CustomSwitch::paintEvent(QPaintEvent*)
{
    // A list of a thousand cards shows a few looks of the switch over and
    // over: each look is drawn once (antialiased shapes are slow to fill)
    // and copied after.
    const qreal ratio = devicePixelRatioF();
    const QColor trackColor = !isEnabled() ? disabledTint_ : isChecked() ? onTint_ : offTint_;
    // Made in one pass: a frame of a long list paints dozens of switches.
    const QString key =
        QString::asprintf("vardenix.switch/%dx%d@%g/%d%d/%08x/%08x/%g", width(), height(), ratio, isChecked() ? 1 : 0,
                          isEnabled() ? 1 : 0, trackColor.rgba(), thumbTint_.rgba(), scale_);
    QPixmap look;
    if (!QPixmapCache::find(key, &look)) {
        look = QPixmap(QSize(qCeil(width() * ratio), qCeil(height() * ratio)));
        look.setDevicePixelRatio(ratio);
        look.fill(Qt::transparent);
        QPainter painter(&look);
        drawLook(painter, trackColor);
        painter.end();
        QPixmapCache::insert(key, look);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, look);
}

void CustomSwitch::drawLook(QPainter& painter, const QColor& trackColor) const
{
    painter.setRenderHint(QPainter::Antialiasing);

    // A disabled switch must still tell on from off: its grey track is
    // darkened as far as it takes for the knob to stand out against it (a
    // light grey under a white knob would hide the knob), and its knob is
    // drawn whole, never faded.
    const QColor track = isEnabled() ? trackColor : disabledTrackColor(trackColor, thumbTint_);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = bounds.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(bounds, radius, radius);
    if (!isEnabled()) {
        // A darker outline keeps the switch's shape on a card of its colour.
        QPen outline(track.darker(disabledOutlineDarkening));
        outline.setWidthF(std::max(1.0, scale_));
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.setPen(Qt::NoPen);
    }

    const double inset = thumbInset * scale_;
    const double diameter = bounds.height() - 2 * inset;
    const double x = isChecked() ? bounds.right() - inset - diameter : bounds.left() + inset;
    const QRectF thumb(x, bounds.top() + inset, diameter, diameter);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(thumb.translated(0, 0.5 * scale_));
    painter.setBrush(thumbTint_);
    painter.drawEllipse(thumb);
}

QColor CustomSwitch::disabledTrackColor(const QColor& track, const QColor& thumb)
{
    return utils::withContrastAgainst(track, thumb, minimumDisabledKnobContrast);
}

void styleSwitch(CustomSwitch& aSwitch, const models::Theme& theme)
{
    aSwitch.setThumbTintColor(Qt::white);
    aSwitch.setOnTintColor(theme.brandSecondaryColor);
    aSwitch.setOffTintColor(theme.fontSecondaryColor);
    aSwitch.setDisabledTintColor(theme.fontTertiaryColor);
}

}  // namespace vardenix::components
