/*
 * Places switch-and-caption pairs on one line, or one pair per line when the captions' longest
 * words do not fit beside each other. Size questions and setGeometry both end in `arrange`, so the
 * height promised for a width and the placement come from the same arithmetic. It takes the shown
 * pairs from `pairs`, asks `stacksAt` for the mode, then shares the row between `least` and
 * `preferred` widths. Pairing rests on the order of `items_` alone: even index a switch, odd index
 * its caption.
 */
#include "containers/TCF/SwitchPairsLayout.h"

#include <QLabel>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "components/HistoryTable.h"

namespace vardenix::containers {

namespace {

bool shown(const QLayoutItem* item)
{
    // A widget item counts as empty while its widget is hidden, which is how hidden switches and
    // captions give up their room.
    return item && !item->isEmpty();
}

int heightAt(QLayoutItem* item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

SwitchPairsLayout::SwitchPairsLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

SwitchPairsLayout::~SwitchPairsLayout()
{
    // Qt leaves the items to the layout that holds them. Deleting one does not delete its widget,
    // which belongs to its parent.
    for (QLayoutItem* item : items_) delete item;
}

void SwitchPairsLayout::addPair(QWidget* toggle, QLabel* caption)
{
    // Each addWidget call comes back through addItem, so the switch must go first to land on the
    // even index that `pairs` expects.
    addWidget(toggle);
    addWidget(caption);
}

void SwitchPairsLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
    invalidate();
}

int SwitchPairsLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* SwitchPairsLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* SwitchPairsLayout::takeAt(int index)
{
    // The caller owns the returned item. Later items move down by one, so both halves of a pair
    // have to be taken for the rest to stay matched.
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    // The remembered width is found by the item's address, so it must not outlast the item's stay
    // in this layout.
    std::erase_if(measured_, [item](const Measured& known) { return known.caption == item; });
    invalidate();
    return item;
}

Qt::Orientations SwitchPairsLayout::expandingDirections() const
{
    return {};
}

bool SwitchPairsLayout::hasHeightForWidth() const
{
    return true;
}

std::vector<SwitchPairsLayout::Pair> SwitchPairsLayout::pairs() const
{
    // A hidden half becomes null and a pair with both halves hidden is dropped, so it costs
    // neither width nor a gap. A last switch without a caption still makes a pair.
    std::vector<Pair> made;
    for (std::size_t index = 0; index < items_.size(); index += 2) {
        Pair pair{items_[index], index + 1 < items_.size() ? items_[index + 1] : nullptr};
        if (!shown(pair.toggle)) pair.toggle = nullptr;
        if (!shown(pair.caption)) pair.caption = nullptr;
        if (pair.toggle || pair.caption) made.push_back(pair);
    }
    return made;
}

// The width a caption needs so that no word of it breaks: its longest word
// and its margins.
int SwitchPairsLayout::captionLeast(const QLayoutItem* caption) const
{
    const auto* label = qobject_cast<const QLabel*>(caption->widget());
    if (!label) return caption->minimumSize().width();
    for (const Measured& known : measured_) {
        if (known.caption == caption && known.text == label->text() && known.font == label->font()) {
            return known.width;
        }
    }
    const QMargins margins = label->contentsMargins();
    const int width = components::longestWordWidth(label) + margins.left() + margins.right() + 2 * label->margin();
    // Drops the entry for the caption's former text or font first, so the list keeps one entry per
    // caption however often its text changes.
    std::erase_if(measured_, [caption](const Measured& known) { return known.caption == caption; });
    measured_.push_back({caption, label->text(), label->font(), width});
    return width;
}

int SwitchPairsLayout::least(const Pair& pair) const
{
    // The gap counts only between two shown halves: a 30-wide switch and a 50-wide longest word
    // need 30 + 4 + 50 = 84, the caption alone 50.
    const int toggle = pair.toggle ? pair.toggle->sizeHint().width() : 0;
    if (!pair.caption) return toggle;
    return toggle + (pair.toggle ? gap : 0) + captionLeast(pair.caption);
}

int SwitchPairsLayout::preferred(const Pair& pair) const
{
    const int toggle = pair.toggle ? pair.toggle->sizeHint().width() : 0;
    if (!pair.caption) return toggle;
    // Never below the longest word's width, so `preferred` is at least `least` and `arrange` never
    // sums a negative lack.
    const int caption = std::max(pair.caption->sizeHint().width(), captionLeast(pair.caption));
    return toggle + (pair.toggle ? gap : 0) + caption;
}

bool SwitchPairsLayout::stacksAt(int width) const
{
    const std::vector<Pair> all = pairs();
    // A lone pair gains nothing from a line of its own, so it never counts as stacked, even in a
    // row too narrow for it.
    if (all.size() < 2) return false;
    const QMargins margins = contentsMargins();
    // Two pairs with least widths 60 and 80 need 60 + 80 + 4 = 144 between the margins: they share
    // a line at 144 and stack at 143.
    int needed = gap * static_cast<int>(all.size() - 1);
    for (const Pair& pair : all) needed += least(pair);
    return needed > width - margins.left() - margins.right();
}

int SwitchPairsLayout::arrange(const QRect& rect, std::vector<Placed>* placed) const
{
    const std::vector<Pair> all = pairs();
    if (all.empty()) return 0;
    const QRect room = rect.marginsRemoved(contentsMargins());
    const int width = room.width();
    const bool stacked = stacksAt(rect.width());

    // Each pair's width on its line: the whole row when stacked; else each
    // its one-line width when all fit, or its least and a share of what is
    // left in proportion to what it lacks of its one-line width.
    std::vector<int> widths(all.size(), width);
    if (!stacked) {
        // With least widths 60 and 80, one-line widths 100 and 160 and a row of 204, the spare
        // room is 204 - 4 - 140 = 60 and the lack 40 + 80 = 120. The first pair gets 60 * 40 / 120
        // = 20 and the second the other 40, giving 80 and 120.
        int spare = width - gap * static_cast<int>(all.size() - 1);
        int lacking = 0;
        for (std::size_t index = 0; index < all.size(); ++index) {
            widths[index] = least(all[index]);
            spare -= widths[index];
            lacking += preferred(all[index]) - widths[index];
        }
        // Negative only for a lone pair wider than the row, as two or more would have stacked.
        spare = std::max(0, spare);
        const int given = std::min(spare, lacking);
        int handedOut = 0;
        int lackingSoFar = 0;
        // When every caption already has its one-line width the lack is 0, and the loop must not
        // run because it divides by it.
        for (std::size_t index = 0; index < all.size() && lacking > 0; ++index) {
            lackingSoFar += preferred(all[index]) - least(all[index]);
            // Rounded on the running total, so the shares add up to `given`.
            const int upTo = static_cast<int>(static_cast<long long>(given) * lackingSoFar / lacking);
            widths[index] += upTo - handedOut;
            handedOut = upTo;
        }
        // A lone pair whose longest word is wider than the row gets the row.
        for (int& pairWidth : widths) pairWidth = std::min(pairWidth, width);
    }

    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    // Positions are worked out from left to right and mirrored inside `room` here for
    // right-to-left parents, so the code below ignores direction. Without `placed` the pass just
    // measures.
    const auto put = [&](QLayoutItem* item, const QRect& at) {
        if (placed) placed->push_back({item, QStyle::visualRect(direction, room, at)});
    };
    int x = room.left();
    int y = room.top();
    int lineHeight = 0;
    for (std::size_t index = 0; index < all.size(); ++index) {
        const Pair& pair = all[index];
        if (stacked && index > 0) {
            x = room.left();
            y += lineHeight + lineGap;
            lineHeight = 0;
        }
        const QSize toggle = pair.toggle ? pair.toggle->sizeHint() : QSize();
        const int captionLeft = pair.toggle ? toggle.width() + gap : 0;
        // A lone pair cut to a row narrower than its switch and gap would otherwise give a
        // negative width.
        const int captionWidth = std::max(0, widths[index] - captionLeft);
        const int captionHeight = pair.caption ? heightAt(pair.caption, captionWidth) : 0;
        const int height = std::max(toggle.height(), captionHeight);
        if (stacked || index == 0) {
            lineHeight = height;
        } else {
            lineHeight = std::max(lineHeight, height);
        }
        // A stacked pair is centred on its own line; pairs side by side are
        // centred on their common line below, once its height is known.
        const int top = stacked ? y : room.top();
        if (pair.toggle) put(pair.toggle, QRect(QPoint(x, top + (height - toggle.height()) / 2), toggle));
        if (pair.caption) {
            put(pair.caption, QRect(x + captionLeft, top + (height - captionHeight) / 2, captionWidth, captionHeight));
        }
        x += widths[index] + gap;
    }
    if (placed && !stacked) {
        // Only the top moves, so the mirrored horizontal positions stay as they are.
        for (Placed& item : *placed) item.rect.moveTop(room.top() + (lineHeight - item.rect.height()) / 2);
    }
    // Counts from the top of `room`, so the height of `rect` has no effect and heightForWidth can
    // pass 0.
    return y + lineHeight - room.top() + contentsMargins().top() + contentsMargins().bottom();
}

int SwitchPairsLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), nullptr);
}

QSize SwitchPairsLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    int width = margins.left() + margins.right();
    const std::vector<Pair> all = pairs();
    // The width at which the pairs share one line with each caption at its one-line width; the
    // height is then the one for that width.
    for (const Pair& pair : all) width += preferred(pair);
    if (!all.empty()) width += gap * static_cast<int>(all.size() - 1);
    return {width, heightForWidth(width)};
}

QSize SwitchPairsLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    int width = 0;
    int height = 0;
    // Takes the widest pair rather than their sum, because pairs may stack. The height covers the
    // tallest single item; what stacked lines need is told by heightForWidth.
    for (const Pair& pair : pairs()) {
        const int toggle = pair.toggle ? pair.toggle->minimumSize().width() : 0;
        const int caption = pair.caption ? pair.caption->minimumSize().width() : 0;
        width = std::max(width, toggle + (pair.toggle && pair.caption ? gap : 0) + caption);
        if (pair.toggle) height = std::max(height, pair.toggle->minimumSize().height());
        if (pair.caption) height = std::max(height, pair.caption->minimumSize().height());
    }
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void SwitchPairsLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    std::vector<Placed> placed;
    // In a taller row the pairs sit in its middle, as a row of centred
    // widgets does.
    const int shift = std::max(0, (rect.height() - arrange(rect, &placed)) / 2);
    for (const Placed& item : placed) item.item->setGeometry(item.rect.translated(0, shift));
}

}  // namespace vardenix::containers
