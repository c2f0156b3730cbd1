#pragma once

// A consent screen for the screen's tests: snapshots made from the sample
// backend's publishers as a settings load maps them, a small TCF data set,
// and a harness that builds a MainViewController whose actions and dismiss
// are recorded instead of reaching a facade.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controllers/MainViewController.h"
#include "models/ViewData.h"
#include "platform/foundation/Context.h"
#include "services/tcf/interfaces/TCFData.h"

namespace vardenix::screentest {

// The sample GDPR publisher (five categories, "essential" first; "en" or
// "de"), controller id "controller-1", variant DEFAULT.
models::ViewData gdprViewData(const std::string& language = "en");

// Any GDPR publisher of the sample backend's data in a language, mapped as
// gdprViewData maps the sample one (controller id "controller-1").
models::ViewData publisherViewData(const std::string& settingsId, const std::string& language);

// The sample TCF publisher ("en" only) with `smallTCFData(languageTag)`,
// controller id "controller-1", variant TCF. `languageTag` is appended to
// the TCF texts and the layer titles (" [de]"), so a test can tell a
// language change's texts from the first ones.
models::ViewData tcfViewData(const std::string& languageTag = "");

// Three purposes (1, 2, 3; 2 with a legitimate-interest toggle; 1 and 2 in
// stack 1), two special features (1, 2; 1 in stack 1), one feature, one
// special purpose, one stack, three vendors (10 consented, 11, 12 with a
// legitimate-interest toggle).
services::tcf::interfaces::TCFData smallTCFData(const std::string& languageTag = "");

// One decision as it reached the screen's callbacks.
struct RecordedDecision {
    // "acceptAll", "denyAll" or "updateServices".
    std::string callback;
    controllers::MainViewController::DecisionLayer layer;
    std::optional<std::vector<sdk::UserDecision>> gdprUserDecisions;
    std::optional<services::tcf::interfaces::TCFUserDecisions> tcfUserDecisions;
};

// A language change the screen asked for, answered by the test when it
// chooses (or at once, see ScreenHarness::answerLanguagesAtOnce).
struct LanguageRequest {
    std::string language;
    std::function<void(const models::ViewData&)> onSuccess;
    std::function<void()> onError;
};

class ScreenHarness {
public:
    // Builds the controller at once (the constructor's screen-wide effects
    // happen here) in `context`, or in a fresh context of its own.
    explicit ScreenHarness(models::ViewData data, std::shared_ptr<platform::Context> context = nullptr,
                           std::optional<models::CustomFonts> fonts = std::nullopt);
    ~ScreenHarness();

    controllers::MainViewController& controller() { return *controller_; }
    platform::Context& context() { return *context_; }
    const std::shared_ptr<platform::Context>& sharedContext() const { return context_; }

    // Loads the view, gives it 375 x 812 points, shows it and lets Qt lay
    // it out; the header is measured on the way.
    QWidget& show();
    // Lets Qt process what is pending (layouts, posted calls, deferred deletes).
    static void settle();

    // Deletes the controller now, as a host does on dismiss.
    void destroyController();
    bool hasController() const { return controller_ != nullptr; }

    // What reached the callbacks, in order.
    std::vector<RecordedDecision> decisions;
    int dismissCount = 0;
    // Runs inside dismiss, after it is counted (a host deleting the screen).
    std::function<void()> onDismiss;
    // Language changes asked for and not yet answered, in order.
    std::vector<LanguageRequest> languageRequests;
    // When set, every language change is answered inside the call with
    // this function's snapshot for the asked code (nullopt: failure).
    std::function<std::optional<models::ViewData>(const std::string&)> answerLanguagesAtOnce;

private:
    class RecordingActions;

    std::shared_ptr<platform::Context> context_;
    std::unique_ptr<controllers::MainViewController> controller_;
};

}  // namespace vardenix::screentest
