#include "containers/ScreenLayout.h"

#include <QWidgetItem>
#include <algorithm>
#include <cmath>

#include "components/CustomScrollView.h"
#include "components/LayoutCheck.h"

namespace vardenix::containers {

namespace {

int preferredHeight(QWidget* widget, int width)
{
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    // A widget without a layout has no preferred height (-1).
    return std::max(height, 0);
}

}  // namespace

ScreenLayout::ScreenLayout(QWidget* contentContainer) : QLayout(contentContainer)
{
    setContentsMargins(0, 0, 0, 0);
    setPaneTop(nullptr);
}

ScreenLayout::~ScreenLayout()
{
    if (paneTop_) paneTop_->setApply({});
}

void ScreenLayout::setHeader(QWidget* headerContainer, std::function<int(int width)> leastHeight)
{
    if (header_ && header_ != headerContainer) header_->hide();
    header_ = headerContainer;
    headerLeastHeight_ = header_ ? std::move(leastHeight) : std::function<int(int)>();
    if (header_) {
        addChildWidget(header_);
        header_->show();
        header_->lower();
    }
    invalidate();
}

void ScreenLayout::setBottomBar(QWidget* barContainer, int height)
{
    if (bottomBar_ && bottomBar_ != barContainer) bottomBar_->hide();
    bottomBar_ = barContainer;
    bottomBarHeight_ = height;
    if (bottomBar_) {
        addChildWidget(bottomBar_);
        bottomBar_->show();
        bottomBar_->raise();
    }
    invalidate();
}

void ScreenLayout::addPaneWidget(QWidget* widget)
{
    if (!widget) return;
    std::erase(pane_, widget);
    pane_.emplace_back(widget);
    addChildWidget(widget);
    widget->show();
    widget->raise();
    if (bottomBar_) bottomBar_->raise();
    invalidate();
}

void ScreenLayout::setPaneTop(std::shared_ptr<components::TopConstraint> top)
{
    if (paneTop_) paneTop_->setApply({});
    paneTop_ = top ? std::move(top) : std::make_shared<components::TopConstraint>();
    paneTop_->setApply([this](double) {
        if (const QWidget* parent = parentWidget()) setGeometry(parent->contentsRect());
    });
    invalidate();
}

void ScreenLayout::clearPane()
{
    for (const auto& widget : pane_) {
        if (widget) widget->hide();
    }
    pane_.clear();
    setPaneTop(nullptr);
}

std::vector<QWidget*> ScreenLayout::paneWidgets() const
{
    std::vector<QWidget*> widgets;
    for (const auto& widget : pane_) {
        if (widget) widgets.push_back(widget);
    }
    return widgets;
}

// The layout places its widgets itself; QLayout's item list is only asked
// for by Qt's own bookkeeping, which gets an empty one.
void ScreenLayout::addItem(QLayoutItem* item)
{
    delete item;
}

QLayoutItem* ScreenLayout::itemAt(int /*index*/) const
{
    return nullptr;
}

QLayoutItem* ScreenLayout::takeAt(int /*index*/)
{
    return nullptr;
}

int ScreenLayout::count() const
{
    return 0;
}

QSize ScreenLayout::sizeHint() const
{
    const int width = 375;
    int height = bottomBarHeight_;
    if (header_) height += preferredHeight(header_, width);
    for (const auto& widget : pane_) {
        if (widget) height += preferredHeight(widget, width);
    }
    return {width, std::max(height, 480)};
}

QSize ScreenLayout::minimumSize() const
{
    return {200, bottomBarHeight_};
}

void ScreenLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const int width = rect.width();
    const int barTop = rect.bottom() + 1 - bottomBarHeight_;
    int headerBottom = rect.top();
    if (header_) {
        // A header taller than half the room above the bar scrolls within
        // that half: the pane under it stays in sight and reachable. What it
        // must show at rest it gets from the pane's half when the pane keeps
        // a quarter of the room (a scroll of the pane slides it over the
        // header); a header that needs more than that keeps to the half.
        const int room = std::max(0, barTop - rect.top());
        const int least = headerLeastHeight_ ? headerLeastHeight_(width) : 0;
        const bool shortOfRoom = least > room - room / 4;
        const int most = shortOfRoom ? room / 2 : std::max(room / 2, least);
        components::markShortOfRoomAtRest(*header_, shortOfRoom);
        const int height = std::min(preferredHeight(header_, width), most);
        header_->setGeometry(rect.left(), rect.top(), width, height);
        headerBottom += height;
    }
    if (bottomBar_) bottomBar_->setGeometry(rect.left(), barTop, width, bottomBarHeight_);

    std::vector<QWidget*> pane = paneWidgets();
    int y = headerBottom + static_cast<int>(std::lround(paneTop_->constant()));
    for (std::size_t i = 0; i < pane.size(); ++i) {
        const bool last = i + 1 == pane.size();
        const int height = last ? std::max(0, barTop - y) : preferredHeight(pane[i], width);
        pane[i]->setGeometry(rect.left(), y, width, height);
        y += height;
    }
}

}  // namespace vardenix::containers
