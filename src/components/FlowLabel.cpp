/*
 * Measures the label's text unwrapped for its preferred size, then caps the width of that result
 * to get the minimum a layout may squeeze it to.
 */
#include "components/FlowLabel.h"

#include <QFontMetrics>
#include <algorithm>
#include <climits>

namespace vardenix::components {

namespace {

// A few characters: narrower than that, a wrapped text is unreadable.
constexpr int minimumCharacters = 6;

}  // namespace

FlowLabel::FlowLabel(QWidget* parent) : WrapLabel(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize FlowLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The alignment flags carry no word wrap and the box is practically unbounded, so only line
    // breaks in the text itself start a new line.
    const QSize line = metrics.boundingRect(QRect(0, 0, INT_MAX / 4, INT_MAX / 4), int(alignment()), text()).size();
    const QMargins margins = contentsMargins();
    const int inset = 2 * margin();
    // The font's height is the floor, so an empty label still takes up one line.
    return {line.width() + margins.left() + margins.right() + inset,
            std::max(line.height(), metrics.height()) + margins.top() + margins.bottom() + inset};
}

QSize FlowLabel::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    const QFontMetrics metrics(font());
    // With an average character of 7 pixels the floor is 42, but a text 30 wide keeps 30.
    return {std::min(whole.width(), metrics.averageCharWidth() * minimumCharacters), whole.height()};
}

}  // namespace vardenix::components
