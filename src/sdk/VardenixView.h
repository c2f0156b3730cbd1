#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controllers/MainViewController.h"
#include "models/FontTheme.h"
#include "models/ViewData.h"
#include "modules/helpers/Lifetime.h"
#include "modules/records/Record.h"
#include "platform/ui/QtRecordSupport.h"
#include "sdk/PublicRecords.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::sdk {

class Vardenix;

// Printed, as one line, when a consent screen is asked for in a process
// without a QApplication.
inline constexpr const char* NO_WIDGET_APPLICATION_ERROR =
    "The Vardenix Predefined UI needs a QApplication: create one before asking for the consent screen";
// Printed, as one line, when a consent screen is asked for with a snapshot
// whose variant has no UI settings (DEFAULT without gdprUI, TCF without tcfUI).
inline constexpr const char* NO_UI_SETTINGS_ERROR =
    "[VardenixView ERROR (generateVardenixView)]: the data holds no UI settings for its variant";

// The host's fonts for the predefined consent screen; used only when both
// are given. Their family, weight and style are kept; the screen sets the
// sizes. (Kept here rather than beside the other public records so that the
// services, which see those, never see a Qt type.)
struct CustomAssets {
    std::optional<QFont> customFontRegular;
    std::optional<QFont> customFontBold;
    bool operator==(const CustomAssets&) const = default;
};
VARDENIX_RECORD(CustomAssets, (customFontRegular, customFontBold))

// The entry to the predefined consent screen, between the facade and the
// screen. It keeps the facade and the snapshot (ViewData) of its settings,
// services, categories and TCF data that screens are built from (shared with
// the screens built from it, never copied for them), and turns the facade's
// decision operations into the screen's actions (controllers::ScreenActions):
//
// - every decision is made with the consent type EXPLICIT;
// - in the TCF variant the TCF decision follows the services' decision, and
//   only after it succeeded;
// - a failure is printed as one line on the Console (whatever the debug
//   setting) and reported to the screen as a bare `onError`.
//
// The facade's decisions answer before they return, so a decision callback
// has called `onSuccess` or `onError` by the time it returns; a language
// change answers later, on the main queue.
//
// Every action answers the screen once: exactly one of `onSuccess` and
// `onError`, at most once. A callback of the screen that throws is printed
// as "Vardenix: the host's callback of <operation> threw: <reason>" and
// goes no further.
//
// Lifetime: the facade creates one VardenixView and outlives it. A screen
// may outlive both: its actions then print one line and call `onError`, as
// does a language change whose view goes while it waits for the facade.
//
// Main thread only.
class VardenixView {
public:
    using Done = controllers::ScreenActions::Done;
    using DismissView = controllers::MainViewController::DismissView;
    // "Regular" and "Bold" to the host's fonts.
    using Fonts = models::CustomFonts;
    using DecisionLayer = controllers::ScreenActions::DecisionLayer;
    using OnLanguageChanged = controllers::ScreenActions::OnLanguageChanged;
    using TCFUserDecisions = services::tcf::interfaces::TCFUserDecisions;

    VardenixView() = default;
    ~VardenixView();
    VardenixView(const VardenixView&) = delete;
    VardenixView& operator=(const VardenixView&) = delete;

    // Binds the facade, which must outlive this view, and takes a fresh
    // snapshot of it: its settings and TCF data, then its services and
    // categories. Variant DEFAULT when the settings carry UI settings, TCF
    // otherwise (also without settings).
    void initialize(Vardenix& vardenix);
    bool isBound() const { return vardenix_ != nullptr; }

    // The current snapshot: the one of the last `initialize` or successful
    // language change. A default ViewData before `initialize`.
    const models::ViewData& data() const { return *data_; }
    // Whether the current snapshot shows the TCF variant.
    bool isTCF() const;

    // A new screen built from the current snapshot with this view's actions,
    // or null (with one printed line): before `initialize`, or
    // when generateVardenixView refuses.
    std::unique_ptr<controllers::MainViewController> getView(const std::shared_ptr<platform::Context>& context,
                                                             const std::optional<Fonts>& customFont,
                                                             DismissView dismissView);

    // ---- The screen's actions ----

    // Changes the facade's language. On success the snapshot is taken again
    // and handed to `onSuccess`; on failure "Error: <message>" is printed,
    // the snapshot kept, and `onError` called.
    void changeLanguage(const std::string& language, OnLanguageChanged onSuccess, Done onError);
    // Accepts (denies) every service, then in the TCF variant every TCF
    // choice of `fromLayer`. The TCF variant without a layer prints the
    // fromLayer line and calls `onError` before the facade is asked anything.
    void acceptAll(DecisionLayer fromLayer, Done onSuccess, Done onError);
    void denyAll(DecisionLayer fromLayer, Done onSuccess, Done onError);
    // Saves the services' decisions, then in the TCF variant the TCF
    // choices for `fromLayer`. The decisions a variant needs, and in the TCF
    // variant the layer, are checked before the facade is asked anything.
    // The default variant ignores `fromLayer` and `tcfUserDecisions`.
    void saveDecisions(DecisionLayer fromLayer, std::optional<std::vector<UserDecision>> gdprUserDecisions,
                       std::optional<TCFUserDecisions> tcfUserDecisions, Done onSuccess, Done onError);

    // The free function below, under this class's name (VSDKVardenixView).
    static std::unique_ptr<controllers::MainViewController> generateVardenixView(
        const std::shared_ptr<platform::Context>& context, const models::ViewData& data, DismissView dismissView,
        std::shared_ptr<controllers::ScreenActions> actions, const std::optional<Fonts>& customFont);

private:
    void decideAll(bool accept, DecisionLayer fromLayer, Done onSuccess, Done onError);

    Vardenix* vardenix_ = nullptr;
    // Replaced, never changed: a screen built from it keeps its own.
    std::shared_ptr<const models::ViewData> data_ = std::make_shared<const models::ViewData>();
    // Ended first in the destructor: the callbacks of the screens still
    // shown find this view gone.
    modules::helpers::Lifetime lifetime_;
};

// The consent screen's root controller for `data`, with the dismiss
// callback, the actions (may be null) and the host's fonts (both "Regular" and
// "Bold", or none). Answers null with one printed line when the process has
// no QApplication (NO_WIDGET_APPLICATION_ERROR), when the variant of `data`
// has no UI settings (NO_UI_SETTINGS_ERROR), or when the screen cannot be
// built. Without a context, a default Context is used; the screen keeps its
// screen-wide state there.
std::unique_ptr<controllers::MainViewController> generateVardenixView(
    const std::shared_ptr<platform::Context>& context, const models::ViewData& data,
    VardenixView::DismissView dismissView, std::shared_ptr<controllers::ScreenActions> actions,
    const std::optional<VardenixView::Fonts>& customFont);
// The same over a shared snapshot, which the screen keeps without a copy.
std::unique_ptr<controllers::MainViewController> generateVardenixView(
    const std::shared_ptr<platform::Context>& context, std::shared_ptr<const models::ViewData> data,
    VardenixView::DismissView dismissView, std::shared_ptr<controllers::ScreenActions> actions,
    const std::optional<VardenixView::Fonts>& customFont);

}  // namespace vardenix::sdk
