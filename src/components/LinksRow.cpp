#include "components/LinksRow.h"

#include <QEvent>
#include <QResizeEvent>
#include <algorithm>

namespace vardenix::components {

namespace {

// Between an icon and its text.
constexpr int iconGap = 4;
// Between two lines of links, one under the other.
constexpr int lineGap = 4;

// The width of the text on one line, as the label itself measures it.
int naturalWidth(const QLabel& text)
{
    return text.sizeHint().width();
}

int textHeight(const QLabel& text, int width)
{
    return text.hasHeightForWidth() ? text.heightForWidth(width) : text.sizeHint().height();
}

}  // namespace

LinksRow::LinksRow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LinksRow::addLink(QLabel* icon, QLabel* text, int gap)
{
    icon->setParent(this);
    text->setParent(this);
    links_.push_back({icon, text, gap});
    updateGeometry();
}

bool LinksRow::sideBySide(int width) const
{
    int x = 0;
    for (const Link& link : links_) x += link.gap + link.icon->width() + iconGap + naturalWidth(*link.text);
    return x <= width;
}

int LinksRow::arrange(int width, bool place) const
{
    if (sideBySide(width)) {
        int x = 0;
        int height = 0;
        for (const Link& link : links_) {
            x += link.gap;
            const int textWidth = naturalWidth(*link.text);
            const int lineHeight = std::max(link.icon->height(), textHeight(*link.text, textWidth));
            if (place) {
                link.icon->move(x, 0);
                link.text->setGeometry(x + link.icon->width() + iconGap, 0, textWidth, lineHeight);
            }
            x += link.icon->width() + iconGap + textWidth;
            height = std::max(height, lineHeight);
        }
        return height;
    }
    int y = 0;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        const Link& link = links_[i];
        // One under the other: every link starts where the first one does.
        const int x = links_.front().gap;
        const int textWidth = std::max(1, width - x - link.icon->width() - iconGap);
        const int lineHeight = std::max(link.icon->height(), textHeight(*link.text, textWidth));
        if (i > 0) y += lineGap;
        if (place) {
            link.icon->move(x, y);
            link.text->setGeometry(x + link.icon->width() + iconGap, y, textWidth, lineHeight);
        }
        y += lineHeight;
    }
    return y;
}

int LinksRow::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize LinksRow::sizeHint() const
{
    int x = 0;
    for (const Link& link : links_) x += link.gap + link.icon->width() + iconGap + naturalWidth(*link.text);
    return {x, heightForWidth(std::max(width(), 1))};
}

QSize LinksRow::minimumSizeHint() const
{
    return {0, 0};
}

void LinksRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

bool LinksRow::event(QEvent* event)
{
    // A new text of a link (a language change) asks for another size.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange(width(), true);
    }
    return QWidget::event(event);
}

}  // namespace vardenix::components
