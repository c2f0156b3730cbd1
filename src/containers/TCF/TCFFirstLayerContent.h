#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "components/CustomScrollView.h"
#include "containers/ScreenEnvironment.h"
#include "utils/StackViewItems.h"

class QVBoxLayout;

namespace vardenix::components {
class CustomSwitch;
}

namespace vardenix::containers {

// The first layer of the TCF variant: up to three cards of switch rows in one
// scrolling column - purposes with the stacks that hold purposes, special
// features with the stacks that hold only special features, and the
// publisher's categories - built once from the context's TCF working copy
// (`screen.tcfGlobalState()`). A card is built when its source list
// is not empty, even when none of its rows survive the filters.
//
// The pane is never re-texted: the screen shows new data by building a new
// pane. Its switches write into the working copy only (no other switch is
// moved, nothing is sent); the bottom bar's save reads the working copy.
//
// Ownership: the pane owns its root view `container()` (created without a
// parent, deleted by the destructor), so destroying the pane takes every view
// of it off the screen and disconnects every switch.
//
// Main thread only.
class TCFFirstLayerContent : public QObject {
    Q_OBJECT

public:
    explicit TCFFirstLayerContent(ScreenEnvironment& screen);
    ~TCFFirstLayerContent() override;

    // Places `container()` 20 points below the header, full width, above the
    // bottom bar. Called once, after the constructor.
    void setConstraints();

    ScreenEnvironment& screen() const { return screen_; }
    QWidget* container() const { return container_; }
    // The pane's top below the header, driven by the collapsing scroll view.
    const std::shared_ptr<components::TopConstraint>& topConstraint() const { return topConstraint_; }
    components::CustomScrollView* scrollView() const { return scrollView_; }
    // The column of cards inside the scroll view (the cards are its children
    // in display order).
    QWidget* stackView() const { return stackView_; }

    // The action of every row switch: writes the switch's new state into the
    // working copy. Kinds: Purpose (that purpose's consent), Stack (the
    // consent of every purpose and special feature the stack names),
    // SpecialFeature (its consent), Category (every service of the category
    // gets a new consent with that status and the same history). A record
    // that matches no switch changes nothing. Throws std::logic_error
    // ("TCFFirstLayerContent(handleSwitch): Cannot match with type: <kind>")
    // for any other kind; the pane builds none.
    void handleSwitch(components::CustomSwitch* sender);

private:
    QWidget* getCardView(const std::string& title, const std::vector<utils::StackViewItem>& items, int index);
    void addItemToStackView(QVBoxLayout& stack, const utils::StackViewItem& item);

    ScreenEnvironment& screen_;
    std::shared_ptr<components::TopConstraint> topConstraint_;
    QPointer<QWidget> container_;
    QPointer<components::CustomScrollView> scrollView_;
    QPointer<QWidget> stackView_;
};

}  // namespace vardenix::containers
