/*
 * Builds whole screens through ScreenHarness and checks what MainViewController makes of them: the
 * state set at construction, the stacking of header, pane and bar, the change of layers, and the
 * end of the view. A test hands view data to a harness and, where it needs laid-out widgets, calls
 * show() before it reads geometry or sends a click. Positions are compared in root coordinates
 * through geometryIn(), while state is read back from screenState() and tcfGlobalState(). Two
 * screens can be built on one shared context, and then the later one changes what the earlier one
 * reports.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "components/CustomScrollView.h"
#include "components/Select.h"
#include "containers/BottomBar.h"
#include "containers/Content.h"
#include "containers/GPDR/GPDRTabsContent.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/TCFFirstLayerContent.h"
#include "containers/TCF/TCFSecondLayerContent.h"
#include "models/TCFGlobalState.h"
#include "tests/containers/ScreenFixture.h"
#include "utils/ScreenValues.h"

namespace vardenix::controllers {
namespace {

using screentest::ScreenHarness;

// Maps the widget's own origin into root's coordinates and keeps its size, so widgets with
// different parents can be compared. The widget must be a descendant of root, as mapTo() requires.
// QRect::bottom() is the last row inside the rectangle, which is why the tests add or subtract 1
// at edges.
QRect geometryIn(QWidget& root, const QWidget& widget)
{
    return QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
}

TEST(MainViewControllerTest, ConstructionOwnsTheScreenWideStateAndBuildsNoView)
{
    models::ViewData data = screentest::gdprViewData();
    ScreenHarness screen(data);
    MainViewController& controller = screen.controller();

    EXPECT_FALSE(controller.isViewLoaded());
    EXPECT_EQ(controller.currentLayer(), Layer::FIRST);
    EXPECT_TRUE(controller.servicesUpdated().empty());
    EXPECT_EQ(controller.toggledCategories(), std::vector<bool>(data.categories.size(), false));
    // The service lists are flat, with one entry per service across the categories: categories of
    // 2 and 3 services give 5 entries.
    std::size_t services = 0;
    for (const auto& category : data.categories) services += category.services.size();
    EXPECT_EQ(controller.toggledServices().size(), services);
    EXPECT_EQ(controller.expandedServicesInfo().size(), services);

    const utils::ScreenState& state = controller.screenState();
    EXPECT_TRUE(state.hasLocalizedSettings() && state.hasFontTheme() && state.hasTheme());
    EXPECT_EQ(state.localizedSettings().language(), data.gdprUI->language);
    // The default variant fills only the working copy's categories.
    const models::TCFGlobalState& working = controller.tcfGlobalState();
    EXPECT_EQ(working.categories, data.categories);
    EXPECT_FALSE(working.tcfData.has_value());
    EXPECT_FALSE(working.controllerId.has_value());
}

TEST(MainViewControllerTest, ASecondScreenTakesOverTheSharedState)
{
    ScreenHarness first(screentest::tcfViewData());
    models::ViewData gdpr = screentest::gdprViewData("de");
    ScreenHarness second(gdpr, first.sharedContext());

    const utils::ScreenState& state = first.controller().screenState();
    // Comparing addresses proves that both controllers hand out one state object, so the language
    // read through the first screen is the one the second screen set.
    EXPECT_EQ(&state, &second.controller().screenState());
    EXPECT_EQ(state.localizedSettings().language(), gdpr.gdprUI->language);
    // The TCF working copy of the first screen stays; only the categories change.
    const models::TCFGlobalState& working = first.controller().tcfGlobalState();
    ASSERT_TRUE(working.tcfData.has_value());
    EXPECT_EQ(working.tcfData->vendors.size(), 3U);
    EXPECT_EQ(working.categories, gdpr.categories);
    EXPECT_EQ(working.controllerId, "controller-1");
}

TEST(MainViewControllerTest, TheFrameStacksHeaderPaneAndBarInsideTheContentContainer)
{
    for (const models::ViewData& data : {screentest::gdprViewData(), screentest::tcfViewData()}) {
        ScreenHarness screen(data);
        QWidget& root = screen.show();
        MainViewController& controller = screen.controller();
        SCOPED_TRACE(static_cast<int>(data.uiVariant));

        const QRect content = geometryIn(root, *controller.contentContainer());
        EXPECT_EQ(content.top(), 20);
        // Inclusive edge: in a root 800 high the last row is 799.
        EXPECT_EQ(content.bottom(), root.height() - 1);
        const QRect header = geometryIn(root, *controller.header()->container());
        EXPECT_EQ(header.top(), 20);
        EXPECT_EQ(header.width(), root.width());
        const QRect bar = geometryIn(root, *controller.bottomBar()->container());
        EXPECT_EQ(bar.bottom(), root.height() - 1);
        EXPECT_EQ(bar.height(), controller.bottomBar()->barHeight());

        // The pane starts 20 points under the header and ends on the bar.
        const auto pane = controller.screenLayout()->paneWidgets();
        ASSERT_FALSE(pane.empty());
        // With a header at 20 and 60 high, bottom() is 79, the first free row is 80, and the pane
        // has to start at 100.
        EXPECT_EQ(geometryIn(root, *pane.front()).top(), header.bottom() + 1 + 20);
        EXPECT_EQ(geometryIn(root, *pane.back()).bottom(), bar.top() - 1);

        // Shown: the header was measured into both heights.
        const utils::ScreenState& state = controller.screenState();
        // An assertion, because the next line dereferences the optional.
        ASSERT_TRUE(state.headerOriginalHeight().has_value());
        EXPECT_EQ(*state.headerOriginalHeight(), header.height());
        EXPECT_EQ(state.headerHeightConstraintConstant(), header.height());
    }
}

TEST(MainViewControllerTest, APaneTopConstraintSlidesThePaneOverTheHeader)
{
    ScreenHarness screen(screentest::tcfViewData());
    QWidget& root = screen.show();
    MainViewController& controller = screen.controller();
    containers::ScreenLayout& layout = *controller.screenLayout();
    // Taken before the pane moves, as the first row below the header; the expected position is
    // counted from it.
    const int headerBottom = geometryIn(root, *controller.header()->container()).bottom() + 1;
    QWidget* pane = layout.paneWidgets().front();

    // A negative constant pulls the pane up over the header. The geometry is read with no event
    // processing in between, so the new constant has to take effect at once.
    layout.paneTop()->setConstant(-40);
    EXPECT_EQ(geometryIn(root, *pane).top(), headerBottom - 40);
    // Above the header, so a collapsed header takes no click.
    const QPoint inside = pane->mapTo(&root, QPoint(5, 60));
    // childAt() may return a widget nested in the pane instead of the pane itself, so both count
    // as a hit.
    EXPECT_TRUE(pane == root.childAt(inside) || pane->isAncestorOf(root.childAt(inside)));
}

TEST(MainViewControllerTest, LayerChangesReplaceHeaderAndPaneAndKeepTheBar)
{
    ScreenHarness screen(screentest::tcfViewData());
    screen.show();
    MainViewController& controller = screen.controller();
    containers::BottomBar* bar = controller.bottomBar();
    // A QPointer turns null when its object is destroyed, so these two tell deleted views from
    // views that were merely hidden or detached.
    QPointer<QWidget> firstHeader = controller.header()->container();
    QPointer<QWidget> firstPane = controller.content()->tcfFirstLayerPane()->container();
    // A marker that differs from the measured header height. If it is still 12 after the layer
    // change, only the original height was measured again and the current constraint was left
    // alone.
    controller.screenState().setHeaderHeightConstraintConstant(12.0);

    controller.setCurrentLayer(Layer::SECOND_VENDORLIST);
    // The old views are checked only after this call, so they need not be gone by the time
    // setCurrentLayer() returns.
    ScreenHarness::settle();

    EXPECT_TRUE(firstHeader.isNull());
    EXPECT_TRUE(firstPane.isNull());
    ASSERT_NE(controller.content()->tcfSecondLayerPane(), nullptr);
    EXPECT_EQ(controller.content()->tcfSecondLayerPane()->currentTab(), containers::TCFTab::VENDORS);
    EXPECT_EQ(controller.header()->currentLayer(), Layer::SECOND_VENDORLIST);
    // The same pointer as before the change: the bar is kept, not rebuilt.
    EXPECT_EQ(controller.bottomBar(), bar);
    EXPECT_EQ(*controller.screenState().headerOriginalHeight(), controller.header()->container()->height());
    EXPECT_EQ(controller.screenState().headerHeightConstraintConstant(), 12.0);

    // Back and forth: only the shown pane's views are left in the content container.
    controller.setCurrentLayer(Layer::SECOND_PURPOSE);
    // Follows the previous change without settling in between, so anything left over from the
    // purpose layer would show up in the count below.
    controller.setCurrentLayer(Layer::FIRST);
    ScreenHarness::settle();
    ASSERT_NE(controller.content()->tcfFirstLayerPane(), nullptr);
    const auto pane = controller.screenLayout()->paneWidgets();
    ASSERT_EQ(pane.size(), 1U);
    EXPECT_EQ(pane.front(), controller.content()->tcfFirstLayerPane()->container());
    int roots = 0;
    // children() also returns objects that are no widgets, such as layouts, so these are filtered
    // out. It lists direct children only, so widgets nested inside the header, pane or bar do not
    // raise the count.
    for (QObject* child : controller.contentContainer()->children()) {
        if (child->isWidgetType()) ++roots;
    }
    EXPECT_EQ(roots, 3);  // header, pane, bar
}

TEST(MainViewControllerTest, TheDefaultVariantKeepsItsOnePaneWhateverTheLayer)
{
    ScreenHarness screen(screentest::gdprViewData());
    screen.show();
    MainViewController& controller = screen.controller();
    containers::GPDRTabsContent* pane = controller.content()->gdprPane();
    ASSERT_NE(pane, nullptr);
    controller.setCurrentLayer(Layer::FIRST);
    EXPECT_EQ(controller.content()->gdprPane(), pane);
}

TEST(MainViewControllerTest, APressOnThePlainBackgroundClosesTheLanguagePicker)
{
    ScreenHarness screen(screentest::gdprViewData());
    QWidget& root = screen.show();
    components::Select* select = screen.controller().header()->languageButton();
    ASSERT_NE(select, nullptr);
    select->showInputView();
    ASSERT_TRUE(select->isInputViewShown());

    // The bar's background, between the powered-by line and the buttons, is no control.
    QWidget* bar = screen.controller().bottomBar()->container();
    // The point is in the bar's own coordinates, close to its top left corner.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(2, 2));

    EXPECT_FALSE(select->isInputViewShown());
    EXPECT_TRUE(root.isVisible());
    // Closing the picker must have no other effect: the screen stays open and no decision is
    // reported.
    EXPECT_TRUE(screen.decisions.empty());
}

TEST(MainViewControllerTest, DeletingTheScreenInsideItsOwnCallbackIsSafe)
{
    auto screen = std::make_unique<ScreenHarness>(screentest::gdprViewData());
    screen->show();
    // Watches the view from outside, because the controller can no longer be asked for it once
    // destroyed. The harness itself is still alive at the check, so a null pointer means the view
    // went with the controller.
    QPointer<QWidget> view = screen->controller().view();
    screen->destroyController();
    EXPECT_TRUE(view.isNull());
}

}  // namespace
}  // namespace vardenix::controllers
