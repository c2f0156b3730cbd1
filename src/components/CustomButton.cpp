#include "components/CustomButton.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "components/Accessibility.h"
#include "components/WrapLabel.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {

namespace {

// `text` in `font` broken into lines no wider than `width`, as a wrapping
// label breaks it (components::WrapLabel): between words where it can,
// inside a word longer than the line.
QStringList wrapped(const QFont& font, const QString& text, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

}  // namespace

CustomButton::CustomButton(QWidget* parent) : QPushButton(parent)
{
    makeTappable(*this, QAccessible::Button);
}

void CustomButton::setAccessibilityIdentifier(const QString& identifier)
{
    if (identifier.isNull()) return;
    identifier_ = identifier;
    setObjectName(identifier);
}

QRect CustomButton::titleRoom() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

QStringList CustomButton::titleLines() const
{
    const int room = titleRoom().width();
    if (QFontMetrics(font()).horizontalAdvance(text()) <= room) return {text()};
    return wrapped(font(), text(), room);
}

QString CustomButton::shownText() const
{
    return titleLines().join(QLatin1Char('\n'));
}

int CustomButton::titleHeight() const
{
    const QStringList lines = titleLines();
    if (lines.size() == 1) return QFontMetrics(font()).height();
    return WrapLabel::textSize(font(), text(), titleRoom().width()).height();
}

int CustomButton::heightFor(int designHeight) const
{
    return std::max(designHeight, titleHeight() + 2 * titleMargin);
}

double CustomButton::minimumTitleScale() const
{
    const QFont font = titleFont();
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    if (pixels <= minimumTitlePixels) return 1.0;
    return static_cast<double>(minimumTitlePixels) / pixels;
}

void CustomButton::setTitleFont(const QFont& font)
{
    titleFont_ = font;
    setTitleScale(titleScale_);
}

QFont CustomButton::titleFont() const
{
    return titleFont_ ? *titleFont_ : font();
}

QFont CustomButton::titleFontAt(double scale) const
{
    return utils::scaledFont(titleFont(), scale, minimumTitleScale());
}

void CustomButton::setTitleScale(double scale)
{
    titleScale_ = std::clamp(scale, minimumTitleScale(), 1.0);
    const QFont scaled = titleFontAt(titleScale_);
    if (font() != scaled) setFont(scaled);
}

double CustomButton::fittingScale() const
{
    const int room = titleRoom().width();
    return utils::largestFittingScale(titleFont(), minimumTitleScale(), [&](const QFont& font) {
        return QFontMetrics(font).horizontalAdvance(text()) <= room;
    });
}

void CustomButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Drawn as it stands: an '&' of a caption is a character, not a mnemonic.
    option.text = shownText().replace(QLatin1Char('&'), QStringLiteral("&&"));
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace vardenix::components
