#include "components/CustomScrollView.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "components/Accessibility.h"
#include "components/Card.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {

namespace {

constexpr int minimumCueLength = 24;

// The handle of a scroll bar and nothing else: a rounded bar in the colour
// of the screen's secondary text, as the header's slim bar draws it.
class ScrollCue : public QWidget {
public:
    ScrollCue(const utils::ScreenState& state, QWidget* parent) : QWidget(parent), state_(state)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(state_.hasTheme() ? state_.theme().fontSecondaryColor : palette().color(QPalette::Mid));
        const double radius = width() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    const utils::ScreenState& state_;
};

}  // namespace

void TopConstraint::setConstant(double constant)
{
    if (constant == constant_) return;
    constant_ = constant;
    if (apply_) apply_(constant_);
}

HeaderCollapse::HeaderCollapse(utils::ScreenState& state, QWidget* headerContainer,
                               std::shared_ptr<TopConstraint> topConstraint)
    : state_(state), headerContainer_(headerContainer), topConstraint_(std::move(topConstraint))
{
}

std::optional<double> HeaderCollapse::measuredHeight() const
{
    const std::optional<double> height = state_.headerOriginalHeight();
    if (!height || !(*height > 0)) return std::nullopt;
    return height;
}

double HeaderCollapse::shownHeaderHeight() const
{
    return state_.headerHeightConstraintConstant();
}

void HeaderCollapse::showFully(double height)
{
    state_.setHeaderHeightConstraintConstant(height);
    if (headerContainer_) utils::setAlpha(*headerContainer_, 1.0);
    if (topConstraint_) topConstraint_->setConstant(shownTopConstant);
}

void HeaderCollapse::hideFully(double height)
{
    state_.setHeaderHeightConstraintConstant(0.0);
    if (headerContainer_) utils::setAlpha(*headerContainer_, 0.0);
    if (topConstraint_) topConstraint_->setConstant(-height);
}

HeaderCollapse::Offset HeaderCollapse::didScroll(double offsetY)
{
    const std::optional<double> measured = measuredHeight();
    if (!measured) return Offset::Keep;
    const double height = *measured;
    const double n = state_.headerHeightConstraintConstant() - offsetY;
    newHeaderHeightConstant_ = n;
    Offset offset = Offset::Keep;
    if (n > height) {
        showFully(height);
    } else if (n <= 0) {
        hideFully(height);
    } else {
        state_.setHeaderHeightConstraintConstant(n);
        const double alpha = n / height;
        if (headerContainer_) utils::setAlpha(*headerContainer_, alpha);
        if (topConstraint_) topConstraint_->setConstant(shownTopConstant - (1.0 - alpha) * height);
        offset = Offset::BackToTop;
    }
    leftHeaderHeight_ = state_.headerHeightConstraintConstant();
    return offset;
}

void HeaderCollapse::willEndDragging()
{
    const std::optional<double> measured = measuredHeight();
    if (!measured || !newHeaderHeightConstant_) return;
    // Another view, or keyboard focus going to the header, moved the header
    // since this view's last step: this view's gesture no longer decides.
    if (leftHeaderHeight_ != state_.headerHeightConstraintConstant()) return;
    if (*newHeaderHeightConstant_ > snapThreshold * *measured) {
        showFully(*measured);
    } else {
        hideFully(*measured);
    }
}

CustomScrollView::CustomScrollView(utils::ScreenState& state, QWidget* headerContainer,
                                   std::shared_ptr<TopConstraint> topConstraint, QWidget* parent)
    : QScrollArea(parent), collapse_(state, headerContainer, std::move(topConstraint))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A container: the keyboard stops at the controls inside it, which
    // scroll themselves into sight.
    setFocusPolicy(Qt::NoFocus);
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(settleIntervalMs);
    connect(&settleTimer_, &QTimer::timeout, this, &CustomScrollView::endDragging);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CustomScrollView::onScrollBarMoved);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &CustomScrollView::endDragging);

    cue_ = new ScrollCue(state, this);
    cue_->setObjectName(QStringLiteral("scrollCue"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CustomScrollView::placeScrollCue);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &CustomScrollView::placeScrollCue);
    placeScrollCue();
}

bool CustomScrollView::showsScrollCue() const
{
    return !cue_->isHidden() && verticalScrollBar()->maximum() > verticalScrollBar()->minimum();
}

void CustomScrollView::placeScrollCue()
{
    const QScrollBar* bar = verticalScrollBar();
    const QRect port = viewport()->geometry();
    const int range = bar->maximum() - bar->minimum();
    if (range <= 0 || port.height() <= 0) {
        cue_->hide();
        return;
    }
    // The handle is as long against the view as the view is against the
    // content, and stands where the view stands in it.
    const int content = port.height() + range;
    const int length =
        std::clamp(port.height() * port.height() / content, std::min(minimumCueLength, port.height()), port.height());
    const int top =
        static_cast<int>(std::lround(double(bar->value() - bar->minimum()) / range * (port.height() - length)));
    cue_->setGeometry(port.right() + 1 - cueWidth, port.top() + top, cueWidth, length);
    if (cue_->isHidden()) {
        cue_->raise();
        cue_->show();
    }
}

void CustomScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeScrollCue();
}

void CustomScrollView::setWidget(QWidget* content)
{
    if (content) {
        QSizePolicy policy = content->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        content->setSizePolicy(policy);
    }
    QScrollArea::setWidget(content);
    if (content) content->installEventFilter(this);
}

void CustomScrollView::scrollContentTo(double offsetY)
{
    QScrollBar* bar = verticalScrollBar();
    const HeaderCollapse::Offset offset = collapse_.didScroll(offsetY);
    const double kept = offset == HeaderCollapse::Offset::BackToTop ? 0.0 : offsetY;
    adjusting_ = true;
    bar->setValue(std::clamp(static_cast<int>(std::lround(kept)), bar->minimum(), bar->maximum()));
    adjusting_ = false;
    keepFocusInSight();
}

void CustomScrollView::keepFocusInSight()
{
    QWidget* header = collapse_.headerContainer();
    QWidget* focused = QApplication::focusWidget();
    if (!header || !focused || !header->isAncestorOf(focused) || isInSight(*focused) || !widget()) return;
    focusFirstControlIn(*widget());
}

void CustomScrollView::endDragging()
{
    settleTimer_.stop();
    collapse_.willEndDragging();
    keepFocusInSight();
}

namespace {

// The list card `child` stands on: the outermost card between it and the
// scrolled `content`; null when it stands on none.
const QWidget* cardAround(const QWidget& child, const QWidget& content)
{
    const QWidget* card = nullptr;
    for (const QWidget* view = child.parentWidget(); view && view != &content; view = view->parentWidget()) {
        if (qobject_cast<const Card*>(view)) card = view;
    }
    return card;
}

}  // namespace

int CustomScrollView::edgeBeyond(const QRect& area, const QWidget* card, bool down) const
{
    const QRect outer = card ? QRect(card->mapTo(viewport(), QPoint(0, 0)), card->size()) : area;
    // Well inside its card, the view's edge cuts that card.
    if (down && area.bottom() + 1 + 2 * revealMargin <= outer.bottom() + 1) return area.bottom() + 1 + revealMargin;
    if (!down && area.top() - 2 * revealMargin >= outer.top()) return area.top() - revealMargin;
    // Else it goes on past the gap into the next piece of the list: a card,
    // or a text between cards (a section's title).
    int nearest = down ? INT_MAX : INT_MIN;
    for (const QWidget* piece : widget()->findChildren<QWidget*>()) {
        if (piece == card || !piece->isVisible() || cardAround(*piece, *widget())) continue;
        if (!qobject_cast<const Card*>(piece) && !qobject_cast<const QLabel*>(piece)) continue;
        const QRect rect(piece->mapTo(viewport(), QPoint(0, 0)), piece->size());
        if (down && rect.top() > outer.bottom()) nearest = std::min(nearest, rect.top());
        if (!down && rect.bottom() < outer.top()) nearest = std::max(nearest, rect.bottom() + 1);
    }
    if (down) return nearest == INT_MAX ? outer.bottom() + 1 + revealMargin : nearest + revealMargin;
    return nearest == INT_MIN ? outer.top() - revealMargin : nearest - revealMargin;
}

QRect CustomScrollView::revealedArea(const QWidget& child) const
{
    QRect area(child.mapTo(viewport(), QPoint(0, 0)), child.size());
    // A control is read with the title of its card: a switch shown without
    // the name above it belongs to nobody. The card's top comes along
    // whenever the two fit in sight together.
    if (const QWidget* card = cardAround(child, *widget())) {
        const int cardTop = card->mapTo(viewport(), QPoint(0, 0)).y();
        if (cardTop < area.top() && area.bottom() - cardTop + 1 + 2 * revealMargin <= viewport()->height()) {
            area.setTop(cardTop);
        }
    }
    return area;
}

void CustomScrollView::revealWidget(QWidget* child)
{
    if (!child || !widget() || !widget()->isAncestorOf(child)) return;
    // The child and the views around it up to the content: any of them
    // moving moves it.
    for (const QPointer<QWidget>& view : watched_) {
        if (view) view->removeEventFilter(this);
    }
    watched_.clear();
    revealed_ = child;
    for (QWidget* view = child; view && view != widget(); view = view->parentWidget()) {
        view->installEventFilter(this);
        watched_.emplace_back(view);
    }
    if (viewport()->rect().contains(revealedArea(*child))) return;
    revealing_ = true;
    if (collapse_.headerHeight() && collapse_.shownHeaderHeight() > 0) {
        scrollContentTo(verticalScrollBar()->value() + collapse_.shownHeaderHeight());
    }
    // A scroll may move what it scrolls to (a list that lays out the rows
    // coming into sight at their real height): the area is measured again
    // until it stands where the scroll put it.
    QScrollBar* bar = verticalScrollBar();
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0 && viewport()->rect().contains(revealedArea(*child))) break;
        const QRect area = revealedArea(*child);
        const int height = viewport()->height();
        // Room above and below, unless the area itself takes the whole
        // height; beyond it in the direction of the scroll, as far as the
        // area stays whole in sight, a part of what follows its card.
        const int margin = area.height() + 2 * revealMargin <= height ? revealMargin : 0;
        const QWidget* card = cardAround(*child, *widget());
        int by = 0;
        if (area.top() - margin < 0) {
            by = std::max(edgeBeyond(area, card, false), area.bottom() + 1 - height);
        } else if (area.bottom() + 1 + margin > height) {
            by = std::min(edgeBeyond(area, card, true) - height, area.top());
        }
        const int before = bar->value();
        bar->setValue(std::clamp(before + by, bar->minimum(), bar->maximum()));
        if (bar->value() == before) break;
    }
    endDragging();
    revealing_ = false;
}

bool CustomScrollView::eventFilter(QObject* watched, QEvent* event)
{
    const bool moved = (watched == widget() && event->type() == QEvent::Resize) ||
                       ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
                        std::find(watched_.begin(), watched_.end(), watched) != watched_.end());
    if (moved && revealed_ && !revealing_ && !keepPending_) {
        // Once the list is done laying out.
        keepPending_ = true;
        QMetaObject::invokeMethod(this, &CustomScrollView::keepRevealed, Qt::QueuedConnection);
    }
    return QScrollArea::eventFilter(watched, event);
}

void CustomScrollView::keepRevealed()
{
    keepPending_ = false;
    QWidget* child = revealed_;
    if (!child || !child->hasFocus() || !child->isVisible() || !widget() || !widget()->isAncestorOf(child)) return;
    if (viewport()->rect().contains(revealedArea(*child))) return;
    revealWidget(child);
}

void CustomScrollView::revealHeader()
{
    // A gesture of this view still waiting to end is over: it must not snap
    // the header shut under the keyboard's focus later.
    settleTimer_.stop();
    const std::optional<double> height = collapse_.headerHeight();
    if (!height || collapse_.shownHeaderHeight() >= *height) return;
    scrollContentTo(-(*height + 1.0));
    endDragging();
}

void CustomScrollView::onScrollBarMoved(int value)
{
    if (adjusting_) return;
    // Any other scroll (a person's, or one the screen asks for) ends what a
    // keyboard reveal keeps in sight.
    if (!revealing_) revealed_ = nullptr;
    scrollContentTo(value);
    if (!verticalScrollBar()->isSliderDown()) settleTimer_.start();
}

void CustomScrollView::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas come from touchpads; angle deltas count wheel notches of
    // 120, each scrolling the platform's number of lines.
    double delta = 0;
    if (!event->pixelDelta().isNull()) {
        delta = -event->pixelDelta().y();
    } else {
        delta = -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * verticalScrollBar()->singleStep();
    }
    if (delta != 0) scrollContentTo(verticalScrollBar()->value() + delta);
    event->accept();

    switch (event->phase()) {
    case Qt::ScrollBegin:
    case Qt::ScrollUpdate:
        // Fingers still on the touchpad: the gesture goes on.
        settleTimer_.stop();
        break;
    case Qt::ScrollEnd: endDragging(); break;
    default: settleTimer_.start(); break;
    }
}

}  // namespace vardenix::components
