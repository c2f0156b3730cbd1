#include "sdk/VardenixView.h"

#include <exception>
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

std::string errorLine(const char* operation, const std::string& text)
{
    return std::string("[VardenixView ERROR (") + operation + ")]: " + text;
}

void call(const VardenixView::Done& done)
{
    if (done) done();
}

// The snapshot of what the facade answers now. Getters that answer nothing
// (the facade not initialised) leave the defaults: no controller id, no
// lists, no UI settings, the TCF variant.
models::ViewData snapshotOf(Vardenix& vardenix)
{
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
        if (gone("changeLanguage")) return call(onError);
        view_.changeLanguage(language, std::move(onSuccess), std::move(onError));
    }
    void acceptAll(DecisionLayer fromLayer, Done onSuccess, Done onError) override
    {
        if (gone("acceptAllServices")) return call(onError);
        view_.acceptAll(fromLayer, std::move(onSuccess), std::move(onError));
    }
    void denyAll(DecisionLayer fromLayer, Done onSuccess, Done onError) override
    {
        if (gone("denyAllServices")) return call(onError);
        view_.denyAll(fromLayer, std::move(onSuccess), std::move(onError));
    }
    void saveDecisions(DecisionLayer fromLayer, std::optional<std::vector<UserDecision>> gdprUserDecisions,
                       std::optional<VardenixView::TCFUserDecisions> tcfUserDecisions, Done onSuccess,
                       Done onError) override
    {
        if (gone("updateServices")) return call(onError);
        view_.saveDecisions(fromLayer, std::move(gdprUserDecisions), std::move(tcfUserDecisions), std::move(onSuccess),
                            std::move(onError));
    }

private:
    bool gone(const char* operation) const
    {
        if (alive_.alive()) return false;
        Console::line(errorLine(operation, "the SDK instance is gone"));
        return true;
    }

    VardenixView& view_;
    modules::helpers::Lifetime::Watch alive_;
};

bool hasUISettingsForVariant(const models::ViewData& data)
{
    return data.uiVariant == UI_VARIANT::TCF ? data.tcfUI.has_value() : data.gdprUI.has_value();
}

}  // namespace

VardenixView::~VardenixView()
{
    lifetime_.end();
}

void VardenixView::initialize(Vardenix& vardenix)
{
    vardenix_ = &vardenix;
    data_ = std::make_shared<const models::ViewData>(snapshotOf(vardenix));
}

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
    return sdk::generateVardenixView(context, data_, std::move(dismissView),
                                     std::make_shared<GuardedActions>(*this, lifetime_.watch()), customFont);
}

void VardenixView::changeLanguage(const std::string& language, OnLanguageChanged onSuccess, Done onError)
{
    if (!vardenix_) {
        Console::line(errorLine("changeLanguage", "initialize must run first"));
        return call(onError);
    }
    vardenix_->changeLanguage(language, lifetime_.guard([this, onSuccess] {
        data_ = std::make_shared<const models::ViewData>(snapshotOf(*vardenix_));
        if (onSuccess) onSuccess(*data_);
    }),
                              [onError](const VXError& error) {
                                  Console::line("Error: " + error.message);
                                  call(onError);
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

void VardenixView::decideAll(bool accept, DecisionLayer fromLayer, Done onSuccess, Done onError)
{
    const char* servicesOperation = accept ? "acceptAllServices" : "denyAllServices";
    const char* tcfOperation = accept ? "acceptAllForTCF" : "denyAllForTCF";
    if (!vardenix_) {
        Console::line(errorLine(servicesOperation, "initialize must run first"));
        return call(onError);
    }
    // Checked before anything is recorded: a TCF decision without a layer
    // would otherwise leave the services decided and the TC string not.
    if (isTCF() && !fromLayer) {
        Console::line(errorLine(tcfOperation, "fromLayer cannot be null"));
        return call(onError);
    }

    auto servicesDecided = [this, accept, fromLayer, tcfOperation, onSuccess, onError] {
        if (!isTCF()) return call(onSuccess);
        if (!fromLayer) {
            Console::line(errorLine(tcfOperation, "fromLayer cannot be null"));
            return call(onError);
        }
        auto tcfFailed = [tcfOperation, onError](const VXError& error) {
            Console::line(errorLine(tcfOperation, error.message));
            call(onError);
        };
        if (accept) {
            vardenix_->acceptAllForTCF(*fromLayer, onSuccess, tcfFailed);
        } else {
            vardenix_->denyAllForTCF(*fromLayer, onSuccess, tcfFailed);
        }
    };
    auto servicesFailed = [servicesOperation, onError](const VXError& error) {
        Console::line(errorLine(servicesOperation, error.message));
        call(onError);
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
    if (!vardenix_) {
        Console::line(errorLine("saveDecisions", "initialize must run first"));
        return call(onError);
    }
    auto servicesFailed = [onError](const VXError& error) {
        Console::line(errorLine("updateServices", error.message));
        call(onError);
    };

    if (!isTCF()) {
        if (!gdprUserDecisions) {
            Console::line(errorLine("saveDecisions)(GDPR", "gdprUserDecisions cannot be null"));
            return call(onError);
        }
        return vardenix_->updateServices(*gdprUserDecisions, CONSENT_TYPE::EXPLICIT, onSuccess, servicesFailed);
    }

    if (!gdprUserDecisions || !tcfUserDecisions) {
        Console::line(errorLine("saveDecisions)(TCF", "gdprUserDecisions/tcfUserDecisions cannot be null"));
        return call(onError);
    }
    if (!fromLayer) {
        Console::line(errorLine("saveDecisions)(TCF", "fromLayer cannot be null"));
        return call(onError);
    }
    auto servicesSaved = [this, layer = *fromLayer, tcf = std::move(*tcfUserDecisions), onSuccess, onError] {
        vardenix_->updateChoicesForTCF(tcf, layer, onSuccess, [onError](const VXError& error) {
            Console::line(errorLine("updateChoicesForTCF", error.message));
            call(onError);
        });
    };
    vardenix_->updateServices(*gdprUserDecisions, CONSENT_TYPE::EXPLICIT, servicesSaved, servicesFailed);
}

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
    return generateVardenixView(context, std::make_shared<const models::ViewData>(data), std::move(dismissView),
                                std::move(actions), customFont);
}

std::unique_ptr<MainViewController> generateVardenixView(const std::shared_ptr<platform::Context>& context,
                                                         std::shared_ptr<const models::ViewData> data,
                                                         VardenixView::DismissView dismissView,
                                                         std::shared_ptr<controllers::ScreenActions> actions,
                                                         const std::optional<VardenixView::Fonts>& customFont)
{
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
        return std::make_unique<MainViewController>(context ? context : std::make_shared<platform::Context>(),
                                                    std::move(data), std::move(dismissView), std::move(actions),
                                                    customFont);
    } catch (...) {
        Console::line(errorLine("generateVardenixView", modules::helpers::reasonOf(std::current_exception())));
        return nullptr;
    }
}

}  // namespace vardenix::sdk
