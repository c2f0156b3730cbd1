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
// inside a word longer than the line. At most `most` lines: the last one
// shown ends in an ellipsis when more would follow. `height` is the lines'.
struct Wrapped {
    QStringList lines;
    int height = 0;
};
Wrapped wrapped(const QFont& font, const QString& text, int width, int most)
{
    const QString laidOut = wrappingText(text);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    Wrapped made;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        if (made.lines.size() == most) {
            // The rest of the text, cut to the last line's width.
            QString& last = made.lines.last();
            const QString rest =
                last + QLatin1Char(' ') + withoutWrappingMarks(laidOut.mid(line.textStart())).simplified();
            last = QFontMetrics(font).elidedText(rest, Qt::ElideRight, std::max(1, width));
            break;
        }
        made.lines.append(withoutWrappingMarks(laidOut.mid(line.textStart(), line.textLength())).trimmed());
        height += line.height();
    }
    layout.endLayout();
    if (made.lines.isEmpty()) made.lines.append(QString());
    made.height = static_cast<int>(std::ceil(std::max(height, QFontMetricsF(font).height())));
    return made;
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
    return wrapped(font(), text(), room, maximumTitleLines).lines;
}

QString CustomButton::shownText() const
{
    return titleLines().join(QLatin1Char('\n'));
}

int CustomButton::titleHeight() const
{
    const int room = titleRoom().width();
    if (QFontMetrics(font()).horizontalAdvance(text()) <= room) return QFontMetrics(font()).height();
    return wrapped(font(), text(), room, maximumTitleLines).height;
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

double CustomButton::fittingScale(int mostLines) const
{
    const int room = titleRoom().width();
    const QStringList words = text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return utils::largestFittingScale(titleFont(), minimumTitleScale(), [&](const QFont& font) {
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(text()) <= room) return true;
        for (const QString& word : words) {
            if (metrics.horizontalAdvance(word) > room) return false;
        }
        // Laid out to one line more than allowed: a title that needs more stops there.
        return wrapped(font, text(), room, mostLines + 1).lines.size() <= mostLines;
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
