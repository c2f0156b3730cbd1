#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/events/Event.h"
#include "modules/events/EventManager.h"
#include "modules/helpers/Callbacks.h"
#include "modules/helpers/DebugLog.h"
#include "modules/helpers/Lifetime.h"
#include "sdk/PublicRecords.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/settings/Category.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Service.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/TCFData.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"

namespace vardenix::platform {
class Context;
class RepeatingTimer;
}  // namespace vardenix::platform

namespace vardenix::modules::helpers {
template <class... Values>
class Answer;
}

// The consent screen is a separate library (it needs Qt); the facade names
// only what its screen entry, getPredefinedUI, hands over.
namespace vardenix::controllers {
class MainViewController;
}

namespace vardenix::services {
namespace api {
class Api;
}
namespace dataFacade {
class DataFacade;
struct RestoreOptions;
}  // namespace dataFacade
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
namespace tcf {
class TCF;
}
}  // namespace vardenix::services

namespace vardenix::sdk {

class Storage;
struct CustomAssets;

// The facade's fixed texts.
inline constexpr const char* NOT_INITIALIZED_ERROR = "The VardenixSDK *must* be initialized before calling any method";
inline constexpr const char* NOT_PREDEFINED_UI_ERROR =
    "To use the Vardenix Predefined UI you *must* pass the predefinedUI Option";
inline constexpr const char* REQUIRES_FROM_LAYER =
    "A TCF_DECISION_UI_LAYER *must* be passed as an argument in order to execute this method";
inline constexpr const char* MUST_BE_TCF_USER_DECISIONS =
    "Passed argument *decisions* must be of type TCFUserDecisions";
inline constexpr const char* MUST_BE_USER_DECISION = "Passed argument *decisions* must be of type UserDecision";
inline constexpr const char* SET_CMP_ID_ERROR =
    "To set the CMP ID you *must* pass the predefinedUI Option as false and have the TCF settings enabled";
// The failure of a decision that the device store could not write (a
// read-only folder, a full disk).
inline constexpr const char* DECISION_NOT_STORED_ERROR =
    "The decision could not be stored on the device. It is in effect until the application ends, and it is still "
    "sent to the backend.";
// The failure of an operation that an internal fault stopped before it could
// answer; the fault itself is printed as one line.
inline constexpr const char* OPERATION_INTERRUPTED_ERROR =
    "The operation was stopped by an internal failure before it could answer";

// The SDK's front door: the one object a host application creates and keeps.
// It builds and wires every service, loads the publisher's settings, records
// the user's decisions, keeps every consent save in the device's consent
// buffer until the backend has accepted it (sending them in order, again
// after a failure), and lets the host subscribe to the consent event
// ("vx_consent_status").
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
// - A step that throws before the host was answered ends the operation
//   through `onFailure`: with the step's reason when the facade catches it,
//   else (a throw inside a service that no step could catch) with
//   OPERATION_INTERRUPTED_ERROR, later on the main queue.
//
// Everything runs on the context's main queue: the facade is called there
// and every callback arrives there. Destroying the facade abandons the
// operations still under way; their callbacks are then not called. The host
// may destroy it from inside any of its callbacks or event subscribers: the
// call being delivered returns normally, and no other callback or
// subscriber of the facade runs after it.
class Vardenix {
public:
    using OnFailure = modules::helpers::OnError;
    using OnInitialized = modules::helpers::OnSuccess<const InitialUIValues&>;
    using Callback = modules::helpers::Done;
    using EventAction = modules::events::EventManager::Callback;

    // The retry interval of the consent buffer.
    static constexpr int64_t RETRY_INTERVAL_MS = 300000;

    // Builds every service, applies `options` (absent or blank values keep
    // the defaults) and, when the device holds consent saves an earlier run
    // could not deliver, starts sending them at once, oldest first. Reports
    // no error: a wrong settings id shows as a failing `initialize`. Without
    // a context, a default Context is used.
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
    // ends it through `onFailure` with that step's error, but one: when the
    // consents history cannot be had and the device already keeps the
    // consent state of this controller id, one line is printed and the start
    // goes on with that state.
    void initialize(OnInitialized callback, OnFailure onFailure);
    // Starts a new session: a new controller id, the stored state wiped, the
    // first-run decision recorded again. Before initialize has loaded the
    // settings it changes nothing and fails with NOT_INITIALIZED_ERROR (one
    // printed line).
    void resetUserSession(OnInitialized callback, OnFailure onFailure);
    // Continues the session of `controllerId` from the backend's consents
    // history. The stored state is replaced when it belongs to another user
    // the host named (through the options or a restore); the state of a
    // session this device started anonymously is kept and merged into the
    // restored user's, as a user signing in expects. Per service the
    // decision the user made last stands, on the backend's clock: a
    // decision of the signed-out session becomes the account's (recorded
    // under it, sent after the account's history, so that every device of
    // the account ends on it) only when it reached the backend after the
    // account's last decision on that service, or has not reached it yet;
    // any other gives way to the account's, on this device too. The
    // signed-out session's own history is asked for in the same sign-in to
    // know when its decisions arrived; when it cannot be had, the sign-in
    // fails like any other.
    //
    // A sign-in switches whole or not at all: it answers success once ids,
    // memory and store are the account's, or fails with all of them as
    // they were. Every step that can fail (the settings, the histories, the
    // user's region) runs before the switch; after it, a TC string state
    // that cannot be kept is printed and the sign-in still succeeds.
    //
    // Until the history has been restored the session in effect stays: its
    // controller id, its settings and its stored state. A decision made
    // while the sign-in is pending belongs to that session (recorded and
    // sent under its controller id), and reaches the account only as part
    // of that session's state, once the sign-in succeeds. A sign-in that
    // fails leaves the device on that session, with every decision made
    // meanwhile, in memory, in the store and at the backend alike; the
    // device never joins an account whose sign-in failed. Before any
    // settings were loaded it fails with NOT_INITIALIZED_ERROR.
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
    // What the TCF consent screen shows; empty lists before the TCF service
    // has a TC model.
    std::optional<services::tcf::interfaces::TCFData> getTCFData() const;

    // ---- Decisions on the publisher's services ----

    // Recorded before they return: stored state with history and, in the
    // same write, the decision's record in the consent buffer; the backend
    // save started (a failed save stays buffered and is retried, never
    // reported); the consent event, the stored user-interaction flag, then
    // `callback`. When the device store could not write the decision or the
    // flag, `onFailure` gets DECISION_NOT_STORED_ERROR instead: the decision
    // is in effect all the same, its event was dispatched and its save goes
    // on. Essential services keep their consent.
    void acceptAllServices(services::dataFacade::CONSENT_TYPE consentType, Callback callback, OnFailure onFailure);
    void denyAllServices(services::dataFacade::CONSENT_TYPE consentType, Callback callback, OnFailure onFailure);
    // Decisions naming no known service record nothing and call `callback`.
    void updateServices(const std::vector<UserDecision>& decisions, services::dataFacade::CONSENT_TYPE consentType,
                        Callback callback, OnFailure onFailure);

    // ---- TCF (forwarded to the TCF service) ----
    //
    // Not guarded: before the TCF service has a TC model (TCF off, or its
    // set-up not done or failed) each answers its failure callback. A
    // decision answers before it returns: the new TC string, the IABTCF_
    // keys and the TCF record are stored in one write, the string is posted
    // to the backend (kept in the consent buffer until accepted) and handed
    // to the CMP API; when only that hand-over fails, `onFailure` hears it
    // and the decision stays. A layer outside the enumeration answers
    // REQUIRES_FROM_LAYER and changes nothing.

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

    // A new predefined consent screen, built from a fresh snapshot of the
    // settings; the host shows its `view()` and deletes it once dismissed
    // (`dismissView` is the screen's request for that). Null, with one
    // printed line: before start-up, without the `predefinedUI` option
    // (NOT_PREDEFINED_UI_ERROR), without a QApplication
    // (NO_WIDGET_APPLICATION_ERROR), or when no screen can be built. The
    // custom fonts are used only when both are given. The screen may outlive
    // the facade; its buttons then decide nothing.
    // Defined by the screen library (vardenix_screen), whose
    // "sdk/VardenixView.h" declares CustomAssets and the screen's controller.
    std::unique_ptr<controllers::MainViewController> getPredefinedUI(const std::optional<CustomAssets>& customAssets,
                                                                     std::function<void()> dismissView);

    // Registers `action` for `eventName`, at any time; there is no way to
    // unsubscribe.
    void subscribeEvent(const std::string& eventName, EventAction action);

private:
    // The answers of the decisions and of the start-up operations.
    using Decided = std::shared_ptr<modules::helpers::Answer<>>;
    using Started = std::shared_ptr<modules::helpers::Answer<const InitialUIValues&>>;

    // Logging and guards.
    modules::helpers::Debug boundLogger() const;
    bool isReady() const;
    bool hasSettings() const;

    // Construction.
    void validateOptions(const std::optional<UserOptions>& options);

    // Start-up chains.
    void afterLanguage(const Started& answer, const services::dataFacade::RestoreOptions& restoreOptions);
    void getViewToShow(bool shouldShowFirstLayer, const Started& answer);
    // The start's last steps once the region is known. `switched`: a
    // sign-in has already switched to the account, and a failing TCF step
    // no longer fails it.
    void showView(bool shouldAcceptAll, bool shouldShowFirstLayer, bool switched, const Started& answer);
    void finishStart(bool shouldAcceptAll, bool isFirstInitialization, bool shouldShowFirstLayer, bool switched,
                     const Started& answer);
    InitialUIValues resolveInitialView(bool shouldAcceptAll, bool isFirstInitialization,
                                       bool shouldShowFirstLayer) const;
    void initDataExchange();
    void wipeStoredState();
    std::string controllerIdInEffect() const;
    // Whether the device keeps a complete consent state of `controllerId`.
    bool keepsStateOf(const std::string& controllerId) const;

    // Decisions. Answers whether the decision and the user-interaction flag
    // reached the device.
    bool record(std::vector<services::settings::Service> services, services::dataFacade::CONSENT_ACTION action,
                services::dataFacade::CONSENT_TYPE type, const Decided& answer);

    std::shared_ptr<platform::Context> context_;
    // Ended first thing in the destructor: an answer that arrives after the
    // facade is gone, or while its services go down, touches nothing.
    modules::helpers::Lifetime lifetime_;
    // "[DEBUG]: " lines on the console, in debug mode only.
    modules::helpers::DebugLog log_;

    bool isInitialized_ = false;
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
    // The screen entry's state (a VardenixView), made by getPredefinedUI on
    // first use; held without its type so that the facade needs no Qt.
    std::shared_ptr<void> vardenixViewInstance_;
};

}  // namespace vardenix::sdk
