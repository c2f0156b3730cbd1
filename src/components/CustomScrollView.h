#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vardenix::utils {
class ScreenState;
}

namespace vardenix::components {

// The Qt form of the layout constraint that puts a pane's top (its tab bar or
// its container) a number of points below the bottom of the header: the
// collapsing views drive `constant`, and the pane's layout applies it through
// `apply` (a negative constant moves the pane up over the header's place).
// `setConstant` calls `apply` only when the value changes. Main thread.
class TopConstraint {
public:
    using Apply = std::function<void(double constant)>;

    explicit TopConstraint(double constant = 20.0, Apply apply = {}) : constant_(constant), apply_(std::move(apply)) {}
    double constant() const { return constant_; }
    void setConstant(double constant);
    // The layout that places the pane takes the constraint over with this.
    void setApply(Apply apply) { apply_ = std::move(apply); }

private:
    double constant_;
    Apply apply_;
};

// The rule by which a scrolling pane collapses and fades the screen's header,
// shared by every collapsing view of one screen through the screen-wide
// header heights (H = headerOriginalHeight, C = headerHeightConstraintConstant).
//
// Scroll step, for the content's new offset y (negative when pulled beyond
// the top), with n = C - y:
// - n > H: the header is fully shown: C = H, alpha 1, top constant 20; the
//   content keeps its offset.
// - n <= 0: the header is fully hidden: C = 0, alpha 0, top constant -H; the
//   content keeps its offset.
// - otherwise the movement goes into the header: C = n, alpha n / H, top
//   constant 20 - (1 - alpha) * H, and the content goes back to offset 0.
// Drag end: the header snaps fully shown when this view's last n is above
// H / 2, else fully hidden; unless something else (another view, keyboard
// focus going to the header) moved the header since this view's last step,
// which ends this view's gesture without a snap.
//
// Until the screen has measured the header (H unset or not positive) both
// steps leave everything alone, and a drag end before this view's first
// scroll step does nothing either.
class HeaderCollapse {
public:
    static constexpr double shownTopConstant = 20.0;
    static constexpr double snapThreshold = 0.5;

    // `headerContainer` is the header's root view, whose alpha is driven; it
    // may go away before the collapse does.
    HeaderCollapse(utils::ScreenState& state, QWidget* headerContainer, std::shared_ptr<TopConstraint> topConstraint);

    enum class Offset { Keep, BackToTop };
    Offset didScroll(double offsetY);
    void willEndDragging();

    // The header height computed by this view's last scroll step.
    std::optional<double> newHeaderHeightConstant() const { return newHeaderHeightConstant_; }
    // The header's measured full height (H), unset until measured, and the
    // part of it shown now (C).
    std::optional<double> headerHeight() const { return measuredHeight(); }
    double shownHeaderHeight() const;
    const std::shared_ptr<TopConstraint>& topConstraint() const { return topConstraint_; }
    // The header's root view; null once it went.
    QWidget* headerContainer() const { return headerContainer_; }

private:
    std::optional<double> measuredHeight() const;
    void showFully(double height);
    void hideFully(double height);

    utils::ScreenState& state_;
    QPointer<QWidget> headerContainer_;
    std::shared_ptr<TopConstraint> topConstraint_;
    std::optional<double> newHeaderHeightConstant_;
    // The header height (C) this view's last step left.
    double leftHeaderHeight_ = 0.0;
};

// The scroll view of every scrolling content pane (the GDPR tabs, the TCF
// first layer, the TCF purposes tab): while a person scrolls the content up
// the header fades out and the pane moves up over its place; pulling beyond
// the top brings it back; when the gesture ends the header snaps fully open
// or fully closed (the rule of HeaderCollapse).
//
// Every change of the content's offset is a scroll step: the mouse wheel and
// touchpad (which can pull beyond the top, where a scroll bar cannot go), the
// keyboard and the scroll bar. A gesture ends when a touchpad scroll ends,
// when the scroll bar's slider is released, and for a mouse wheel or the
// keyboard once no step came for `settleIntervalMs`. Focus on a control of the
// header does not stay there once the header is out of sight: it goes on to
// the first control in sight of the content.
//
// The content widget is resizable by default and exactly as wide as the
// viewport: the least width its views ask for (a long unbroken word) never
// widens it past the screen; they wrap or elide inside it. Main thread only.
class CustomScrollView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int settleIntervalMs = 150;
    // Room kept above and below a view scrolled into sight for keyboard focus.
    static constexpr int revealMargin = 16;
    // The cue's width, that of the header's slim scroll bar less a point:
    // it stands in the room beside the cards.
    static constexpr int cueWidth = 5;

    CustomScrollView(utils::ScreenState& state, QWidget* headerContainer, std::shared_ptr<TopConstraint> topConstraint,
                     QWidget* parent = nullptr);

    const HeaderCollapse& collapse() const { return collapse_; }
    // Whether the slim bar at the view's right edge shows: it does while the
    // content goes on past the view, above or below, whatever the scroll
    // bar policy (the lists keep no room for a bar), and tells a person
    // there is more than the view shows. It takes no clicks.
    bool showsScrollCue() const;

    // QScrollArea's, with the content's width tied to the viewport's.
    void setWidget(QWidget* content);

public slots:
    // Scrolls the content to offset y as a person's scroll would, running the
    // scroll step; y may be negative (pulled beyond the top).
    void scrollContentTo(double offsetY);
    // The end of a person's scroll gesture: the snap step.
    void endDragging();
    // Brings `child`, a view of the content, into sight as keyboard focus
    // needs it, together with the top of the card it stands on (its title)
    // when both fit in sight: nothing when they are in sight; else a header
    // still shown is collapsed first (a keyboard makes no gesture that could
    // stop half way, and a half-collapsed header would snap back over the
    // child), and the content scrolls `revealMargin` clear of the edges and,
    // in the direction it scrolls, on into what follows the child's card, so
    // a part of the next card shows (edgeBeyond).
    void revealWidget(QWidget* child);
    // Shows the header fully again, the content back at its top (as pulling
    // beyond the top does): keyboard focus going to the header.
    void revealHeader();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A list that lays out again after a reveal (rows coming into sight
    // measured at their real height) moves what the keyboard brought into
    // sight: while it keeps the focus and no person scrolled since, it is
    // brought into sight again, with its card's title.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What revealWidget brings into sight for `child`, in the viewport's
    // coordinates.
    QRect revealedArea(const QWidget& child) const;
    // Where a reveal of `area` (on `card`, or on none) puts the view's edge
    // in the direction it scrolls, where the area stays whole in sight: a
    // part of the card past it, `revealMargin` deep, so that the view never
    // ends on a card's edge or in the gap after it with what follows
    // wholly hidden, as if the list ended there.
    int edgeBeyond(const QRect& area, const QWidget* card, bool down) const;
    void onScrollBarMoved(int value);
    // Keyboard focus on a control of a header that went out of sight goes
    // on to the first control in sight of this view's content.
    void keepFocusInSight();

    // Places the cue's handle for the scroll bar's range and value.
    void placeScrollCue();

    // Brings the child the keyboard last revealed into sight again, once
    // the list has laid out, when it moved out.
    void keepRevealed();

    HeaderCollapse collapse_;
    QWidget* cue_ = nullptr;
    // What the keyboard last brought into sight, and its card; cleared by a
    // person's scroll.
    QPointer<QWidget> revealed_;
    std::vector<QPointer<QWidget>> watched_;
    bool revealing_ = false;
    bool keepPending_ = false;
    QTimer settleTimer_;
    bool adjusting_ = false;
};

}  // namespace vardenix::components
