/*
 * Builds the consent screen from a snapshot of the facade's settings and carries the screen's
 * button presses back to the facade. `initialize` must come first: it stores the facade pointer
 * and fills `data_`, the snapshot that `getView` hands to the screen and `isTCF` reads. The screen
 * holds a guard rather than the view itself, so a press after the view has been destroyed prints
 * one line and fails. In the TCF variant a decision takes two steps, the services first and the TC
 * string from their success callback, and both steps share one answer object, so the screen hears
 * one result.
 */
#include "sdk/VardenixView.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "modules/helpers/Answer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "platform/ui/Application.h"
#include "sdk/Vardenix.h"
#include "services/dataFacade/ConsentEnums.h"

namespace vardenix::sdk {

using controllers::MainViewController;
using platform::Console;
using services::dataFacade::CONSENT_TYPE;

namespace {

using modules::helpers::Answer;
using modules::helpers::OnError;
using modules::helpers::reasonOf;

constexpr const char* GONE = "the SDK instance is gone";

// `operation` lands between the parentheses unchanged: "getView" with "initialize must run first"
// gives "[VardenixView ERROR (getView)]: initialize must run first".
std::string errorLine(const char* operation, const std::string& text)
{
    return std::string("[VardenixView ERROR (") + operation + ")]: " + text;
}

// The one answer of one of the screen's actions: exactly one of the screen's
// two callbacks, at most once, and a callback that throws is printed rather
// than thrown back into the facade or the screen's event loop.
template <class... Values>
using ScreenAnswer = std::shared_ptr<Answer<Values...>>;

// Adapts the screen's failure callback, which takes no argument, to the facade's, which takes a
// VXError. The error's text is dropped on the way, so callers print it before they fail the
// answer.
template <class... Values>
ScreenAnswer<Values...> screenAnswer(const char* operation, std::function<void(Values...)> onSuccess,
                                     VardenixView::Done onError)
{
    OnError onFailure;
    // An empty `onError` must leave `onFailure` empty as well; wrapped in the lambda it would look
    // callable and throw std::bad_function_call when invoked.
    if (onError) onFailure = [onError = std::move(onError)](const VXError&) { onError(); };
    return std::make_shared<Answer<Values...>>(operation, std::move(onSuccess), std::move(onFailure));
}

// Overload for actions that succeed without a value. Being no template, it lets callers pass
// lambdas or nullptr, from which the template could not deduce `Values`.
ScreenAnswer<> screenAnswer(const char* operation, VardenixView::Done onSuccess, VardenixView::Done onError)
{
    // The explicit `<>` selects the template; without it this overload would call itself without
    // end.
    return screenAnswer<>(operation, std::move(onSuccess), std::move(onError));
}

// Prints the operation's line and answers `onError`; nothing when the
// action has answered already.
template <class AnswerPtr>
void failWith(const AnswerPtr& answer, const char* operation, const std::string& text)
{
    // Tested before printing, so that a late second failure leaves no misleading line on the
    // console.
    if (answer->answered()) return;
    Console::line(errorLine(operation, text));
    answer->fail(VXError{text});
}

// The snapshot of what the facade answers now. Getters that answer nothing
// (the facade not initialised) leave the defaults: no controller id, no
// lists, no UI settings, the TCF variant.
models::ViewData snapshotOf(Vardenix& vardenix)
{
    // One copy serves every field taken from the settings, so the controller id, the UI settings
    // and the variant all stem from the same answer.
    const auto settings = vardenix.getSettings();
    auto tcfData = vardenix.getTCFData();
    models::ViewData data;
    if (settings) {
        data.controllerId = settings->controllerId;
        data.gdprUI = settings->ui;
        data.tcfUI = settings->tcfui;
    }
    if (tcfData) data.tcfData = std::move(*tcfData);
    if (auto services = vardenix.getServices()) data.services = std::move(*services);
    if (auto categories = vardenix.getCategories()) data.categories = std::move(*categories);
    // The service UI settings win when both kinds are present: `ui` and `tcfui` together give
    // DEFAULT, `tcfui` alone gives TCF, and so do missing settings.
    data.uiVariant = settings && settings->ui ? UI_VARIANT::DEFAULT : UI_VARIANT::TCF;
    return data;
}

// The screen's actions over a view that may be gone by the time they run
// (the host keeps the screen after destroying the facade): they then print
// one line and fail.
class GuardedActions final : public controllers::ScreenActions {
public:
    GuardedActions(VardenixView& view, modules::helpers::Lifetime::Watch alive) : view_(view), alive_(std::move(alive))
    {
    }

    void changeLanguage(const std::string& language, OnLanguageChanged onSuccess, Done onError) override
    {
        // The test comes before the moves because `gone` needs `onError` intact to answer it. The
        // same order holds in each action below.
        if (gone("changeLanguage", onError)) return;
        view_.changeLanguage(language, std::move(onSuccess), std::move(onError));
    }
    void acceptAll(DecisionLayer fromLayer, Done onSuccess, Done onError) override
    {
        // The facade's operation name is passed instead of this method's own, so the printed line
        // matches the one `decideAll` would print.
        if (gone("acceptAllServices", onError)) return;
        view_.acceptAll(fromLayer, std::move(onSuccess), std::move(onError));
    }
    void denyAll(DecisionLayer fromLayer, Done onSuccess, Done onError) override
    {
        if (gone("denyAllServices", onError)) return;
        view_.denyAll(fromLayer, std::move(onSuccess), std::move(onError));
    }
    void saveDecisions(DecisionLayer fromLayer, std::optional<std::vector<UserDecision>> gdprUserDecisions,
                       std::optional<VardenixView::TCFUserDecisions> tcfUserDecisions, Done onSuccess,
                       Done onError) override
    {
        if (gone("updateServices", onError)) return;
        view_.saveDecisions(fromLayer, std::move(gdprUserDecisions), std::move(tcfUserDecisions), std::move(onSuccess),
                            std::move(onError));
    }

private:
    // Returns true once the view has ended, after printing the line and answering `onError`. The
    // caller must then return without touching `view_`.
    bool gone(const char* operation, const Done& onError) const
    {
        if (alive_.alive()) return false;
        failWith(screenAnswer(operation, nullptr, onError), operation, GONE);
        return true;
    }

    // Refers to an object this class doesn't own; it may be used only after `alive_` has confirmed
    // that the view still exists.
    VardenixView& view_;
    modules::helpers::Lifetime::Watch alive_;
};

// `snapshotOf` chooses DEFAULT only when `ui` is present, so its snapshots can fail here only as
// TCF without `tcfUI`. Data handed directly to `generateVardenixView` can fail in either variant.
bool hasUISettingsForVariant(const models::ViewData& data)
{
    return data.uiVariant == UI_VARIANT::TCF ? data.tcfUI.has_value() : data.gdprUI.has_value();
}

}  // namespace

VardenixView::~VardenixView()
{
    // Ended before the members are destroyed, so that guarded callbacks and screens still open
    // find the view gone instead of reaching into it.
    lifetime_.end();
}

// May run again for each new screen. It replaces the shared snapshot instead of changing it, so a
// screen already open keeps the data it was built from. The facade is kept as a plain pointer and
// must outlive its use here.
void VardenixView::initialize(Vardenix& vardenix)
{
    vardenix_ = &vardenix;
    data_ = std::make_shared<const models::ViewData>(snapshotOf(vardenix));
}

// Needs the snapshot that `initialize` makes, so the actions test `vardenix_` before they ask. The
// answer follows the newest snapshot, not the one a particular screen was built with.
bool VardenixView::isTCF() const
{
    return data_->uiVariant == UI_VARIANT::TCF;
}

std::unique_ptr<MainViewController> VardenixView::getView(const std::shared_ptr<platform::Context>& context,
                                                          const std::optional<Fonts>& customFont,
                                                          DismissView dismissView)
{
    if (!vardenix_) {
        Console::line(errorLine("getView", "initialize must run first"));
        return nullptr;
    }
    // The `sdk::` qualifier is needed: inside the class, the member of the same name hides the
    // free functions. The screen shares `data_` and gets a watch on this view's lifetime.
    return sdk::generateVardenixView(context, data_, std::move(dismissView),
                                     std::make_shared<GuardedActions>(*this, lifetime_.watch()), customFont);
}

void VardenixView::changeLanguage(const std::string& language, OnLanguageChanged onSuccess, Done onError)
{
    auto answer = screenAnswer<const models::ViewData&>("changeLanguage", std::move(onSuccess), std::move(onError));
    if (!vardenix_) return failWith(answer, "changeLanguage", "initialize must run first");
    vardenix_->changeLanguage(language, lifetime_.guardOr(
                                            [this, answer] {
                                                // Building the snapshot can throw, for example when
                                                // memory runs out. The failure is turned into the
                                                // action's answer here, and `data_` keeps the
                                                // previous snapshot because it is assigned only once
                                                // the new one is complete.
                                                try {
                                                    data_ = std::make_shared<const models::ViewData>(
                                                        snapshotOf(*vardenix_));
                                                } catch (...) {
                                                    return failWith(answer, "changeLanguage",
                                                                    reasonOf(std::current_exception()));
                                                }
                                                // The new snapshot is in place before the screen is
                                                // told, so an action started from its callback
                                                // already sees the new variant.
                                                answer->succeed(*data_);
                                            },
                                            [answer] { failWith(answer, "changeLanguage", GONE); }),
                              [answer](const VXError& error) {
                                  if (answer->answered()) return;
                                  Console::line("Error: " + error.message);
                                  answer->fail(error);
                              });
}

void VardenixView::acceptAll(DecisionLayer fromLayer, Done onSuccess, Done onError)
{
    decideAll(true, fromLayer, std::move(onSuccess), std::move(onError));
}

void VardenixView::denyAll(DecisionLayer fromLayer, Done onSuccess, Done onError)
{
    decideAll(false, fromLayer, std::move(onSuccess), std::move(onError));
}

// Shared path of accept and deny. With `accept` true in the TCF variant the calls run
// `acceptAllServices`, `servicesDecided`, `acceptAllForTCF`, `tcfDecided`, and only the last
// answers success. A failure in the services step ends the action before the TCF step; a failure
// in the TCF step leaves the services decided.
void VardenixView::decideAll(bool accept, DecisionLayer fromLayer, Done onSuccess, Done onError)
{
    const char* servicesOperation = accept ? "acceptAllServices" : "denyAllServices";
    const char* tcfOperation = accept ? "acceptAllForTCF" : "denyAllForTCF";
    auto answer = screenAnswer(servicesOperation, std::move(onSuccess), std::move(onError));
    if (!vardenix_) return failWith(answer, servicesOperation, "initialize must run first");
    // Checked before anything is recorded: a TCF decision without a layer
    // would otherwise leave the services decided and the TC string not.
    if (isTCF() && !fromLayer) return failWith(answer, tcfOperation, "fromLayer cannot be null");

    auto servicesDecided = lifetime_.guardOr(
        [this, accept, layer = fromLayer, tcfOperation, answer] {
            // The variant is read when the services have answered, not when the button was
            // pressed. The consent event is dispatched in between, and a subscriber that opens
            // another screen replaces `data_`.
            if (!isTCF()) return answer->succeed();
            // Repeated because the first test lets an empty layer through in the DEFAULT variant;
            // should the variant be TCF by now, `*layer` would dereference an empty optional.
            if (!layer) return failWith(answer, tcfOperation, "fromLayer cannot be null");
            auto tcfDecided = [answer] { answer->succeed(); };
            auto tcfFailed = [tcfOperation, answer](const VXError& error) {
                failWith(answer, tcfOperation, error.message);
            };
            if (accept) {
                vardenix_->acceptAllForTCF(*layer, tcfDecided, tcfFailed);
            } else {
                vardenix_->denyAllForTCF(*layer, tcfDecided, tcfFailed);
            }
        },
        [answer, tcfOperation] { failWith(answer, tcfOperation, GONE); });
    auto servicesFailed = [servicesOperation, answer](const VXError& error) {
        failWith(answer, servicesOperation, error.message);
    };
    if (accept) {
        vardenix_->acceptAllServices(CONSENT_TYPE::EXPLICIT, servicesDecided, servicesFailed);
    } else {
        vardenix_->denyAllServices(CONSENT_TYPE::EXPLICIT, servicesDecided, servicesFailed);
    }
}

void VardenixView::saveDecisions(DecisionLayer fromLayer, std::optional<std::vector<UserDecision>> gdprUserDecisions,
                                 std::optional<TCFUserDecisions> tcfUserDecisions, Done onSuccess, Done onError)
{
    auto answer = screenAnswer("updateServices", std::move(onSuccess), std::move(onError));
    if (!vardenix_) return failWith(answer, "saveDecisions", "initialize must run first");
    auto servicesFailed = [answer](const VXError& error) { failWith(answer, "updateServices", error.message); };
    auto saved = [answer] { answer->succeed(); };

    // The DEFAULT variant needs only the service decisions; `fromLayer` and `tcfUserDecisions` are
    // ignored.
    if (!isTCF()) {
        if (!gdprUserDecisions) {
            // The odd parentheses complete those of `errorLine`: the line starts with
            // "[VardenixView ERROR (saveDecisions)(GDPR)]: ".
            return failWith(answer, "saveDecisions)(GDPR", "gdprUserDecisions cannot be null");
        }
        return vardenix_->updateServices(*gdprUserDecisions, CONSENT_TYPE::EXPLICIT, saved, servicesFailed);
    }

    // Both lists and the layer are checked before the first facade call, so a missing argument
    // records nothing. A list that is present but empty passes: `updateServices` then records
    // nothing, calls `servicesSaved`, and the TCF choices are still saved.
    if (!gdprUserDecisions || !tcfUserDecisions) {
        return failWith(answer, "saveDecisions)(TCF", "gdprUserDecisions/tcfUserDecisions cannot be null");
    }
    if (!fromLayer) return failWith(answer, "saveDecisions)(TCF", "fromLayer cannot be null");
    // The layer and the TCF choices are moved into the callback, which therefore doesn't depend on
    // this method's parameters when it runs.
    auto servicesSaved = lifetime_.guardOr(
        [this, layer = *fromLayer, tcf = std::move(*tcfUserDecisions), saved, answer] {
            vardenix_->updateChoicesForTCF(tcf, layer, saved, [answer](const VXError& error) {
                failWith(answer, "updateChoicesForTCF", error.message);
            });
        },
        [answer] { failWith(answer, "updateChoicesForTCF", GONE); });
    vardenix_->updateServices(*gdprUserDecisions, CONSENT_TYPE::EXPLICIT, servicesSaved, servicesFailed);
}

// Entry for callers that bring their own data and actions; it uses neither `data_` nor
// `vardenix_`, so `initialize` need not have run.
std::unique_ptr<MainViewController> VardenixView::generateVardenixView(
    const std::shared_ptr<platform::Context>& context, const models::ViewData& data, DismissView dismissView,
    std::shared_ptr<controllers::ScreenActions> actions, const std::optional<Fonts>& customFont)
{
    return sdk::generateVardenixView(context, data, std::move(dismissView), std::move(actions), customFont);
}

std::unique_ptr<MainViewController> generateVardenixView(const std::shared_ptr<platform::Context>& context,
                                                         const models::ViewData& data,
                                                         VardenixView::DismissView dismissView,
                                                         std::shared_ptr<controllers::ScreenActions> actions,
                                                         const std::optional<VardenixView::Fonts>& customFont)
{
    // Copies the data into shared ownership, so the screen doesn't depend on how long the caller's
    // object lives.
    return generateVardenixView(context, std::make_shared<const models::ViewData>(data), std::move(dismissView),
                                std::move(actions), customFont);
}

// The other overloads and `getView` end here. Each obstacle prints one line and gives null, so
// callers must test the result.
std::unique_ptr<MainViewController> generateVardenixView(const std::shared_ptr<platform::Context>& context,
                                                         std::shared_ptr<const models::ViewData> data,
                                                         VardenixView::DismissView dismissView,
                                                         std::shared_ptr<controllers::ScreenActions> actions,
                                                         const std::optional<VardenixView::Fonts>& customFont)
{
    // Tested first because Qt widgets cannot be created without a QApplication.
    if (!platform::ui::hasWidgetApplication()) {
        Console::line(NO_WIDGET_APPLICATION_ERROR);
        return nullptr;
    }
    // The screen reads the shown variant's UI settings everywhere; without
    // them it could only fail later, in the middle of building a view.
    if (!data || !hasUISettingsForVariant(*data)) {
        Console::line(NO_UI_SETTINGS_ERROR);
        return nullptr;
    }
    try {
        // A null context is replaced by a new default one, so the controller is always constructed
        // with a context.
        return std::make_unique<MainViewController>(context ? context : std::make_shared<platform::Context>(),
                                                    std::move(data), std::move(dismissView), std::move(actions),
                                                    customFont);
    } catch (...) {
        // An exception from the controller's construction stops here and becomes a null result,
        // with its reason printed.
        Console::line(errorLine("generateVardenixView", reasonOf(std::current_exception())));
        return nullptr;
    }
}

}  // namespace vardenix::sdk
