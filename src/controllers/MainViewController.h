#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controllers/Layer.h"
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
// dismiss callback, the four callbacks into the facade, the lists in which the
// content panes keep pending decisions and expanded states, and the three
// parts of the frame (header, content switcher, bottom bar).
//
// Construction computes the screen-wide state every view reads (the shown
// variant's UI settings, fonts, colours, the services' detail sections and the
// TCF working copy) into the context's ScreenState and TCFGlobalState: the
// screen constructed last owns them. No widget exists until `view()` is first
// called; that call builds the frame (header, pane, bottom bar inside the
// content container) and the first time the view is shown the header is
// measured for the collapsing scroll views.
//
// Ownership: the controller owns `view()`. A host may place the view in its
// own window, but must not delete it: deleting the controller takes the view
// away (hidden at once, deleted by the event loop, so a dismiss callback may
// delete the controller from inside a button's click).
//
// Main thread only; needs a QApplication.
class MainViewController : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void()>;
    using DismissView = std::function<void()>;
    using ChangeLanguage =
        std::function<void(const std::string& language, std::function<void(const models::ViewData&)> onSuccess,
                           Done onError)>;
    using DecisionLayer = std::optional<services::tcf::TCF_DECISION_UI_LAYER>;
    using AllServicesDecision = std::function<void(DecisionLayer fromLayer, Done onSuccess, Done onError)>;
    using UpdateServices =
        std::function<void(DecisionLayer fromLayer, std::optional<std::vector<sdk::UserDecision>> gdprUserDecisions,
                           std::optional<services::tcf::interfaces::TCFUserDecisions> tcfUserDecisions,
                           Done onSuccess, Done onError)>;

    MainViewController(std::shared_ptr<platform::Context> context, models::ViewData data, DismissView dismissView,
                       ChangeLanguage changeLanguage, AllServicesDecision acceptAllServices,
                       AllServicesDecision denyAllServices, UpdateServices updateServices,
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
    platform::Context& context() const { return *context_; }
    const std::shared_ptr<platform::Context>& sharedContext() const { return context_; }
    utils::ScreenState& screenState() const;
    models::TCFGlobalState& tcfGlobalState() const;

    const models::ViewData& data() const { return data_; }
    const DismissView& dismissView() const { return dismissView_; }
    const ChangeLanguage& changeLanguage() const { return changeLanguage_; }
    const AllServicesDecision& acceptAllServices() const { return acceptAllServices_; }
    const AllServicesDecision& denyAllServices() const { return denyAllServices_; }
    const UpdateServices& updateServices() const { return updateServices_; }

    // Shared by index with the content panes; they live as long as the
    // controller and are never reset.
    std::vector<sdk::UserDecision>& servicesUpdated() { return servicesUpdated_; }
    std::vector<bool>& toggledCategories() { return toggledCategories_; }
    std::vector<bool>& toggledServices() { return toggledServices_; }
    utils::ExpandedServicesInfo& expandedServicesInfo() { return expandedServicesInfo_; }

    // Null until the view is loaded.
    QWidget* mainContainer() const { return mainContainer_; }
    QWidget* contentContainer() const { return contentContainer_; }
    // The content container's layout: header on top, the pane's views under
    // it, the bottom bar at the foot (see ScreenLayout).
    containers::ScreenLayout* screenLayout() const { return screenLayout_; }
    containers::Header* header() const { return header_.get(); }
    containers::Content* content() const { return content_.get(); }
    containers::BottomBar* bottomBar() const { return bottomBar_.get(); }

    Layer currentLayer() const { return currentLayer_; }
    // Stores the layer and switches the screen to it: a new header for the
    // layer, the content switcher's pane for it, the header measured again
    // into headerOriginalHeight. Runs even for the layer shown.
    void setCurrentLayer(Layer layer);

    // Closes an open language picker (the "end editing" of the screen). The
    // header's and the panes' handlers call it too.
    void viewTapped();
    // Opens the recognizer's link (http, https or mailto only).
    void handleGeneralClickUrl(components::LinkGestureRecognizer* recognizer);

    // Re-texts the screen after a successful language change: the localized
    // settings, the detail sections, then (in one cross-dissolve) the header,
    // the bottom bar and the pane. Replaces no view but the TCF pane.
    void updateUI(const models::ViewData& newData);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    double measuredHeaderHeight() const;

    std::shared_ptr<platform::Context> context_;
    models::ViewData data_;
    DismissView dismissView_;
    ChangeLanguage changeLanguage_;
    AllServicesDecision acceptAllServices_;
    AllServicesDecision denyAllServices_;
    UpdateServices updateServices_;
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
