#include "sdk/Vardenix.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "modules/helpers/Text.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RepeatingTimer.h"
#include "sdk/Platform.h"
#include "sdk/Storage.h"
#include "services/api/Api.h"
#include "services/dataFacade/DataFacade.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/language/Language.h"
#include "services/location/Location.h"
#include "services/settings/SettingsEnums.h"
#include "services/settings/SettingsService.h"

namespace vardenix::sdk {

using platform::Console;
using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using services::deviceStorage::BufferedConsent;
using services::deviceStorage::ConsentBuffer;
using services::deviceStorage::DeviceStorage;
using services::settings::CONSENT_STATUS;
using services::settings::ExtendedSettings;
using services::settings::Service;
using services::settings::SettingsService;

namespace {

using modules::helpers::isBlank;

std::string reasonOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// A getter's answer: what `body` answers, or nothing with one printed line
// when it fails.
template <class Body>
auto answerOf(const char* operation, Body body) -> std::optional<decltype(body())>
{
    try {
        return body();
    } catch (...) {
        Console::line(std::string("Vardenix: ") + operation + " failed: " + reasonOf(std::current_exception()));
        return std::nullopt;
    }
}

// A continuation of an operation's chain: it runs `body` while the facade
// lives, and a failure `body` raises ends the operation through its answer.
template <class AnswerPtr, class Body>
std::function<void()> continueWith(const std::shared_ptr<char>& alive, AnswerPtr answer, Body body)
{
    return [alive = std::weak_ptr<char>(alive), answer = std::move(answer), body = std::move(body)]() {
        if (alive.expired()) return;
        answer->run(body);
    };
}

// The failure path of an operation's chain: like a continuation, it reaches
// the host only while the facade lives.
template <class AnswerPtr>
Vardenix::OnFailure failureOf(const std::shared_ptr<char>& alive, AnswerPtr answer)
{
    return [alive = std::weak_ptr<char>(alive), answer = std::move(answer)](const VXError& error) {
        if (alive.expired()) return;
        answer->fail(error);
    };
}

// Removes from the stored buffer the entry that was sent, and only that one:
// entries buffered while it was in flight stay, and a buffer wiped meanwhile
// stays wiped.
void removeSentConsent(DeviceStorage& storage, double key, const BufferedConsent& sent)
{
    ConsentBuffer buffer = services::deviceStorage::readConsentBuffer(storage.getConsentBuffer());
    const auto found = std::find_if(buffer.begin(), buffer.end(),
                                    [&](const auto& entry) { return entry.first == key && entry.second == sent; });
    if (found == buffer.end()) return;
    buffer.erase(found);
    storage.setConsentBuffer(buffer);
}

}  // namespace

// The one answer of one asynchronous operation: the first of `succeed` and
// `fail` calls its host callback, every later call does nothing. A host
// callback that throws is reported in one line; the other callback is not
// called.
template <class... Values>
class Vardenix::Answer {
public:
    using OnSuccess = std::function<void(Values...)>;

    Answer(const char* operation, OnSuccess onSuccess, OnFailure onFailure)
        : operation_(operation), onSuccess_(std::move(onSuccess)), onFailure_(std::move(onFailure))
    {
    }

    void succeed(Values... values)
    {
        if (answered_) return;
        answered_ = true;
        OnSuccess callback = std::move(onSuccess_);
        onFailure_ = nullptr;
        callHost(callback, values...);
    }

    void fail(const VXError& error)
    {
        if (answered_) return;
        answered_ = true;
        OnFailure callback = std::move(onFailure_);
        onSuccess_ = nullptr;
        callHost(callback, error);
    }

    // Runs a step of the operation; a failure it raises ends the operation.
    template <class Body>
    void run(Body&& body)
    {
        try {
            body();
        } catch (...) {
            fail(VXError{reasonOf(std::current_exception())});
        }
    }

private:
    template <class Callback, class... Args>
    void callHost(const Callback& callback, Args&&... args)
    {
        if (!callback) return;
        try {
            callback(std::forward<Args>(args)...);
        } catch (...) {
            Console::line(std::string("Vardenix: the host's callback of ") + operation_ +
                          " threw: " + reasonOf(std::current_exception()));
        }
    }

    const char* operation_;
    OnSuccess onSuccess_;
    OnFailure onFailure_;
    bool answered_ = false;
};

// The state of the consent buffer's send chain. At most one chain runs; it
// sends one record at a time, each stored record at most once.
struct Vardenix::SendChain {
    bool running = false;
    // The send the chain waits for.
    std::uint64_t step = 0;
    std::uint64_t lastStep = 0;
    // The send a tick found unanswered.
    std::uint64_t seenByTick = 0;
    // Keys of the records this chain has sent, in order.
    std::vector<double> sent;
};

// ---- Construction ----

Vardenix::Vardenix(const std::string& settingsId, const std::optional<UserOptions>& options,
                   std::shared_ptr<platform::Context> context)
    : context_(context ? std::move(context) : std::make_shared<platform::Context>()),
      alive_(std::make_shared<char>()),
      sendChain_(std::make_unique<SendChain>())
{
    const std::optional<std::string> deviceLanguage = platformLanguage();

    retryTimer_ = std::make_unique<platform::RepeatingTimer>(context_->queue(), RETRY_INTERVAL_MS, [this] {
        updateConsentBuffer();
        return true;
    });

    storage_ = std::make_shared<Storage>(std::nullopt, *context_);
    deviceStorage_ = std::make_unique<DeviceStorage>(storage_);

    // Known before the services are built, so that without it they are
    // handed no logger and compose no debug text at all.
    debugMode_ = options && options->debugMode.value_or(false);
    api_ = std::make_unique<services::api::Api>(boundLogger(), nullptr, *deviceStorage_, *retryTimer_, context_);
    language_ = std::make_unique<services::language::Language>(*api_, *deviceStorage_, boundLogger());
    location_ = std::make_unique<services::location::Location>(*api_, boundLogger());
    settingsService_ = std::make_unique<SettingsService>(*api_, *location_, *deviceStorage_, boundLogger());
    eventDispatcher_ = std::make_unique<services::eventDispatcher::EventDispatcher>(eventManager_);
    dataFacade_ = std::make_unique<services::dataFacade::DataFacade>(*api_, *settingsService_, *deviceStorage_,
                                                                      *eventDispatcher_, boundLogger());
    tcf_ = std::make_unique<services::tcf::TCF>(*settingsService_, *deviceStorage_, *api_);

    language_->init(deviceLanguage);
    api_->setSettingsId(settingsId);
    try {
        validateOptions(options);
    } catch (...) {
        Console::line("Vardenix: the options could not be applied: " + reasonOf(std::current_exception()));
    }
    updateConsentBuffer();
}

Vardenix::~Vardenix()
{
    // Whatever the services report while they go down finds the facade gone.
    alive_.reset();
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
    if (options->debugMode) debugMode_ = *options->debugMode;
    if (options->predefinedUI) {
        predefinedUI_ = *options->predefinedUI;
        if (predefinedUI_) vardenixViewInstance_ = std::make_unique<VardenixView>();
    }
}

// ---- Logging and guards ----

void Vardenix::debug(const std::string& message) const
{
    if (debugMode_) Console::line("[DEBUG]: " + message);
}

std::function<void(const std::string&)> Vardenix::boundLogger() const
{
    if (!debugMode_) return {};
    return [this, alive = std::weak_ptr<char>(alive_)](const std::string& message) {
        if (!alive.expired()) debug(message);
    };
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
    auto answer = std::make_shared<Answer<const InitialUIValues&>>("initialize", std::move(callback),
                                                                   std::move(onFailure));
    answer->run([&] {
        // Stored state of another publisher's settings must not leak into
        // these, nor that of another user into the session the options name.
        const std::string storedControllerId = deviceStorage_->getControllerId();
        const bool otherUser = !isBlank(controllerId_) && !isBlank(storedControllerId) &&
                               storedControllerId != controllerId_;
        if (api_->getSettingsId() != deviceStorage_->getSettingsId() || otherUser) deviceStorage_->clear();
        language_->resolveLanguage(continueWith(alive_, answer, [this, answer] { afterLanguage(answer); }),
                                   failureOf(alive_, answer));
    });
}

void Vardenix::afterLanguage(const Started& answer)
{
    debug("Language Resolver: " + api_->getJsonFileLanguage());
    debug("ControllerId: " + api_->getControllerId());
    const std::string controllerId = api_->getControllerId();

    if (isBlank(controllerId)) {
        auto afterTCF = [this, answer] {
            const bool shouldShowFirstLayer = settingsService_->shouldShowFirstLayerOnVersionChange();
            initDataExchange();
            getViewToShow(shouldShowFirstLayer, answer);
        };
        auto loaded = [this, answer, afterTCF] {
            if (!settingsService_->isTCFEnabled()) return afterTCF();
            tcf_->initialize(continueWith(alive_, answer, afterTCF), failureOf(alive_, answer));
        };
        settingsService_->initSettings(std::nullopt, continueWith(alive_, answer, loaded), failureOf(alive_, answer));
        return;
    }

    auto restore = [this, answer] {
        dataFacade_->restoreUserSession(continueWith(alive_, answer,
                                                     [this, answer] {
                                                         getViewToShow(
                                                             settingsService_->shouldShowFirstLayerOnVersionChange(),
                                                             answer);
                                                     }),
                                        failureOf(alive_, answer));
    };
    auto loaded = [this, answer, restore] {
        initDataExchange();
        if (!settingsService_->isTCFEnabled()) return restore();
        tcf_->initialize(continueWith(alive_, answer, restore), failureOf(alive_, answer));
    };
    settingsService_->initSettings(controllerId, continueWith(alive_, answer, loaded), failureOf(alive_, answer));
}

void Vardenix::getViewToShow(bool shouldShowFirstLayer, const Started& answer)
{
    const bool isFirstInitialization = !deviceStorage_->settingsExist();
    auto decide = [this, alive = std::weak_ptr<char>(alive_), answer, isFirstInitialization,
                   shouldShowFirstLayer](bool shouldAcceptAll) {
        if (alive.expired()) return;
        answer->run([&] {
            auto finish = [&] {
                finishStart(shouldAcceptAll, isFirstInitialization, shouldShowFirstLayer, answer);
            };
            if (!isFirstInitialization) {
                dataFacade_->mergeSettingsFromStorage(finish);
            } else if (shouldAcceptAll) {
                dataFacade_->execute(
                    SettingsService::updateServicesWithConsent(settingsService_->getServices(), CONSENT_STATUS::TRUE),
                    CONSENT_ACTION::NON_EU_REGION, CONSENT_TYPE::IMPLICIT, finish);
            } else {
                dataFacade_->execute(settingsService_->getServices(), CONSENT_ACTION::INITIAL_PAGE_LOAD,
                                     CONSENT_TYPE::IMPLICIT, finish);
            }
        });
    };
    settingsService_->shouldAcceptAllImplicitlyOnInit(decide, failureOf(alive_, answer));
}

void Vardenix::finishStart(bool shouldAcceptAll, bool isFirstInitialization, bool shouldShowFirstLayer,
                           const Started& answer)
{
    isInitialized_ = true;
    const InitialUIValues values = resolveInitialView(shouldAcceptAll, isFirstInitialization, shouldShowFirstLayer);
    if (values.variant != UI_VARIANT::TCF) return answer->succeed(values);

    auto told = [answer, values] { answer->succeed(values); };
    if (values.initialLayer == INITIAL_VIEW::FIRST_LAYER) {
        tcf_->setUIAsOpen(told, failureOf(alive_, answer));
    } else {
        tcf_->setUIAsClosed(told, failureOf(alive_, answer));
    }
}

InitialUIValues Vardenix::resolveInitialView(bool shouldAcceptAll, bool isFirstInitialization,
                                             bool shouldShowFirstLayer) const
{
    InitialUIValues values;
    values.variant = settingsService_->isTCFEnabled() ? UI_VARIANT::TCF : UI_VARIANT::DEFAULT;
    if (shouldAcceptAll) {
        values.initialLayer = INITIAL_VIEW::NONE;
    } else if (isFirstInitialization || !deviceStorage_->fetchUserActionPerformed()) {
        values.initialLayer = INITIAL_VIEW::FIRST_LAYER;
    } else {
        values.initialLayer = shouldShowFirstLayer ? INITIAL_VIEW::FIRST_LAYER : INITIAL_VIEW::NONE;
    }
    return values;
}

void Vardenix::resetUserSession(OnInitialized callback, OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<const InitialUIValues&>>("resetUserSession", std::move(callback),
                                                                   std::move(onFailure));
    answer->run([&] {
        debug("Calling resetUserSession");
        // The reset user is gone: a later restore or start must not take the
        // new session for another user's and wipe it.
        controllerId_.clear();
        api_->setControllerId("");
        deviceStorage_->clear();
        settingsService_->resetInstance();
        settingsService_->initSettings(std::nullopt, continueWith(alive_, answer,
                                                                  [this, answer] {
                                                                      const bool shouldShowFirstLayer =
                                                                          settingsService_
                                                                              ->shouldShowFirstLayerOnVersionChange();
                                                                      initDataExchange();
                                                                      getViewToShow(shouldShowFirstLayer, answer);
                                                                  }),
                                       failureOf(alive_, answer));
    });
}

void Vardenix::restoreUserSession(const std::string& controllerId, OnInitialized callback, OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<const InitialUIValues&>>("restoreUserSession", std::move(callback),
                                                                   std::move(onFailure));
    answer->run([&] {
        debug("Calling restoreUserSession with " + controllerId);
        // Without settings there is nothing to restore into.
        if (!hasSettings()) {
            Console::line(NOT_INITIALIZED_ERROR);
            return answer->fail(VXError{NOT_INITIALIZED_ERROR});
        }
        // The device's consent state belongs to the id in effect until now;
        // merged into another user's session it would hand that user's
        // choices to this one.
        const std::string inEffect = controllerIdInEffect();
        const bool belongsToAnother = (!isBlank(controllerId_) && controllerId_ != controllerId) ||
                                      (!isBlank(inEffect) && inEffect != controllerId);

        controllerId_ = controllerId;
        api_->setControllerId(controllerId);
        settingsService_->setControllerId(controllerId);
        if (belongsToAnother) {
            deviceStorage_->clear();
            settingsService_->resetInstance();
        }
        auto loaded = [this, answer] {
            const bool shouldShowFirstLayer = settingsService_->shouldShowFirstLayerOnVersionChange();
            initDataExchange();
            dataFacade_->restoreUserSession(
                continueWith(alive_, answer,
                             [this, answer, shouldShowFirstLayer] { getViewToShow(shouldShowFirstLayer, answer); }),
                failureOf(alive_, answer));
        };
        settingsService_->initSettings(controllerId, continueWith(alive_, answer, loaded), failureOf(alive_, answer));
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

void Vardenix::record(const std::vector<Service>& services, CONSENT_ACTION action, CONSENT_TYPE type,
                      const Done& answer)
{
    dataFacade_->execute(services, action, type, [&] {
        deviceStorage_->setUserActionPerformed(true);
        answer->succeed();
    });
}

void Vardenix::acceptAllServices(CONSENT_TYPE consentType, Callback callback, OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("acceptAllServices", std::move(callback), std::move(onFailure));
    if (!isReady()) return answer->fail(VXError{NOT_INITIALIZED_ERROR});
    answer->run([&] {
        record(SettingsService::updateServicesWithConsent(settingsService_->getServices(), CONSENT_STATUS::TRUE),
               CONSENT_ACTION::ACCEPT_ALL_SERVICES, consentType, answer);
    });
}

void Vardenix::denyAllServices(CONSENT_TYPE consentType, Callback callback, OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("denyAllServices", std::move(callback), std::move(onFailure));
    if (!isReady()) return answer->fail(VXError{NOT_INITIALIZED_ERROR});
    answer->run([&] {
        record(SettingsService::updateServicesWithConsent(settingsService_->getServices(), CONSENT_STATUS::FALSE),
               CONSENT_ACTION::DENY_ALL_SERVICES, consentType, answer);
    });
}

void Vardenix::updateServices(const std::vector<UserDecision>& decisions, CONSENT_TYPE consentType,
                              Callback callback, OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("updateServices", std::move(callback), std::move(onFailure));
    if (!isReady()) return answer->fail(VXError{NOT_INITIALIZED_ERROR});
    answer->run([&] {
        std::vector<std::string> ids;
        ids.reserve(decisions.size());
        for (const auto& decision : decisions) ids.push_back(decision.serviceId);
        const std::vector<Service> services =
            SettingsService::updateServicesWithConsents(settingsService_->getServicesByIds(ids), decisions);
        if (services.empty()) return answer->succeed();
        record(services, CONSENT_ACTION::UPDATE_SERVICES, consentType, answer);
    });
}

// ---- TCF ----

void Vardenix::acceptAllForTCF(services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess,
                               OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("acceptAllForTCF", std::move(onSuccess), std::move(onFailure));
    answer->run([&] { tcf_->acceptAllDisclosed(fromLayer, [answer] { answer->succeed(); }, failureOf(alive_, answer)); });
}

void Vardenix::denyAllForTCF(services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess,
                             OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("denyAllForTCF", std::move(onSuccess), std::move(onFailure));
    answer->run([&] { tcf_->denyAllDisclosed(fromLayer, [answer] { answer->succeed(); }, failureOf(alive_, answer)); });
}

void Vardenix::updateChoicesForTCF(const services::tcf::interfaces::TCFUserDecisions& decisions,
                                   services::tcf::TCF_DECISION_UI_LAYER fromLayer, Callback onSuccess,
                                   OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("updateChoicesForTCF", std::move(onSuccess), std::move(onFailure));
    answer->run([&] {
        tcf_->updateChoices(decisions, fromLayer, [answer] { answer->succeed(); }, failureOf(alive_, answer));
    });
}

void Vardenix::setTCFUIAsOpen(Callback onSuccess, OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("setTCFUIAsOpen", std::move(onSuccess), std::move(onFailure));
    answer->run([&] { tcf_->setUIAsOpen([answer] { answer->succeed(); }, failureOf(alive_, answer)); });
}

void Vardenix::setTCFUIAsClosed(Callback onSuccess, OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("setTCFUIAsClosed", std::move(onSuccess), std::move(onFailure));
    answer->run([&] { tcf_->setUIAsClosed([answer] { answer->succeed(); }, failureOf(alive_, answer)); });
}

// ---- Language, consent screen, events ----

void Vardenix::changeLanguage(const std::string& language, Callback callback, OnFailure onFailure)
{
    auto answer = std::make_shared<Answer<>>("changeLanguage", std::move(callback), std::move(onFailure));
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
        std::weak_ptr<char> alive = alive_;
        // Until the reloaded settings are in place the session stays in the
        // previous language, so that a retry loads again.
        auto restorePrevious = [this, alive, previous] {
            if (!alive.expired()) api_->setJsonFileLanguage(previous);
        };
        // A reload that cannot be merged leaves the session as it was, in
        // the previous language and with its consent state.
        auto reloaded = [this, alive, answer, language, restorePrevious, before = settingsService_->settings()] {
            if (alive.expired()) return;
            try {
                const auto merged = dataFacade_->getMergedServicesAndSettingsFromStorage();
                ExtendedSettings next = merged.mergedSettings;
                next.categories = settingsService_->mergeServicesIntoExistingCategories(merged.mergedServices);
                const auto stored = DeviceStorage::mapStorageSettings(next, merged.mergedServices);
                settingsService_->setSettings(std::move(next));
                deviceStorage_->saveSettings(stored);
            } catch (...) {
                restorePrevious();
                settingsService_->setSettings(before);
                return answer->fail(VXError{reasonOf(std::current_exception())});
            }
            answer->run([&] {
                if (!settingsService_->isTCFEnabled()) return answer->succeed();
                tcf_->changeLanguage(language, [answer] { answer->succeed(); }, failureOf(alive_, answer));
            });
        };
        // The reload keeps the session's controller id, also when nothing is
        // stored yet to merge it from.
        const std::string inEffect = controllerIdInEffect();
        std::optional<std::string> keepId;
        if (!isBlank(inEffect)) keepId = inEffect;
        settingsService_->initSettings(keepId, reloaded, [answer, restorePrevious](const VXError& error) {
            restorePrevious();
            answer->fail(error);
        });
    });
}

std::shared_ptr<platform::ui::ViewController> Vardenix::getPredefinedUI(const std::optional<CustomAssets>& customAssets,
                                                                        VardenixView::DismissView dismissView)
{
    if (!isReady()) return nullptr;
    if (!predefinedUI_ || !vardenixViewInstance_) {
        Console::line(NOT_PREDEFINED_UI_ERROR);
        return nullptr;
    }
    const auto view = answerOf("getPredefinedUI", [&] {
        vardenixViewInstance_->initialize(*this);
        std::optional<VardenixView::Fonts> fonts;
        if (customAssets && customAssets->customFontRegular && customAssets->customFontBold) {
            fonts = VardenixView::Fonts{{"Regular", *customAssets->customFontRegular},
                                        {"Bold", *customAssets->customFontBold}};
        }
        return vardenixViewInstance_->getView(context_, fonts, std::move(dismissView));
    });
    return view ? *view : nullptr;
}

void Vardenix::subscribeEvent(const std::string& eventName, EventAction action)
{
    try {
        eventManager_.registerEvent(eventName, std::move(action));
    } catch (...) {
        Console::line("Vardenix: subscribeEvent failed: " + reasonOf(std::current_exception()));
    }
}

// ---- Consent buffer ----
//
// A chain re-reads the stored buffer before every send and after every
// answer, so records buffered while it runs are sent too and records wiped
// meanwhile are not brought back. A record whose send fails stays buffered
// for the next tick and the chain goes on with the next one; the chain ends
// when every stored record has been sent once. Only a chain that empties the
// buffer stops the retry timer.

void Vardenix::updateConsentBuffer()
{
    try {
        SendChain& chain = *sendChain_;
        if (chain.running) {
            // Every save ends within the backend client's time limit, far
            // below the retry interval. A send still unanswered at a second
            // tick was lost, and must not hold back the buffer for good.
            if (chain.seenByTick != chain.step) {
                chain.seenByTick = chain.step;
                return;
            }
            chain.running = false;
        }
        if (deviceStorage_->getConsentBuffer().empty()) return;
        chain.running = true;
        chain.sent.clear();
        sendNextBufferedConsent();
    } catch (...) {
        endSendChain(reasonOf(std::current_exception()).c_str());
    }
}

void Vardenix::sendNextBufferedConsent()
{
    SendChain& chain = *sendChain_;
    const ConsentBuffer buffer = services::deviceStorage::readConsentBuffer(deviceStorage_->getConsentBuffer());
    const auto next = std::find_if(buffer.begin(), buffer.end(), [&](const auto& entry) {
        return std::find(chain.sent.begin(), chain.sent.end(), entry.first) == chain.sent.end();
    });
    if (next == buffer.end()) {
        const bool sentAny = !chain.sent.empty();
        chain.running = false;
        chain.sent.clear();
        if (sentAny && buffer.empty()) retryTimer_->stop();
        return;
    }

    const double key = next->first;
    const BufferedConsent entry = next->second;
    chain.sent.push_back(key);
    chain.step = ++chain.lastStep;
    std::weak_ptr<char> alive = alive_;
    const std::uint64_t step = chain.step;
    auto sent = [this, alive, key, entry, step] {
        if (alive.expired()) return;
        try {
            removeSentConsent(*deviceStorage_, key, entry);
            onBufferedConsentSent(step);
        } catch (...) {
            endSendChain(reasonOf(std::current_exception()).c_str());
        }
    };
    // The backend client has put a refused record back into the buffer: the
    // chain goes on with the next one, the refused one waits for a tick.
    auto refused = [this, alive, step] {
        if (alive.expired()) return;
        try {
            onBufferedConsentSent(step);
        } catch (...) {
            endSendChain(reasonOf(std::current_exception()).c_str());
        }
    };
    api_->saveConsents(entry.record, entry.consentString, std::move(sent), std::move(refused));
}

void Vardenix::onBufferedConsentSent(std::uint64_t step)
{
    if (sendChain_->running && sendChain_->step == step) sendNextBufferedConsent();
}

void Vardenix::endSendChain(const char* reason)
{
    sendChain_->running = false;
    sendChain_->sent.clear();
    Console::line(std::string("Vardenix: sending the buffered consents stopped: ") + reason);
}

}  // namespace vardenix::sdk
