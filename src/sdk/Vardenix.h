#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/events/Event.h"
#include "modules/events/EventManager.h"
#include "sdk/PublicRecords.h"
#include "sdk/VardenixView.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/settings/Category.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Service.h"
#include "services/tcf/TCF.h"
#include "services/tcf/interfaces/TCFData.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"

namespace vardenix::platform {
class Context;
class RepeatingTimer;
namespace ui {
class ViewController;
}
}  // namespace vardenix::platform

namespace vardenix::services {
namespace api {
class Api;
}
namespace dataFacade {
class DataFacade;
}
namespace deviceStorage {
class DeviceStorage;
}
namespace eventDispatcher {
class EventDispatcher;
}
namespace language {
class Language;
}
namespace location {
class Location;
}
namespace settings {
class SettingsService;
}
}  // namespace vardenix::services

namespace vardenix::sdk {

class Storage;

// The facade's fixed texts.
inline constexpr const char* NOT_INITIALIZED_ERROR = "The VardenixSDK *must* be initialized before calling any method";
inline constexpr const char* NOT_PREDEFINED_UI_ERROR =
    "To use the Vardenix Predefined UI you *must* pass the predefinedUI Option";
inline constexpr const char* REQUIRES_FROM_LAYER =
    "A TCF_DECISION_UI_LAYER *must* be passed as an argument in order to execute this method";
inline constexpr const char* MUST_BE_TCF_USER_DECISIONS = "Passed argument *decisions* must be of type TCFUserDecisions";
inline constexpr const char* MUST_BE_USER_DECISION = "Passed argument *decisions* must be of type UserDecision";
inline constexpr const char* SET_CMP_ID_ERROR =
    "To set the CMP ID you *must* pass the predefinedUI Option as false and have the TCF settings enabled";

// The SDK's front door: the one object a host application creates and keeps.
// It builds and wires every service, loads the publisher's settings, records
// the user's decisions, keeps failed consent saves in the device's consent
// buffer and sends them again, and lets the host subscribe to the consent
// event ("vx_consent_status").
//
// Contract, for every operation:
// - Nothing throws. A failure reaches the host only through a failure
//   callback, or, for the getters, as an answer of nothing with one printed
//   line.
// - An asynchronous operation calls exactly one of its two callbacks,
//   exactly once; the decisions and every answer given "at once" do so
//   before they return. A host callback that throws is caught here: one line
//   is printed and the other callback is not called.
// - The operations that need loaded settings (the getters but getTCFData,
//   the three service decisions, changeLanguage and getPredefinedUI), called
//   before a start-up has succeeded, print NOT_INITIALIZED_ERROR as one line
//   and answer nothing or call their failure callback with that text.
//
// Everything runs on the context's main queue: the facade is called there
// and every callback arrives there. Destroying the facade abandons the
// operations still under way; their callbacks are then not called.
class Vardenix {
public:
    using OnFailure = std::function<void(const VXError&)>;
    using OnInitialized = std::function<void(const InitialUIValues&)>;
    using Callback = std::function<void()>;
    using EventAction = modules::events::EventManager::Callback;

    // The retry interval of the consent buffer.
    static constexpr int64_t RETRY_INTERVAL_MS = 300000;

    // Builds every service, applies `options` (absent or blank values keep
    // the defaults) and, when the device holds failed consent saves from an
    // earlier run, sends the first one at once. Reports no error: a wrong
    // settings id shows as a failing `initialize`. Without a context, a
    // default Context is used.
    Vardenix(const std::string& settingsId, const std::optional<UserOptions>& options,
             std::shared_ptr<platform::Context> context = nullptr);
    ~Vardenix();
    Vardenix(const Vardenix&) = delete;
    Vardenix& operator=(const Vardenix&) = delete;

    // ---- Start-up and sessions ----

    // Checks the stored state against the settings id (wiping it when it
    // belongs to another one), resolves the language, loads the settings
    // (restoring the user's consents from the backend when a controller id
    // is known), records the first-run implicit decision or merges the stored
    // consent state, and answers the layer to show. Every failure of a step
    // ends it through `onFailure` with that step's error.
    void initialize(OnInitialized callback, OnFailure onFailure);
    // Starts a new session: a new controller id, the stored state wiped, the
    // first-run decision recorded again.
    void resetUserSession(OnInitialized callback, OnFailure onFailure);
    // Continues the session of `controllerId` from the backend's consents
    // history. The stored state is wiped first when it belongs to another
    // controller id. Before any settings were loaded it fails with
    // NOT_INITIALIZED_ERROR.
    void restoreUserSession(const std::string& controllerId, OnInitialized callback, OnFailure onFailure);

    // ---- Getters (answered before they return; copies) ----

    std::optional<services::settings::Settings> getSettings() const;
    std::optional<services::settings::ExtendedSettings> getExtendedSettings() const;
    // Every service of every category, in category order.
    std::optional<std::vector<services::settings::Service>> getServices() const;
    // The categories without the catch-all category "none".
    std::optional<std::vector<services::settings::Category>> getCategories() const;
    // The controller id in use by the backend client, else the one of the
    // loaded settings.
    std::optional<std::string> getControllerId() const;
    std::optional<services::tcf::interfaces::TCFData> getTCFData() const;

    // ---- Decisions on the publisher's services ----

    // Recorded before they return: stored state with history, the backend
    // save started (a failed save is buffered and retried, never reported),
    // the consent event, the stored user-interaction flag, then `callback`.
    // Essential services keep their consent.
    void acceptAllServices(services::dataFacade::CONSENT_TYPE consentType, Callback callback, OnFailure onFailure);
    void denyAllServices(services::dataFacade::CONSENT_TYPE consentType, Callback callback, OnFailure onFailure);
    // Decisions naming no known service record nothing and call `callback`.
    void updateServices(const std::vector<UserDecision>& decisions, services::dataFacade::CONSENT_TYPE consentType,
                        Callback callback, OnFailure onFailure);

    // ---- TCF (forwarded to the TCF service) ----

    void acceptAllForTCF(services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess, OnFailure onFailure);
    void denyAllForTCF(services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess, OnFailure onFailure);
    void updateChoicesForTCF(const services::tcf::interfaces::TCFUserDecisions& decisions,
                             services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess, OnFailure onFailure);
    void setTCFUIAsOpen(Callback onSuccess, OnFailure onFailure);
    void setTCFUIAsClosed(Callback onSuccess, OnFailure onFailure);

    // ---- Language, consent screen, events ----

    // Reloads the settings in `language`, keeping the stored consent state.
    // The current language, or one the settings do not offer, answers at
    // once and changes nothing. A failed reload leaves the previous language
    // in place.
    void changeLanguage(const std::string& language, Callback callback, OnFailure onFailure);

    // The predefined consent screen, or null: before start-up, without the
    // `predefinedUI` option (NOT_PREDEFINED_UI_ERROR is printed), or when no
    // screen can be built. The custom fonts are used only when both are given.
    std::shared_ptr<platform::ui::ViewController> getPredefinedUI(const std::optional<CustomAssets>& customAssets,
                                                                  VardenixView::DismissView dismissView);

    // Registers `action` for `eventName`, at any time; there is no way to
    // unsubscribe.
    void subscribeEvent(const std::string& eventName, EventAction action);

private:
    template <class... Values>
    class Answer;
    using Done = std::shared_ptr<Answer<>>;
    using Started = std::shared_ptr<Answer<const InitialUIValues&>>;
    struct SendChain;

    // Logging and guards.
    void debug(const std::string& message) const;
    std::function<void(const std::string&)> boundLogger() const;
    bool isReady() const;
    bool hasSettings() const;

    // Construction.
    void validateOptions(const std::optional<UserOptions>& options);

    // Start-up chains.
    void afterLanguage(const Started& answer);
    void getViewToShow(bool shouldShowFirstLayer, const Started& answer);
    void finishStart(bool shouldAcceptAll, bool isFirstInitialization, bool shouldShowFirstLayer,
                     const Started& answer);
    InitialUIValues resolveInitialView(bool shouldAcceptAll, bool isFirstInitialization,
                                       bool shouldShowFirstLayer) const;
    void initDataExchange();
    std::string controllerIdInEffect() const;

    // Decisions.
    void record(const std::vector<services::settings::Service>& services,
                services::dataFacade::CONSENT_ACTION action, services::dataFacade::CONSENT_TYPE type,
                const Done& answer);

    // Consent buffer.
    void updateConsentBuffer();
    void sendNextBufferedConsent();
    void onBufferedConsentSent(std::uint64_t step);
    void endSendChain(const char* reason);

    std::shared_ptr<platform::Context> context_;
    // Continuations hold it weakly: an answer that arrives after the facade
    // is gone touches nothing.
    std::shared_ptr<char> alive_;

    bool isInitialized_ = false;
    bool debugMode_ = false;
    bool predefinedUI_ = false;
    std::string controllerId_;
    modules::events::EventManager eventManager_;

    // Declared in construction order; destroyed in the reverse one, so every
    // service goes before what it refers to.
    std::unique_ptr<platform::RepeatingTimer> retryTimer_;
    std::shared_ptr<Storage> storage_;
    std::unique_ptr<services::deviceStorage::DeviceStorage> deviceStorage_;
    std::unique_ptr<services::api::Api> api_;
    std::unique_ptr<services::language::Language> language_;
    std::unique_ptr<services::location::Location> location_;
    std::unique_ptr<services::settings::SettingsService> settingsService_;
    std::unique_ptr<services::eventDispatcher::EventDispatcher> eventDispatcher_;
    std::unique_ptr<services::dataFacade::DataFacade> dataFacade_;
    std::unique_ptr<services::tcf::TCF> tcf_;
    std::unique_ptr<VardenixView> vardenixViewInstance_;

    std::unique_ptr<SendChain> sendChain_;
};

}  // namespace vardenix::sdk
