#include "sdk/Vardenix.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "modules/helpers/Answer.h"
#include "modules/helpers/Text.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/Platform.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/api/ConsentBufferSender.h"
#include "services/dataFacade/DataFacade.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/language/Language.h"
#include "services/location/Location.h"
#include "services/settings/SettingsEnums.h"
#include "services/settings/SettingsService.h"
#include "services/tcf/TCF.h"

namespace vardenix::sdk {

using modules::helpers::Answer;
using modules::helpers::Lifetime;
using modules::helpers::reasonOf;
using platform::Console;
using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using services::deviceStorage::DeviceStorage;
using services::settings::CONSENT_STATUS;
using services::settings::ExtendedSettings;
using services::settings::Service;
using services::settings::SettingsService;

namespace {

using modules::helpers::isBlank;

using modules::helpers::answerOf;

// A continuation of an operation's chain: it runs `body` while the facade
// lives, and a failure `body` raises ends the operation through its answer.
// What the finished step hands on (such as whether the device stored its
// state) is not used.
template <class AnswerPtr, class Body>
auto continueWith(const Lifetime& lifetime, AnswerPtr answer, Body body)
{
    return lifetime.guard([answer = std::move(answer), body = std::move(body)](auto&&...) { answer->run(body); });
}

// The failure path of an operation's chain: like a continuation, it reaches
// the host only while the facade lives.
template <class AnswerPtr>
Vardenix::OnFailure failureOf(const Lifetime& lifetime, AnswerPtr answer)
{
    return lifetime.guard([answer = std::move(answer)](const VXError& error) { answer->fail(error); });
}

// The success path of an operation whose last step answers nothing more.
template <class AnswerPtr>
Vardenix::Callback successOf(const Lifetime& lifetime, AnswerPtr answer)
{
    return lifetime.guard([answer = std::move(answer)] { answer->succeed(); });
}

// An operation's answer that cannot be lost: should the chain let go of it
// unanswered while the facade lives (a step threw where nothing could turn
// it into the answer), the host's failure callback hears
// OPERATION_INTERRUPTED_ERROR from the main queue, after `undo` (when it
// holds a step) has put back what the operation had changed so far.
template <class... Values>
std::shared_ptr<Answer<Values...>> answerFor(const char* operation, std::function<void(Values...)> onSuccess,
                                             Vardenix::OnFailure onFailure, const Lifetime& lifetime,
                                             platform::MainQueue& queue,
                                             std::shared_ptr<const Vardenix::Callback> undo = nullptr)
{
    auto answer = std::make_shared<Answer<Values...>>(operation, std::move(onSuccess), std::move(onFailure));
    auto tell = lifetime.guard([operation, undo = std::move(undo)](const Vardenix::OnFailure& leftover) {
        try {
            if (undo && *undo) (*undo)();
        } catch (...) {
            Console::line(std::string("Vardenix: ") + operation +
                          " could not undo its changes: " + reasonOf(std::current_exception()));
        }
        leftover(VXError{OPERATION_INTERRUPTED_ERROR});
    });
    answer->onDropped([alive = lifetime.watch(), tell = std::move(tell), &queue](Vardenix::OnFailure leftover) {
        // A facade that is gone abandons its operations, and its queue may be
        // going down with it.
        if (!alive.alive()) return;
        queue.post([tell, leftover = std::move(leftover)] { tell(leftover); });
    });
    return answer;
}

void printDebugLine(const std::string& message)
{
    Console::line("[DEBUG]: " + message);
}

// The device key of the last controller id the host gave (through the options
// or a restore). A stored controller id equal to it names a user; any other
// one was generated on this device for an anonymous session. The key is
// compared, never trusted as a flag, so it cannot disagree with the settings
// record it describes, and a wipe for another user need not touch it. A reset
// removes it: the user who left is not named on the device any more.
constexpr const char* HOST_CONTROLLER_ID_KEY = "vx_host_controller_id";

bool isHostGiven(const DeviceStorage& storage, const std::string& controllerId)
{
    return !isBlank(controllerId) && storage.getValueByKey(HOST_CONTROLLER_ID_KEY) == controllerId;
}

void rememberHostGiven(DeviceStorage& storage, const std::string& controllerId)
{
    if (storage.getValueByKey(HOST_CONTROLLER_ID_KEY) == controllerId) return;
    // Not stored: until a later write succeeds, the next run takes this
    // session for an anonymous one; this run goes on either way.
    static_cast<void>(storage.setValue(HOST_CONTROLLER_ID_KEY, controllerId));
}

// Whose consent state the device holds for the session `held` when the
// session `next` starts or signs in.
enum class HeldState {
    // `next`'s own, or no session's.
    Same,
    // A session this device generated while nobody was signed in: the user
    // of `next` takes it over.
    SignedOut,
    // Another user's: the host named that session, or gave this SDK
    // (`hostGiven`, blank when none) a user other than `next`.
    AnotherUser,
};

HeldState heldStateOf(const std::string& held, const std::string& next, const std::string& hostGiven,
                      const DeviceStorage& storage)
{
    if (!isBlank(hostGiven) && hostGiven != next) return HeldState::AnotherUser;
    if (isBlank(held) || held == next) return HeldState::Same;
    const bool hostNamed = (!isBlank(hostGiven) && hostGiven == held) || isHostGiven(storage, held);
    return hostNamed ? HeldState::AnotherUser : HeldState::SignedOut;
}

}  // namespace

// ---- Construction ----

Vardenix::Vardenix(const std::string& settingsId, const std::optional<UserOptions>& options,
                   std::shared_ptr<platform::Context> context)
    : context_(context ? std::move(context) : std::make_shared<platform::Context>())
{
    const std::optional<std::string> deviceLanguage = platformLanguage(*context_);

    retryTimer_ = std::make_unique<platform::RepeatingTimer>(context_->queue(), RETRY_INTERVAL_MS, [this] {
        if (api_) api_->consentBufferSender().updateConsentBuffer();
        return true;
    });

    storage_ = std::make_shared<Storage>(std::nullopt, *context_);
    deviceStorage_ = std::make_unique<DeviceStorage>(storage_);

    // Known before the services are built, so that without it they are
    // handed no logger and compose no debug text at all.
    if (options && options->debugMode.value_or(false)) log_ = modules::helpers::DebugLog(printDebugLine);
    api_ = std::make_unique<services::api::Api>(boundLogger(), nullptr, *deviceStorage_, *retryTimer_, context_);
    language_ = std::make_unique<services::language::Language>(*api_, *deviceStorage_, boundLogger());
    location_ = std::make_unique<services::location::Location>(*api_, boundLogger());
    settingsService_ = std::make_unique<SettingsService>(*api_, *location_, *deviceStorage_, boundLogger(), context_);
    eventDispatcher_ = std::make_unique<services::eventDispatcher::EventDispatcher>(eventManager_);
    dataFacade_ = std::make_unique<services::dataFacade::DataFacade>(*api_, *settingsService_, *deviceStorage_,
                                                                     *eventDispatcher_, boundLogger(), context_);
    tcf_ = std::make_unique<services::tcf::TCF>(*settingsService_, *deviceStorage_, *api_, context_);

    language_->init(deviceLanguage);
    api_->setSettingsId(settingsId);
    try {
        validateOptions(options);
    } catch (...) {
        Console::line("Vardenix: the options could not be applied: " + reasonOf(std::current_exception()));
    }
    api_->consentBufferSender().updateConsentBuffer();
}

Vardenix::~Vardenix()
{
    // Whatever the services report while they go down finds the facade gone.
    lifetime_.end();
}

void Vardenix::validateOptions(const std::optional<UserOptions>& options)
{
    if (options && options->controllerId && !isBlank(*options->controllerId)) {
        controllerId_ = *options->controllerId;
        api_->setControllerId(controllerId_);
    } else {
        const std::string stored = deviceStorage_->getControllerId();
        if (!isBlank(stored)) api_->setControllerId(stored);
    }
    if (!options) return;
    if (options->defaultLanguage && !isBlank(*options->defaultLanguage)) {
        api_->setJsonFileLanguage(*options->defaultLanguage);
    }
    if (options->version && !isBlank(*options->version)) api_->setJsonFileVersion(*options->version);
    // The screen entry itself is made by getPredefinedUI, on first use.
    if (options->predefinedUI) predefinedUI_ = *options->predefinedUI;
}

// ---- Logging and guards ----

modules::helpers::Debug Vardenix::boundLogger() const
{
    if (!log_.enabled()) return {};
    return lifetime_.guard([log = log_](const std::string& message) { log(message); });
}

bool Vardenix::isReady() const
{
    if (isInitialized_) return true;
    Console::line(NOT_INITIALIZED_ERROR);
    return false;
}

bool Vardenix::hasSettings() const
{
    try {
        settingsService_->settings();
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

void Vardenix::wipeStoredState()
{
    // A wipe the device store could not write is still in effect in memory
    // and is persisted by the next write; start-up goes on either way.
    static_cast<void>(deviceStorage_->clear());
}

bool Vardenix::keepsStateOf(const std::string& controllerId) const
{
    return !isBlank(controllerId) && deviceStorage_->settingsExist() &&
           deviceStorage_->getControllerId() == controllerId;
}

std::string Vardenix::controllerIdInEffect() const
{
    const std::string& fromApi = api_->getControllerId();
    if (!isBlank(fromApi)) return fromApi;
    return settingsService_->getControllerId();
}

void Vardenix::initDataExchange()
{
    eventDispatcher_->init(settingsService_->getDataExchangeSettings());
}

// ---- Start-up and sessions ----

void Vardenix::initialize(OnInitialized callback, OnFailure onFailure)
{
    auto answer = answerFor<const InitialUIValues&>("initialize", std::move(callback), std::move(onFailure), lifetime_,
                                                    context_->queue());
    answer->run([&] {
        // Stored state of another publisher's settings must not leak into
        // these, nor that of a user the host named into the session the
        // options name. A session this device started anonymously is the
        // user now signing in: its state is kept and merged into theirs, by
        // the rule a sign-in follows too (heldStateOf). A start the host
        // names no user for goes on with the device's session. One read of
        // the stored record serves both ids: each read parses the whole
        // record, history included.
        const services::deviceStorage::StorageSettings stored = deviceStorage_->fetchSettings();
        const std::string& storedControllerId = stored.controllerId;
        const HeldState held = isBlank(controllerId_)
                                   ? HeldState::Same
                                   : heldStateOf(storedControllerId, controllerId_, controllerId_, *deviceStorage_);
        const bool otherUser = held == HeldState::AnotherUser;
        const bool otherSettings = api_->getSettingsId() != stored.id;
        services::dataFacade::RestoreOptions restoreOptions;
        if (otherUser) restoreOptions.previousControllerId = storedControllerId;
        restoreOptions.adoptDeviceState = held == HeldState::SignedOut && !otherSettings;
        if (otherSettings || otherUser) wipeStoredState();
        if (!isBlank(controllerId_)) rememberHostGiven(*deviceStorage_, controllerId_);
        language_->resolveLanguage(
            continueWith(lifetime_, answer, [this, answer, restoreOptions] { afterLanguage(answer, restoreOptions); }),
            failureOf(lifetime_, answer));
    });
}

void Vardenix::afterLanguage(const Started& answer, const services::dataFacade::RestoreOptions& restoreOptions)
{
    log_([&] { return "Language Resolver: " + api_->getJsonFileLanguage(); });
    log_([&] { return "ControllerId: " + api_->getControllerId(); });
    const std::string controllerId = api_->getControllerId();

    if (isBlank(controllerId)) {
        auto afterTCF = [this, answer] {
            const bool shouldShowFirstLayer = settingsService_->shouldShowFirstLayerOnVersionChange();
            initDataExchange();
            getViewToShow(shouldShowFirstLayer, answer);
        };
        auto loaded = [this, answer, afterTCF] {
            if (!settingsService_->isTCFEnabled()) return afterTCF();
            tcf_->initialize(continueWith(lifetime_, answer, afterTCF), failureOf(lifetime_, answer));
        };
        settingsService_->initSettings(std::nullopt, continueWith(lifetime_, answer, loaded),
                                       failureOf(lifetime_, answer));
        return;
    }

    auto restore = [this, answer, restoreOptions, controllerId] {
        auto goOn = [this, answer] { getViewToShow(settingsService_->shouldShowFirstLayerOnVersionChange(), answer); };
        // A device that already keeps this user's consents starts from them
        // when the history cannot be had (a backend that is down, an answer
        // it cannot read): the user is not locked out, and the next start
        // fetches the history again. Without that state there is nothing to
        // start from.
        auto historyFailed = [this, answer, controllerId, goOn](const VXError& error) {
            answer->run([&] {
                if (!keepsStateOf(controllerId)) return answer->fail(error);
                Console::line("Vardenix: " + error.message +
                              " The start goes on with the consents kept on this device.");
                goOn();
            });
        };
        dataFacade_->restoreUserSession(continueWith(lifetime_, answer, goOn), lifetime_.guard(historyFailed),
                                        restoreOptions);
    };
    auto loaded = [this, answer, restore] {
        initDataExchange();
        if (!settingsService_->isTCFEnabled()) return restore();
        tcf_->initialize(continueWith(lifetime_, answer, restore), failureOf(lifetime_, answer));
    };
    settingsService_->initSettings(controllerId, continueWith(lifetime_, answer, loaded), failureOf(lifetime_, answer));
}

void Vardenix::getViewToShow(bool shouldShowFirstLayer, const Started& answer)
{
    auto decide = [this, answer, shouldShowFirstLayer](bool shouldAcceptAll) {
        showView(shouldAcceptAll, shouldShowFirstLayer, false, answer);
    };
    settingsService_->shouldAcceptAllImplicitlyOnInit(lifetime_.guard(std::move(decide)), failureOf(lifetime_, answer));
}

void Vardenix::showView(bool shouldAcceptAll, bool shouldShowFirstLayer, bool switched, const Started& answer)
{
    const bool isFirstInitialization = !deviceStorage_->settingsExist();
    answer->run([&] {
        auto finish = [&] {
            finishStart(shouldAcceptAll, isFirstInitialization, shouldShowFirstLayer, switched, answer);
        };
        // Whether the start-up state reached the device is not told to
        // the host.
        bool stored = false;
        if (!isFirstInitialization) {
            stored = dataFacade_->mergeSettingsFromStorage(finish);
        } else if (shouldAcceptAll) {
            stored = dataFacade_->execute(
                SettingsService::updateServicesWithConsent(settingsService_->getServices(), CONSENT_STATUS::TRUE),
                CONSENT_ACTION::NON_EU_REGION, CONSENT_TYPE::IMPLICIT, finish);
        } else {
            stored = dataFacade_->execute(settingsService_->getServices(), CONSENT_ACTION::INITIAL_PAGE_LOAD,
                                          CONSENT_TYPE::IMPLICIT, finish);
        }
        static_cast<void>(stored);
    });
}

void Vardenix::finishStart(bool shouldAcceptAll, bool isFirstInitialization, bool shouldShowFirstLayer, bool switched,
                           const Started& answer)
{
    isInitialized_ = true;
    const InitialUIValues values = resolveInitialView(shouldAcceptAll, isFirstInitialization, shouldShowFirstLayer);
    if (values.variant != UI_VARIANT::TCF) return answer->succeed(values);

    auto told = lifetime_.guard([answer, values] { answer->succeed(values); });
    // A sign-in that has switched to the account cannot be undone: the
    // TC string's state for the screen failing to be kept (its line is
    // printed) does not make it a failed sign-in.
    auto failed = switched ? modules::helpers::OnError(lifetime_.guard([told](const VXError& error) {
        Console::line("Vardenix: " + error.message);
        told();
    }))
                           : failureOf(lifetime_, answer);
    if (values.initialLayer == INITIAL_VIEW::FIRST_LAYER) {
        tcf_->setUIAsOpen(told, failed);
    } else {
        tcf_->setUIAsClosed(told, failed);
    }
}

InitialUIValues Vardenix::resolveInitialView(bool shouldAcceptAll, bool isFirstInitialization,
                                             bool shouldShowFirstLayer) const
{
    InitialUIValues values;
    values.variant = settingsService_->isTCFEnabled() ? UI_VARIANT::TCF : UI_VARIANT::DEFAULT;
    if (shouldAcceptAll) {
        values.initialLayer = INITIAL_VIEW::NONE;
    } else if (isFirstInitialization || !deviceStorage_->fetchUserActionPerformed() ||
               (values.variant == UI_VARIANT::TCF && tcf_->userMustDecide())) {
        // A TC string that held the user's choices and could not be read has
        // cost them: the user is asked again, whatever was decided before.
        values.initialLayer = INITIAL_VIEW::FIRST_LAYER;
    } else {
        values.initialLayer = shouldShowFirstLayer ? INITIAL_VIEW::FIRST_LAYER : INITIAL_VIEW::NONE;
    }
    return values;
}

void Vardenix::resetUserSession(OnInitialized callback, OnFailure onFailure)
{
    auto answer = answerFor<const InitialUIValues&>("resetUserSession", std::move(callback), std::move(onFailure),
                                                    lifetime_, context_->queue());
    answer->run([&] {
        log_("Calling resetUserSession");
        // The new session's settings are loaded in the language initialize
        // resolved: before that has happened nothing can be loaded, and the
        // stored state must not be wiped for a session that cannot start.
        if (!isInitialized_ && !hasSettings()) {
            Console::line(NOT_INITIALIZED_ERROR);
            return answer->fail(VXError{NOT_INITIALIZED_ERROR});
        }
        // The reset user is gone: a later restore or start must not take the
        // new session for another user's and wipe it.
        controllerId_.clear();
        api_->setControllerId("");
        wipeStoredState();
        // After the wipe: a process ended between the two leaves a key that
        // names no stored session, never a named user's state taken for an
        // anonymous one. One not deleted now is compared and found unequal.
        static_cast<void>(deviceStorage_->clearStorageByKey(HOST_CONTROLLER_ID_KEY));
        settingsService_->resetInstance();
        settingsService_->initSettings(std::nullopt,
                                       continueWith(lifetime_, answer,
                                                    [this, answer] {
                                                        const bool shouldShowFirstLayer =
                                                            settingsService_->shouldShowFirstLayerOnVersionChange();
                                                        initDataExchange();
                                                        getViewToShow(shouldShowFirstLayer, answer);
                                                    }),
                                       failureOf(lifetime_, answer));
    });
}

void Vardenix::restoreUserSession(const std::string& controllerId, OnInitialized callback, OnFailure onFailure)
{
    auto answer = answerFor<const InitialUIValues&>("restoreUserSession", std::move(callback), std::move(onFailure),
                                                    lifetime_, context_->queue());
    answer->run([&] {
        log_([&] { return "Calling restoreUserSession with " + controllerId; });
        // Without settings there is nothing to restore into.
        if (!hasSettings()) {
            Console::line(NOT_INITIALIZED_ERROR);
            return answer->fail(VXError{NOT_INITIALIZED_ERROR});
        }
        // The device's consent state belongs to the id in effect until now.
        // When the host named that user, merging it into another user's
        // session would hand that user's choices to this one; when this
        // device generated the id, nobody had signed in, and the state is
        // the signing-in user's own.
        const std::string inEffect = controllerIdInEffect();
        const HeldState held = heldStateOf(inEffect, controllerId, controllerId_, *deviceStorage_);
        services::dataFacade::RestoreOptions restoreOptions;
        if (held == HeldState::AnotherUser) {
            // The restored session names it as referrer.
            const std::string previous = deviceStorage_->getControllerId();
            restoreOptions.previousControllerId = isBlank(previous) ? inEffect : previous;
            // Replaced (or wiped) only once the history has arrived.
            restoreOptions.replaceDeviceState = true;
        } else {
            restoreOptions.adoptDeviceState = held == HeldState::SignedOut;
        }

        // Until the history has been restored, the session in effect stays:
        // its ids, its settings in memory and its state on the device. A
        // decision made meanwhile is that session's; a restore that fails
        // leaves it as it is, that decision included, and a retry then finds
        // what the first try found. The device store is written only once
        // the history has been restored.
        //
        // A sign-in switches whole or not at all: every step that can fail
        // (the settings, the user's region, the histories) runs before the
        // restore switches memory, ids and store to the account, and what
        // runs after it does not fail the sign-in.
        auto failed = failureOf(lifetime_, answer);
        auto loaded = [this, answer, restoreOptions, failed, controllerId](ExtendedSettings session) {
            answer->run([&] {
                const bool shouldShowFirstLayer = settingsService_->shouldShowFirstLayerOnVersionChange(session);
                const bool askRegion = session.acceptAllImplicitlyOutsideEU && !session.isTcfEnabled;
                auto located = [this, answer, restoreOptions, failed, controllerId, shouldShowFirstLayer,
                                session = std::move(session)](bool shouldAcceptAll) {
                    answer->run([&] {
                        services::dataFacade::RestoreOptions options = restoreOptions;
                        options.session = session;
                        auto restored = [this, answer, shouldShowFirstLayer, shouldAcceptAll, controllerId] {
                            controllerId_ = controllerId;
                            api_->setControllerId(controllerId);
                            rememberHostGiven(*deviceStorage_, controllerId);
                            initDataExchange();
                            showView(shouldAcceptAll, shouldShowFirstLayer, true, answer);
                        };
                        dataFacade_->restoreUserSession(continueWith(lifetime_, answer, restored), failed,
                                                        std::move(options));
                    });
                };
                // The question getViewToShow asks of the settings in memory,
                // asked of the session's before it takes over.
                if (!askRegion) return located(false);
                location_->getIsUserInEU(lifetime_.guard([located](bool inEU) { located(!inEU); }), failed);
            });
        };
        settingsService_->loadSettings(controllerId, lifetime_.guard(std::move(loaded)), failed);
    });
}

// ---- Getters ----

std::optional<services::settings::Settings> Vardenix::getSettings() const
{
    if (!isReady()) return std::nullopt;
    return answerOf("getSettings", [&] { return settingsService_->getBaseSettings(); });
}

std::optional<ExtendedSettings> Vardenix::getExtendedSettings() const
{
    if (!isReady()) return std::nullopt;
    return answerOf("getExtendedSettings", [&] { return settingsService_->settings(); });
}

std::optional<std::vector<Service>> Vardenix::getServices() const
{
    if (!isReady()) return std::nullopt;
    return answerOf("getServices", [&] { return settingsService_->getServices(); });
}

std::optional<std::vector<services::settings::Category>> Vardenix::getCategories() const
{
    if (!isReady()) return std::nullopt;
    return answerOf("getCategories",
                    [&] { return SettingsService::removeNoneCategory(settingsService_->getCategories()); });
}

std::optional<std::string> Vardenix::getControllerId() const
{
    if (!isReady()) return std::nullopt;
    return answerOf("getControllerId", [&] { return controllerIdInEffect(); });
}

std::optional<services::tcf::interfaces::TCFData> Vardenix::getTCFData() const
{
    const auto data = answerOf("getTCFData", [&] { return tcf_->getTCFData(); });
    return data ? *data : std::nullopt;
}

// ---- Decisions ----

// A decision the device store could not write is in effect for the session
// all the same (its event was dispatched, its save goes to the backend), but
// the next start would not know it: the host hears of that.
bool Vardenix::record(std::vector<Service> services, CONSENT_ACTION action, CONSENT_TYPE type, const Decided& answer)
{
    // A subscriber of the decision's event may drop the facade: execute then
    // returns without calling back, and this frame touches nothing more.
    // The user-interaction flag goes into the decision's own write.
    bool reached = false;
    const bool stored = dataFacade_->execute(
        std::move(services), action, type, [&] { reached = true; }, true);
    if (!reached) return false;
    if (stored) {
        answer->succeed();
    } else {
        answer->fail(VXError{DECISION_NOT_STORED_ERROR});
    }
    return stored;
}

void Vardenix::acceptAllServices(CONSENT_TYPE consentType, Callback callback, OnFailure onFailure)
{
    auto answer =
        answerFor<>("acceptAllServices", std::move(callback), std::move(onFailure), lifetime_, context_->queue());
    if (!isReady()) return answer->fail(VXError{NOT_INITIALIZED_ERROR});
    answer->run([&] {
        record(SettingsService::updateServicesWithConsent(settingsService_->getServices(), CONSENT_STATUS::TRUE),
               CONSENT_ACTION::ACCEPT_ALL_SERVICES, consentType, answer);
    });
}

void Vardenix::denyAllServices(CONSENT_TYPE consentType, Callback callback, OnFailure onFailure)
{
    auto answer =
        answerFor<>("denyAllServices", std::move(callback), std::move(onFailure), lifetime_, context_->queue());
    if (!isReady()) return answer->fail(VXError{NOT_INITIALIZED_ERROR});
    answer->run([&] {
        record(SettingsService::updateServicesWithConsent(settingsService_->getServices(), CONSENT_STATUS::FALSE),
               CONSENT_ACTION::DENY_ALL_SERVICES, consentType, answer);
    });
}

void Vardenix::updateServices(const std::vector<UserDecision>& decisions, CONSENT_TYPE consentType, Callback callback,
                              OnFailure onFailure)
{
    auto answer =
        answerFor<>("updateServices", std::move(callback), std::move(onFailure), lifetime_, context_->queue());
    if (!isReady()) return answer->fail(VXError{NOT_INITIALIZED_ERROR});
    answer->run([&] {
        std::vector<std::string> ids;
        ids.reserve(decisions.size());
        for (const auto& decision : decisions) ids.push_back(decision.serviceId);
        std::vector<Service> services =
            SettingsService::updateServicesWithConsents(settingsService_->getServicesByIds(ids), decisions);
        if (services.empty()) return answer->succeed();
        record(std::move(services), CONSENT_ACTION::UPDATE_SERVICES, consentType, answer);
    });
}

// ---- TCF ----

namespace {

// A layer is the one argument a TCF decision cannot do without; a value
// outside the enumeration (a host casting a number) names none, and the TC
// string would otherwise record it as the first layer.
bool isLayer(services::tcf::TCF_DECISION_UI_LAYER layer)
{
    return layer == services::tcf::TCF_DECISION_UI_LAYER::FIRST_LAYER ||
           layer == services::tcf::TCF_DECISION_UI_LAYER::SECOND_LAYER;
}

}  // namespace

void Vardenix::acceptAllForTCF(services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess, OnFailure onFailure)
{
    auto answer =
        answerFor<>("acceptAllForTCF", std::move(onSuccess), std::move(onFailure), lifetime_, context_->queue());
    if (!isLayer(fromLayer)) return answer->fail(VXError{REQUIRES_FROM_LAYER});
    answer->run(
        [&] { tcf_->acceptAllDisclosed(fromLayer, successOf(lifetime_, answer), failureOf(lifetime_, answer)); });
}

void Vardenix::denyAllForTCF(services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess, OnFailure onFailure)
{
    auto answer =
        answerFor<>("denyAllForTCF", std::move(onSuccess), std::move(onFailure), lifetime_, context_->queue());
    if (!isLayer(fromLayer)) return answer->fail(VXError{REQUIRES_FROM_LAYER});
    answer->run([&] { tcf_->denyAllDisclosed(fromLayer, successOf(lifetime_, answer), failureOf(lifetime_, answer)); });
}

void Vardenix::updateChoicesForTCF(const services::tcf::interfaces::TCFUserDecisions& decisions,
                                   services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess,
                                   OnFailure onFailure)
{
    auto answer =
        answerFor<>("updateChoicesForTCF", std::move(onSuccess), std::move(onFailure), lifetime_, context_->queue());
    if (!isLayer(fromLayer)) return answer->fail(VXError{REQUIRES_FROM_LAYER});
    answer->run(
        [&] { tcf_->updateChoices(decisions, fromLayer, successOf(lifetime_, answer), failureOf(lifetime_, answer)); });
}

void Vardenix::setTCFUIAsOpen(Callback onSuccess, OnFailure onFailure)
{
    auto answer =
        answerFor<>("setTCFUIAsOpen", std::move(onSuccess), std::move(onFailure), lifetime_, context_->queue());
    answer->run([&] { tcf_->setUIAsOpen(successOf(lifetime_, answer), failureOf(lifetime_, answer)); });
}

void Vardenix::setTCFUIAsClosed(Callback onSuccess, OnFailure onFailure)
{
    auto answer =
        answerFor<>("setTCFUIAsClosed", std::move(onSuccess), std::move(onFailure), lifetime_, context_->queue());
    answer->run([&] { tcf_->setUIAsClosed(successOf(lifetime_, answer), failureOf(lifetime_, answer)); });
}

// ---- Language, consent screen, events ----

void Vardenix::changeLanguage(const std::string& language, Callback callback, OnFailure onFailure)
{
    // What an interrupted reload undoes; empty before and after the reload.
    auto undoReload = std::make_shared<Callback>();
    auto answer = answerFor<>("changeLanguage", std::move(callback), std::move(onFailure), lifetime_, context_->queue(),
                              undoReload);
    if (!isReady()) return answer->fail(VXError{NOT_INITIALIZED_ERROR});
    answer->run([&] {
        const services::settings::Settings base = settingsService_->getBaseSettings();
        std::vector<std::string> available;
        if (base.ui) {
            available = base.ui->language.available;
        } else if (base.tcfui) {
            available = base.tcfui->language.available;
        }
        const std::string previous = api_->getJsonFileLanguage();
        if (language == previous) return answer->succeed();
        if (std::find(available.begin(), available.end(), language) == available.end()) return answer->succeed();

        api_->setJsonFileLanguage(language);
        // Until the reloaded settings are in place the session stays in the
        // previous language, so that a retry loads again.
        auto restorePrevious = [this, previous] { api_->setJsonFileLanguage(previous); };
        // A reload that cannot be merged leaves the session as it was, in
        // the previous language and with its consent state.
        auto before = std::make_shared<const ExtendedSettings>(settingsService_->settings());
        auto reloaded = [this, answer, language, restorePrevious, before, undoReload] {
            *undoReload = nullptr;
            bool stored = false;
            try {
                stored = dataFacade_->mergeAfterReload();
            } catch (...) {
                restorePrevious();
                settingsService_->setSettings(*before);
                return answer->fail(VXError{reasonOf(std::current_exception())});
            }
            // Whether the merged state reached the device is not told to the
            // host: the session goes on in the new language either way.
            static_cast<void>(stored);
            answer->run([&] {
                if (!settingsService_->isTCFEnabled()) return answer->succeed();
                tcf_->changeLanguage(language, successOf(lifetime_, answer), failureOf(lifetime_, answer));
            });
        };
        // The reload keeps the session's controller id, also when nothing is
        // stored yet to merge it from.
        const std::string inEffect = controllerIdInEffect();
        std::optional<std::string> keepId;
        if (!isBlank(inEffect)) keepId = inEffect;
        *undoReload = [this, restorePrevious, before] {
            restorePrevious();
            settingsService_->setSettings(*before);
        };
        settingsService_->initSettings(keepId, lifetime_.guard(std::move(reloaded)),
                                       lifetime_.guard([answer, restorePrevious](const VXError& error) {
                                           restorePrevious();
                                           answer->fail(error);
                                       }));
    });
}

// getPredefinedUI is in VardenixScreen.cpp, with the rest of the screen.

void Vardenix::subscribeEvent(const std::string& eventName, EventAction action)
{
    try {
        // A subscriber that drops the facade ends the delivery of that event:
        // the ones after it are not called.
        if (action) action = lifetime_.guard(std::move(action));
        eventManager_.registerEvent(eventName, std::move(action));
    } catch (...) {
        Console::line("Vardenix: subscribeEvent failed: " + reasonOf(std::current_exception()));
    }
}

}  // namespace vardenix::sdk
