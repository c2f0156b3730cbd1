#pragma once

#include <QLayout>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace vardenix::components {
class TopConstraint;
}

namespace vardenix::containers {

// The layout of the screen's content container, the Qt form of the frame's
// constraints:
//
//   - the header's container at the top, full width, at the height its own
//     layout asks for at that width, but at most half the room above the
//     bottom bar (the header scrolls what it cannot show) or, when more,
//     the least height the header needs at rest (`setHeader`) if the pane
//     keeps a quarter of the room with it;
//   - the bottom bar's container at the foot, full width, at a fixed height,
//     above everything else;
//   - the shown pane's views stacked top to bottom between them, full width:
//     the first starts `paneTop()->constant()` points below the header's
//     bottom (20 when shown; the collapsing scroll views drive it down to
//     minus the header's height, sliding the pane up over the header), each
//     further view directly under the one before, at its preferred height,
//     and the last one stretched down to the bottom bar's top. The pane's
//     views lie above the header, so a collapsed header takes no clicks.
//
// The layout holds no widget it did not get and deletes none: a pane owns its
// views and deletes them when it goes; `clearPane` only takes them out of the
// layout (and hides them). A widget destroyed while in the layout is dropped.
//
// Main thread only.
class ScreenLayout : public QLayout {
    Q_OBJECT

public:
    explicit ScreenLayout(QWidget* contentContainer);
    ~ScreenLayout() override;

    // Replaces the header's container (the previous one is taken out and
    // hidden, not deleted). `leastHeight`, when given, answers the height
    // the header needs at a width to show at rest what it must (its title,
    // the start of its description and its links).
    void setHeader(QWidget* headerContainer, std::function<int(int width)> leastHeight = {});
    QWidget* headerWidget() const { return header_; }

    void setBottomBar(QWidget* barContainer, int height);
    QWidget* bottomBarWidget() const { return bottomBar_; }
    int bottomBarHeight() const { return bottomBarHeight_; }

    // Appends a view to the pane's stack (it becomes the last, stretched one).
    void addPaneWidget(QWidget* widget);
    // The constraint of the pane's top below the header; a fresh one with
    // constant 20 until a pane sets its own. Changing its constant re-lays
    // the pane.
    void setPaneTop(std::shared_ptr<components::TopConstraint> top);
    const std::shared_ptr<components::TopConstraint>& paneTop() const { return paneTop_; }
    // Takes every pane view out of the layout and hides it; the pane top
    // goes back to a fresh constraint.
    void clearPane();
    std::vector<QWidget*> paneWidgets() const;

    // QLayout
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QPointer<QWidget> header_;
    std::function<int(int)> headerLeastHeight_;
    QPointer<QWidget> bottomBar_;
    int bottomBarHeight_ = 0;
    std::vector<QPointer<QWidget>> pane_;
    std::shared_ptr<components::TopConstraint> paneTop_;
    std::vector<QLayoutItem*> items_;
};

}  // namespace vardenix::containers
