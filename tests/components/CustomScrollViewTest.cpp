/*
 * Checks how one scroll movement is shared between a collapsing header and the content under it.
 * HeaderCollapse is first driven directly with offsets and drag ends; then wheel and key events go
 * to a CustomScrollView, whose scroll bar shows whether the content moved or went back to the top.
 * The header's height lives in a ScreenState and the pane's top in a shared TopConstraint, so two
 * views on one header continue from the same collapse. The original header height has to be set in
 * the state before scrolling can move the header. The card tests leave it unset and look at
 * keyboard reveals and the scroll cue.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/Card.h"
#include "components/CustomScrollView.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {
namespace {

// Half of this height, 100, is the mark a header must exceed to snap open at a drag end.
constexpr double H = 200;

// The header as the collapsing views leave it.
struct HeaderLook {
    double constant;  // headerHeightConstraintConstant
    double alpha;     // of the header container
    double top;       // the pane's top constraint
};

// Compares the three values a collapse step writes. The tolerance absorbs rounding in quotients
// such as 170 / 200 = 0.85, and `what` names the failing step.
void expectLook(const utils::ScreenState& state, const QWidget& header, const TopConstraint& top,
                const HeaderLook& expected, const std::string& what)
{
    EXPECT_NEAR(state.headerHeightConstraintConstant(), expected.constant, 1e-9) << what;
    EXPECT_NEAR(utils::alpha(header), expected.alpha, 1e-9) << what;
    EXPECT_NEAR(top.constant(), expected.top, 1e-9) << what;
}

class HeaderCollapseTest : public ::testing::Test {
protected:
    HeaderCollapseTest() { state.setHeaderOriginalHeight(H); }

    utils::ScreenState state;
    QWidget header;
    std::shared_ptr<TopConstraint> top = std::make_shared<TopConstraint>(20.0);
    // Stays the last member: its initializer uses state, header and top, and members are built in
    // the order of their declaration.
    HeaderCollapse collapse{state, &header, top};
};

TEST_F(HeaderCollapseTest, TheScrollStepTakesTheBranchOfTheNewHeaderHeight)
{
    struct Case {
        std::string name;
        double constantBefore;
        double offsetY;
        HeaderLook expected;
        HeaderCollapse::Offset offset;
    };
    // The new height n is the height before minus the offset. For 200 - 30 = 170 the alpha is 170
    // / 200 = 0.85 and the top 20 - (200 - 170) = -10. An n of 0 or less hides the header and puts
    // the top at -200; an n above 200 holds it fully open; both let the content keep its offset.
    // 10 + 190 = 200 still takes the middle branch, 10 + 191 = 201 does not.
    const std::vector<Case> cases = {
        {"shown, scrolled 30", 200, 30, {170, 0.85, -10}, HeaderCollapse::Offset::BackToTop},
        {"shown, pulled down", 200, -20, {200, 1, 20}, HeaderCollapse::Offset::Keep},
        {"hidden, scrolled further", 0, 300, {0, 0, -200}, HeaderCollapse::Offset::Keep},
        {"hidden, pulled 50 beyond the top", 0, -50, {50, 0.25, -130}, HeaderCollapse::Offset::BackToTop},
        {"partly shown, exactly used up", 100, 100, {0, 0, -200}, HeaderCollapse::Offset::Keep},
        {"partly shown, exactly the full height", 10, -190, {200, 1, 20}, HeaderCollapse::Offset::BackToTop},
        {"partly shown, beyond the full height", 10, -191, {200, 1, 20}, HeaderCollapse::Offset::Keep},
    };
    for (const Case& c : cases) {
        state.setHeaderHeightConstraintConstant(c.constantBefore);
        EXPECT_EQ(collapse.didScroll(c.offsetY), c.offset) << c.name;
        // The remembered height is not clamped: 0 - 300 stays -300 here while the constraint is
        // held at 0.
        EXPECT_EQ(collapse.newHeaderHeightConstant(), c.constantBefore - c.offsetY) << c.name;
        expectLook(state, header, *top, c.expected, c.name);
    }
}

TEST_F(HeaderCollapseTest, ADragEndSnapsOpenOnlyAboveHalfTheHeight)
{
    struct Case {
        double newHeight;
        HeaderLook expected;
    };
    const std::vector<Case> cases = {
        {170, {200, 1, 20}},
        {101, {200, 1, 20}},
        {100, {0, 0, -200}},
        {1, {0, 0, -200}},
    };
    for (const Case& c : cases) {
        state.setHeaderHeightConstraintConstant(H);
        // Scrolling from the full height by H - newHeight lands on newHeight, for example 200 - 99
        // = 101. The drag end decides from that remembered value: 101 opens, exactly 100 hides.
        collapse.didScroll(H - c.newHeight);
        collapse.willEndDragging();
        expectLook(state, header, *top, c.expected, "n = " + std::to_string(c.newHeight));
    }
}

TEST_F(HeaderCollapseTest, TheWorkedExample)
{
    state.setHeaderHeightConstraintConstant(H);
    collapse.didScroll(30);
    expectLook(state, header, *top, {170, 0.85, -10}, "after 30");
    // The step counts from the 170 already reached: 170 - 80 = 90, with the top at 20 - 110 = -90.
    // As 90 is not above 100, the drag end hides the header.
    collapse.didScroll(80);
    expectLook(state, header, *top, {90, 0.45, -90}, "after 80 more");
    collapse.willEndDragging();
    expectLook(state, header, *top, {0, 0, -200}, "finger lifted");
}

TEST_F(HeaderCollapseTest, NothingMovesBeforeTheHeaderIsMeasured)
{
    // A height of 0 counts as unmeasured, just like a missing one; it could not serve as the
    // divisor for the alpha either.
    for (const std::optional<double> measured : {std::optional<double>{}, std::optional<double>{0.0}}) {
        utils::ScreenState fresh;
        if (measured) fresh.setHeaderOriginalHeight(*measured);
        QWidget freshHeader;
        auto freshTop = std::make_shared<TopConstraint>(20.0);
        HeaderCollapse early(fresh, &freshHeader, freshTop);

        EXPECT_EQ(early.didScroll(40), HeaderCollapse::Offset::Keep);
        EXPECT_EQ(early.didScroll(-40), HeaderCollapse::Offset::Keep);
        early.willEndDragging();
        EXPECT_EQ(early.newHeaderHeightConstant(), std::nullopt);
        expectLook(fresh, freshHeader, *freshTop, {0, 1, 20}, measured ? "height 0" : "unmeasured");
    }
}

TEST_F(HeaderCollapseTest, ADragEndBeforeAnyScrollStepChangesNothing)
{
    // A consistent partly collapsed look: 40 / 200 = 0.2 and 20 - 160 = -140. Judged by this
    // height a drag end would hide the header, but it goes by the height of the last scroll step,
    // and there has been none.
    state.setHeaderHeightConstraintConstant(40);
    utils::setAlpha(header, 0.2);
    top->setConstant(-140);
    collapse.willEndDragging();
    expectLook(state, header, *top, {40, 0.2, -140}, "no scroll yet");
}

TEST_F(HeaderCollapseTest, AHeaderThatWentAwayIsNotTouched)
{
    auto* gone = new QWidget;
    HeaderCollapse orphan(state, gone, top);
    // The header is deleted while the collapse still refers to it, so both calls below have to
    // notice that. A live header would have gone to height 170 and top -10.
    delete gone;
    state.setHeaderHeightConstraintConstant(H);
    orphan.didScroll(30);
    orphan.willEndDragging();
    EXPECT_EQ(top->constant(), 20.0);
    EXPECT_EQ(state.headerHeightConstraintConstant(), H);
}

TEST(TopConstraintTest, AppliesOnlyChangedConstants)
{
    std::vector<double> applied;
    // The callback hears changes against the current value, not the first one: the starting 20 is
    // skipped, -10 is heard once, and the return to 20 is heard again.
    TopConstraint top(20.0, [&](double constant) { applied.push_back(constant); });
    top.setConstant(20.0);
    top.setConstant(-10.0);
    top.setConstant(-10.0);
    top.setConstant(20.0);
    EXPECT_EQ(applied, (std::vector<double>{-10.0, 20.0}));
}

// A pane with a tall content under a header, scrolled by a person.
class CustomScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(320, 400);
        header = new QWidget(&window);
        header->setGeometry(0, 0, 320, 200);
        view = makeView();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Builds a view on the shared state, header and top; a second call gives a second tab on the
    // same header. The window owns the view, and the view owns its content.
    CustomScrollView* makeView()
    {
        auto* made = new CustomScrollView(state, header, top, &window);
        // The hidden bar takes no width from the viewport but still holds the scroll position,
        // which offset() reads.
        made->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        content->setMinimumHeight(1000);
        made->setWidget(content);
        made->setGeometry(0, 200, 320, 200);
        return made;
    }

    // Sends the event straight to the viewport and returns once it is handled, so a test can check
    // the result on its next line.
    static void wheel(CustomScrollView* target, QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase)
    {
        const QPointF at(10, 10);
        QWheelEvent event(at, target->viewport()->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(target->viewport(), &event);
    }
    // A touchpad moving the content by dy points (positive: content up).
    static void swipe(CustomScrollView* target, int dy, Qt::ScrollPhase phase = Qt::ScrollUpdate)
    {
        // Qt's deltas are positive when the content moves down, hence the minus signs.
        wheel(target, QPoint(0, -dy), QPoint(0, -dy * 8), phase);
    }
    int offset(CustomScrollView* target = nullptr) const
    {
        // A default argument cannot name a member, so null stands for the fixture's own view.
        return (target ? target : view)->verticalScrollBar()->value();
    }
    void look(const HeaderLook& expected, const std::string& what) { expectLook(state, *header, *top, expected, what); }

    // Declared before the window so that it outlives the views, which are the window's children
    // and work on this state.
    utils::ScreenState state;
    QWidget window;
    QWidget* header = nullptr;
    std::shared_ptr<TopConstraint> top = std::make_shared<TopConstraint>(20.0);
    CustomScrollView* view = nullptr;
};

TEST_F(CustomScrollViewTest, ATouchpadSwipeCollapsesFirstThenScrollsAndComesBackOnlyBeyondTheTop)
{
    state.setHeaderOriginalHeight(H);
    state.setHeaderHeightConstraintConstant(H);

    swipe(view, 30);
    look({170, 0.85, -10}, "30 up");
    EXPECT_EQ(offset(), 0);
    swipe(view, 150);
    look({20, 0.1, -160}, "150 more");
    EXPECT_EQ(offset(), 0);
    // 20 - 50 = -30 uses the header up, and the content keeps the whole offset of 50, not just the
    // 30 left over.
    swipe(view, 50);
    look({0, 0, -200}, "header used up");
    EXPECT_EQ(offset(), 50);
    swipe(view, -20);
    look({0, 0, -200}, "back down, content first");
    EXPECT_EQ(offset(), 30);
    // From offset 30 this reaches 30 - 100 = -70. Those 70 beyond the top reopen the header to 70,
    // and the offset returns to 0.
    swipe(view, -100);
    look({70, 0.35, -110}, "pulled beyond the top");
    EXPECT_EQ(offset(), 0);
    swipe(view, 0, Qt::ScrollEnd);
    look({0, 0, -200}, "fingers lifted below half");
}

TEST_F(CustomScrollViewTest, AMouseWheelSnapsOnceTheWheelRests)
{
    state.setHeaderOriginalHeight(H);
    state.setHeaderHeightConstraintConstant(H);
    const double notch = QApplication::wheelScrollLines() * view->verticalScrollBar()->singleStep();
    ASSERT_GT(notch, 0);
    // One notch must leave more than half the header, or the rest would hide it. A notch of 60,
    // for instance, leaves 140, which snaps open.
    ASSERT_LT(notch, H / 2);

    wheel(view, QPoint(), QPoint(0, -120), Qt::NoScrollPhase);
    EXPECT_NEAR(state.headerHeightConstraintConstant(), H - notch, 1e-9);
    // These wheel events carry no end phase, so the snap comes later, from the event loop this
    // wait keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.headerHeightConstraintConstant() == H; }, 5000));
    look({200, 1, 20}, "snapped open");
}

TEST_F(CustomScrollViewTest, KeyboardScrollingCollapsesToo)
{
    state.setHeaderOriginalHeight(H);
    state.setHeaderHeightConstraintConstant(H);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_PageDown);
    const int page = view->verticalScrollBar()->pageStep();
    // A page of at least 200 brings the header to 0 or below, where the content keeps its offset.
    // A page of 199 would leave height 1 and send the content back to the top.
    ASSERT_GE(page, static_cast<int>(H));
    look({0, 0, -200}, "a page down hides the header");
    EXPECT_EQ(offset(), page);
}

TEST_F(CustomScrollViewTest, BeforeTheHeaderIsMeasuredTheContentScrollsAndTheHeaderStays)
{
    swipe(view, 30);
    swipe(view, 0, Qt::ScrollEnd);
    EXPECT_EQ(offset(), 30);
    look({0, 1, 20}, "unmeasured");
    EXPECT_FALSE(view->collapse().newHeaderHeightConstant().has_value());
}

TEST_F(CustomScrollViewTest, ASecondTabStartsFromTheCollapseTheFirstLeft)
{
    state.setHeaderOriginalHeight(H);
    state.setHeaderHeightConstraintConstant(H);
    CustomScrollView* second = makeView();
    second->hide();

    swipe(view, 250);
    swipe(view, 0, Qt::ScrollEnd);
    look({0, 0, -200}, "first tab collapsed");

    view->hide();
    second->show();
    look({0, 0, -200}, "switching tabs keeps it collapsed");
    swipe(second, 10);
    look({0, 0, -200}, "the second tab's first scroll starts hidden");
    EXPECT_EQ(offset(second), 10);
    // The second view stands at 10, so 10 - 60 = -50 is 50 beyond the top. The header opens from
    // the shared height 0 to 50.
    swipe(second, -60);
    look({50, 0.25, -130}, "pulled 50 beyond the top");
    EXPECT_EQ(offset(second), 0);
}

// A list of cards of uneven heights, a control at the top and one at the
// foot of each, as the panes stack them (Card::listGap apart).
class CardListTest : public CustomScrollViewTest {
protected:
    // Adds each card's top control before its foot control, so `controls` runs in reading order
    // down the list. Call it once per test: the lists are appended to, and setting new content
    // destroys the old cards. Events are processed at the end so that positions are laid out
    // before they are read.
    void fill(const std::vector<int>& heights)
    {
        auto* content = new QWidget;
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(16, 16, 16, 4);
        stack->setSpacing(Card::listGap);
        for (const int height : heights) {
            auto* card = new Card;
            card->setBackground(Qt::white);
            card->setFixedHeight(height);
            auto* top = new QPushButton(QStringLiteral("top"), card);
            top->setGeometry(10, 4, 60, 20);
            auto* foot = new QPushButton(QStringLiteral("foot"), card);
            foot->setGeometry(10, height - 24, 60, 20);
            controls.push_back(top);
            controls.push_back(foot);
            cards.push_back(card);
            stack->addWidget(card);
        }
        view->setWidget(content);
        QApplication::processEvents();
    }
    // Whether the line `edge` (in the viewport) runs through a card, a part
    // of it on either side.
    bool cutsACard(int edge) const
    {
        return std::any_of(cards.begin(), cards.end(), [&](const Card* card) {
            const int top = card->mapTo(view->viewport(), QPoint(0, 0)).y();
            return top + 1 < edge && edge < top + card->height() - 1;
        });
    }

    std::vector<QWidget*> controls;
    std::vector<Card*> cards;
};

// Tab after Tab down the list, then back up: each control comes into sight
// with its card's title, and the view's far edge in the direction of travel
// runs through the next card, never along a gap, until the list ends.
TEST_F(CardListTest, AKeyboardRevealLeavesAPartOfTheNextCardInSight)
{
    // Heights that once put a card's edge flush on the view's foot.
    fill({120, 81, 150, 60, 160, 95, 131, 70, 150, 66});
    QScrollBar* bar = view->verticalScrollBar();
    const int foot = view->viewport()->height();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        view->revealWidget(controls[i]);
        SCOPED_TRACE("down to control " + std::to_string(i) + " at " + std::to_string(bar->value()));
        const QWidget* card = controls[i]->parentWidget();
        EXPECT_GE(card->mapTo(view->viewport(), QPoint(0, 0)).y(), 0);
        EXPECT_LE(controls[i]->mapTo(view->viewport(), QPoint(0, controls[i]->height())).y(), foot);
        // At either end of the list there may be no further card to cut, so the rule holds just in
        // between.
        if (bar->value() > 0 && bar->value() < bar->maximum()) {
            EXPECT_TRUE(cutsACard(foot));
        }
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    // The comparison comes before the decrement, so the unsigned index runs from the last control
    // down to 0 without wrapping.
    for (std::size_t i = controls.size(); i-- > 0;) {
        view->revealWidget(controls[i]);
        SCOPED_TRACE("up to control " + std::to_string(i) + " at " + std::to_string(bar->value()));
        EXPECT_GE(controls[i]->parentWidget()->mapTo(view->viewport(), QPoint(0, 0)).y(), 0);
        if (bar->value() > 0 && bar->value() < bar->maximum()) {
            EXPECT_TRUE(cutsACard(0));
        }
    }
}

// The lists keep no room for a scroll bar: a slim cue at the view's right
// edge shows while the content goes on past the view, where the view stands
// in it, and goes once the content fits.
TEST_F(CardListTest, ASlimCueShowsWhileTheListHidesCards)
{
    fill({120, 81, 150, 60, 160});
    const auto* cue = view->findChild<QWidget*>(QStringLiteral("scrollCue"));
    ASSERT_NE(cue, nullptr);
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(view->showsScrollCue());
    EXPECT_TRUE(cue->isVisible());
    const QRect port = view->viewport()->geometry();
    EXPECT_EQ(cue->geometry().right(), port.right());
    EXPECT_EQ(cue->width(), CustomScrollView::cueWidth);
    EXPECT_EQ(cue->y(), port.top());
    // Clicks near the right edge pass through the cue to what lies under it.
    EXPECT_TRUE(cue->testAttribute(Qt::WA_TransparentForMouseEvents));

    bar->setValue(bar->maximum());
    EXPECT_EQ(cue->geometry().bottom(), port.bottom());
    EXPECT_LT(cue->height(), port.height());

    for (Card* card : cards) card->setFixedHeight(20);
    // Handling one layout request can post another for the parent, so several rounds carry the new
    // card heights up to the scroll range.
    for (int round = 0; round < 4; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(view->showsScrollCue());
    EXPECT_FALSE(cue->isVisible());
}

}  // namespace
}  // namespace vardenix::components
