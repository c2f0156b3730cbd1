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
    data_ = snapshotOf(vardenix);
}

bool VardenixView::isTCF() const
{
    return data_.uiVariant == UI_VARIANT::TCF;
}

std::unique_ptr<MainViewController> VardenixView::getView(const std::shared_ptr<platform::Context>& context,
                                                          const std::optional<Fonts>& customFont,
                                                          DismissView dismissView)
{
    if (!vardenix_) {
        Console::line(errorLine("getView", "initialize must run first"));
        return nullptr;
    }
    // A screen may outlive this view (the host keeps it after destroying
    // the facade): its callbacks then find the view gone and fail.
    const auto alive = lifetime_.watch();
    const auto gone = [](const char* operation) { Console::line(errorLine(operation, "the SDK instance is gone")); };

    MainViewController::ChangeLanguage changeLanguage = [this, alive, gone](const std::string& language,
                                                                            OnLanguageChanged onSuccess, Done onError) {
        if (!alive.alive()) {
            gone("changeLanguage");
            return call(onError);
        }
        this->changeLanguage(language, std::move(onSuccess), std::move(onError));
    };
    MainViewController::AllServicesDecision acceptAllServices = [this, alive, gone](DecisionLayer fromLayer,
                                                                                    Done onSuccess, Done onError) {
        if (!alive.alive()) {
            gone("acceptAllServices");
            return call(onError);
        }
        acceptAll(fromLayer, std::move(onSuccess), std::move(onError));
    };
    MainViewController::AllServicesDecision denyAllServices = [this, alive, gone](DecisionLayer fromLayer,
                                                                                  Done onSuccess, Done onError) {
        if (!alive.alive()) {
            gone("denyAllServices");
            return call(onError);
        }
        denyAll(fromLayer, std::move(onSuccess), std::move(onError));
    };
    MainViewController::UpdateServices updateServices =
        [this, alive, gone](DecisionLayer fromLayer, std::optional<std::vector<UserDecision>> gdprUserDecisions,
                            std::optional<TCFUserDecisions> tcfUserDecisions, Done onSuccess, Done onError) {
            if (!alive.alive()) {
                gone("updateServices");
                return call(onError);
            }
            saveDecisions(fromLayer, std::move(gdprUserDecisions), std::move(tcfUserDecisions), std::move(onSuccess),
                          std::move(onError));
        };
    return sdk::generateVardenixView(context, data_, std::move(dismissView), std::move(changeLanguage),
                                     std::move(acceptAllServices), std::move(denyAllServices),
                                     std::move(updateServices), customFont);
}

void VardenixView::changeLanguage(const std::string& language, OnLanguageChanged onSuccess, Done onError)
{
    if (!vardenix_) {
        Console::line(errorLine("changeLanguage", "initialize must run first"));
        return call(onError);
    }
    vardenix_->changeLanguage(language, lifetime_.guard([this, onSuccess] {
        data_ = snapshotOf(*vardenix_);
        if (onSuccess) onSuccess(data_);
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
    MainViewController::ChangeLanguage changeLanguage, MainViewController::AllServicesDecision acceptAllServices,
    MainViewController::AllServicesDecision denyAllServices, MainViewController::UpdateServices updateServices,
    const std::optional<Fonts>& customFont)
{
    return sdk::generateVardenixView(context, data, std::move(dismissView), std::move(changeLanguage),
                                     std::move(acceptAllServices), std::move(denyAllServices),
                                     std::move(updateServices), customFont);
}

std::unique_ptr<MainViewController> generateVardenixView(
    const std::shared_ptr<platform::Context>& context, const models::ViewData& data,
    VardenixView::DismissView dismissView, MainViewController::ChangeLanguage changeLanguage,
    MainViewController::AllServicesDecision acceptAllServices, MainViewController::AllServicesDecision denyAllServices,
    MainViewController::UpdateServices updateServices, const std::optional<VardenixView::Fonts>& customFont)
{
    if (!platform::ui::hasWidgetApplication()) {
        Console::line(NO_WIDGET_APPLICATION_ERROR);
        return nullptr;
    }
    // The screen reads the shown variant's UI settings everywhere; without
    // them it could only fail later, in the middle of building a view.
    if (!hasUISettingsForVariant(data)) {
        Console::line(NO_UI_SETTINGS_ERROR);
        return nullptr;
    }
    try {
        return std::make_unique<MainViewController>(context ? context : std::make_shared<platform::Context>(), data,
                                                    std::move(dismissView), std::move(changeLanguage),
                                                    std::move(acceptAllServices), std::move(denyAllServices),
                                                    std::move(updateServices), customFont);
    } catch (...) {
        Console::line(errorLine("generateVardenixView", modules::helpers::reasonOf(std::current_exception())));
        return nullptr;
    }
}

}  // namespace vardenix::sdk
