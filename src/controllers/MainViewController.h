#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "containers/ScreenEnvironment.h"
#include "controllers/Layer.h"
#include "controllers/ScreenActions.h"
#include "models/FontTheme.h"
#include "models/ViewData.h"
#include "sdk/PublicRecords.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"
#include "utils/ServiceSections.h"

namespace vardenix::platform {
class Context;
}
namespace vardenix::components {
class LinkGestureRecognizer;
}
namespace vardenix::models {
class TCFGlobalState;
}
namespace vardenix::utils {
class ScreenState;
}
namespace vardenix::containers {
class BottomBar;
class Content;
class Header;
class ScreenLayout;
}  // namespace vardenix::containers

namespace vardenix::controllers {

// The root of the consent screen: the object the host keeps while the screen
// is shown. It holds the snapshot the screen was built from, the host's
// dismiss callback, the actions into the SDK, the lists in which the content
// panes keep pending decisions and expanded states, and the three parts of
// the frame (header, content switcher, bottom bar).
//
// The parts read the screen through the ScreenEnvironment this controller
// implements and speak through their signals, which the controller connects
// here to the actions: accept all, deny all and save (then the dismiss
// callback), a language chosen, a layer chosen, a link tapped.
//
// Construction computes the screen-wide state every view reads (the shown
// variant's UI settings, fonts, colours, the services' detail sections and the
// TCF working copy) into the context's ScreenState and TCFGlobalState: the
// screen constructed last owns them. No widget exists until `view()` is first
// called; that call builds the frame (header, pane, bottom bar inside the
// content container) and the first time the view is shown the header is
// measured for the collapsing scroll views.
//
// Keyboard: Tab and Backtab go round the screen's controls in reading order
// (header, the pane's tabs and content, the decision buttons) and never leave
// it; see components::FocusScope. After a change of layer or language, focus
// sits on the first control in sight of the new view.
//
// Ownership: the controller owns `view()`. A host may place the view in its
// own window, but must not delete it: deleting the controller takes the view
// away (hidden at once, deleted by the event loop, so a dismiss callback may
// delete the controller from inside a button's click).
//
// Main thread only; needs a QApplication.
class MainViewController : public QObject, public containers::ScreenEnvironment {
    Q_OBJECT

public:
    using Done = ScreenActions::Done;
    using DismissView = std::function<void()>;
    using DecisionLayer = ScreenActions::DecisionLayer;

    // `actions` may be null: every decision and language change then
    // changes nothing (a language change fails at once).
    MainViewController(std::shared_ptr<platform::Context> context, std::shared_ptr<const models::ViewData> data,
                       DismissView dismissView, std::shared_ptr<ScreenActions> actions,
                       const std::optional<models::CustomFonts>& customFont);
    ~MainViewController() override;
    MainViewController(const MainViewController&) = delete;
    MainViewController& operator=(const MainViewController&) = delete;

    // The screen's root widget, built (with the whole frame) on the first
    // call. Its first show measures the header (`viewDidAppear`).
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // Measures the header into both screen-wide heights; runs on every show
    // of the view.
    void viewDidAppear();

    // The context the screen was built in: its ScreenState, TCFGlobalState,
    // main queue and HTTP transport (the logo).
    platform::Context& context() const override { return *context_; }
    const std::shared_ptr<platform::Context>& sharedContext() const { return context_; }
    utils::ScreenState& screenState() const override;
    models::TCFGlobalState& tcfGlobalState() const override;

    // The snapshot the screen was built from, shared with whoever handed it
    // over; a language change re-texts the screen without replacing it.
    const models::ViewData& data() const override { return *data_; }
    const DismissView& dismissView() const { return dismissView_; }
    // Null when the screen was built without actions.
    ScreenActions* actions() const { return actions_.get(); }

    // Shared by index with the content panes; they live as long as the
    // controller and are never reset.
    std::vector<sdk::UserDecision>& servicesUpdated() override { return servicesUpdated_; }
    std::vector<bool>& toggledCategories() override { return toggledCategories_; }
    std::vector<bool>& toggledServices() override { return toggledServices_; }
    utils::ExpandedServicesInfo& expandedServicesInfo() override { return expandedServicesInfo_; }

    // Null until the view is loaded.
    QWidget* rootView() const override { return view_; }
    QWidget* mainContainer() const { return mainContainer_; }
    QWidget* contentContainer() const override { return contentContainer_; }
    // The content container's layout: header on top, the pane's views under
    // it, the bottom bar at the foot (see ScreenLayout).
    containers::ScreenLayout* screenLayout() const override { return screenLayout_; }
    containers::Header* header() const override { return header_.get(); }
    containers::Content* content() const { return content_.get(); }
    containers::BottomBar* bottomBar() const { return bottomBar_.get(); }

    Layer currentLayer() const override { return currentLayer_; }
    // Stores the layer and switches the screen to it: a new header for the
    // layer, the content switcher's pane for it, the header measured again
    // into headerOriginalHeight. Runs even for the layer shown.
    void setCurrentLayer(Layer layer);

    // Closes an open language picker (the "end editing" of the screen). The
    // header's and the panes' handlers call it too.
    void viewTapped() override;
    // Opens the recognizer's link (http, https or mailto only).
    void handleGeneralClickUrl(components::LinkGestureRecognizer* recognizer);

    // The bottom bar's three decisions: handed to the actions with the
    // decision layer of the shown layer (none in the default variant), then
    // the dismiss callback runs; nothing of the controller is touched after
    // it (it may delete the controller).
    void acceptAll();
    void denyAll();
    void saveDecisions(std::vector<sdk::UserDecision> gdprUserDecisions,
                       std::optional<services::tcf::interfaces::TCFUserDecisions> tcfUserDecisions);
    // The header's language pick: asks the actions; success re-texts the
    // working copy and the screen, then tells the asking header; failure
    // tells it too. Nothing happens once that header or the screen is gone.
    void changeLanguage(const QString& code);

    // Re-texts the screen after a successful language change: the localized
    // settings, the detail sections, then (in one cross-dissolve) the header,
    // the bottom bar and the pane. Replaces no view but the TCF pane.
    void updateUI(const models::ViewData& newData);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    void makeHeader(Layer layer);
    void keyboardFocusMoved(QWidget* control);
    // Keyboard focus on the first control in sight of the view shown now.
    void focusNewView();
    double measuredHeaderHeight() const;
    DecisionLayer decisionLayer() const;

    std::shared_ptr<platform::Context> context_;
    std::shared_ptr<const models::ViewData> data_;
    DismissView dismissView_;
    std::shared_ptr<ScreenActions> actions_;
    std::vector<sdk::UserDecision> servicesUpdated_;
    std::vector<bool> toggledCategories_;
    std::vector<bool> toggledServices_;
    utils::ExpandedServicesInfo expandedServicesInfo_;
    QPointer<QWidget> view_;
    QPointer<QWidget> mainContainer_;
    QPointer<QWidget> contentContainer_;
    containers::ScreenLayout* screenLayout_ = nullptr;
    std::unique_ptr<containers::Header> header_;
    std::unique_ptr<containers::Content> content_;
    std::unique_ptr<containers::BottomBar> bottomBar_;
    Layer currentLayer_ = Layer::FIRST;
};

}  // namespace vardenix::controllers
