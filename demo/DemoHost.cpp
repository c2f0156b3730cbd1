/*
 * Drives one consent session from start to end against the SDK and prints what each stage changed.
 * Start-up chooses a store folder and a backend, puts both into one shared context and builds the
 * SDK object on it; the run then initializes, plays the taps on the consent screen, applies the
 * steps and dumps the store. Calls that answer through callbacks are turned into straight code: a
 * callback fills a local, and the main queue is run until that local is set or time is up. The
 * wrapped transport is shared with the SDK so that pending requests can be waited for before
 * results are printed. Most failures leave as exceptions, while a failed session change is kept
 * and thrown at the end.
 */
#include "demo/DemoHost.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "controllers/MainViewController.h"
#include "demo/DemoScreen.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/net/CurlTransport.h"
#include "sdk/Storage.h"
#include "sdk/Vardenix.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/deviceStorage/StorageKeys.h"
#include "services/eventDispatcher/Constants.h"
#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/settings/Language.h"

namespace vardenix::demo {

namespace {

using services::dataFacade::CONSENT_TYPE;

// Start-up and session changes wait for several backend answers in a row,
// each bounded by the transport's limits; this only keeps a stuck backend
// from stalling the demo.
constexpr int64_t ANSWER_TIMEOUT_MS = 60000;
// Bounds one whole wait for pending requests, however many there are. Running out of it prints a
// line and the demo goes on, whereas running out of ANSWER_TIMEOUT_MS throws.
constexpr int64_t REQUESTS_TIMEOUT_MS = 20000;
constexpr int64_t IDLE_LIMIT_MS = 10000;
constexpr const char* BUNDLE_ID = "com.example.vardenix-demo";
// A late answer comes after the SDK's limit for a whole request (15 s).
constexpr int64_t UNCONFIRMED_LATE_MS = 16000;

platform::MainQueue& mainQueue()
{
    return platform::MainQueue::main();
}

// The lookup is exact, so a code outside the table, or one in lower case, comes back as its own
// name: "DE" gives "Germany", "BR" gives "BR" and "de" gives "de".
std::string countryNameOf(const std::string& code)
{
    static const std::map<std::string, std::string, std::less<>> names{
        {"AT", "Austria"},        {"BE", "Belgium"}, {"CA", "Canada"}, {"CH", "Switzerland"},
        {"DE", "Germany"},        {"DK", "Denmark"}, {"ES", "Spain"},  {"FR", "France"},
        {"GB", "United Kingdom"}, {"IT", "Italy"},   {"JP", "Japan"},  {"NL", "Netherlands"},
        {"NO", "Norway"},         {"PL", "Poland"},  {"SE", "Sweden"}, {"US", "United States"},
    };
    const auto found = names.find(code);
    return found == names.end() ? code : found->second;
}

// The sample backend on the sample data, placing the user in `country`, and
// keeping the consents saved to it as a real backend does.
std::unique_ptr<testing::SampleBackend> startSampleBackend(const std::string& country)
{
    const std::filesystem::path data = testing::SampleBackend::defaultFixtureRoot();
    // Checked before the backend is made, so that absent sample data ends the start with the
    // folder's name in the message.
    if (!std::filesystem::is_directory(data / "settings")) {
        throw std::runtime_error("no sample backend data in " + data.string());
    }
    auto backend = std::make_unique<testing::SampleBackend>(data);
    backend->setCountry(country, countryNameOf(country));
    backend->rememberSaves();
    return backend;
}

// A fresh folder of its own under the system's temporary folder.
std::filesystem::path makeTemporaryFolder()
{
    // mkdtemp writes the chosen name over the six X characters in place, so this must be a
    // writable string, and after the call it holds the real folder path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vardenix-demo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder for the key-value store");
    }
    return pattern;
}

// Uses the steady clock, so a change of the system time during a wait cannot distort the result.
// The cast drops fractions: 1.9 ms is printed as "1 ms".
std::string elapsedSince(std::chrono::steady_clock::time_point start)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return std::to_string(ms) + " ms";
}

// Builds the heading of a step. An update that turns service a on and service b off reads
// "Decision: update services (EXPLICIT): a=on b=off".
std::string stepTitle(const DemoStep& step)
{
    switch (step.kind) {
    case DemoStep::Kind::AcceptAll: return "Decision: accept all services (EXPLICIT)";
    case DemoStep::Kind::DenyAll: return "Decision: deny all services (EXPLICIT)";
    case DemoStep::Kind::UpdateServices: {
        std::string title = "Decision: update services (EXPLICIT):";
        for (const auto& decision : step.decisions) {
            title += " " + decision.serviceId + (decision.status ? "=on" : "=off");
        }
        return title;
    }
    case DemoStep::Kind::Reset: return "Reset the user session";
    case DemoStep::Kind::Restore:
        // PREVIOUS_CONTROLLER_ID is a marker and not an id to print; changeSession puts the real
        // id in its place when the step runs.
        if (step.controllerId == PREVIOUS_CONTROLLER_ID)
            return "Restore the user session of the previous controller id";
        return "Restore the user session of controller id " + step.controllerId;
    }
    // Reached only by a kind that none of the cases handles. The switch has no default, so a
    // compiler can warn when a new kind is added without a title.
    return "";
}

}  // namespace

// The stream must outlive the host, because the console sink set in start keeps its address until
// the destructor removes that sink.
DemoHost::DemoHost(DemoOptions options, std::ostream& out) : options_(std::move(options)), out_(out), report_(out) {}

// Lets go in the reverse order of use: the SDK object first, then the context it was given, the
// transport that context points to, and last the backend that answers the requests. The console
// sink stays until these are gone, so lines written during the teardown still appear. The folder
// is removed through the error_code overload because an exception must not leave a destructor.
DemoHost::~DemoHost()
{
    vardenix_.reset();
    context_.reset();
    transport_.reset();
    backend_.reset();
    platform::Console::setSink({});
    if (temporaryStore_) {
        std::error_code ignored;
        std::filesystem::remove_all(storeDirectory_, ignored);
    }
}

// The order matters: start creates what the other stages use, and checkServiceIds needs the
// services that initialize loads, yet must come before the first tap or decision. An exception
// from an early stage skips the printout of the stored state.
void DemoHost::run()
{
    start();
    initialize();
    checkServiceIds();
    if (options_.showsScreen()) showScreen();
    for (const auto& step : options_.steps) apply(step);
    // Decisions taken while the consent window was open have had no wait of their own, so without
    // this their saves could still be running when the store is read.
    waitForRequests();
    showStoredState();
    // Thrown after the stored state has been printed, so that a failed session change still shows
    // what it left on the device.
    if (sessionFailure_) throw DemoFailure(*sessionFailure_);
}

// Creates the parts in the order they depend on each other, ending with the SDK object. What the
// store held before has to be read ahead of that last step, or a first run could no longer be told
// from a later one.
void DemoHost::start()
{
    // The SDK's own lines, set apart from what the host prints.
    platform::Console::setSink([out = &out_](std::string_view line) { *out << "  sdk> " << line << std::endl; });

    if (options_.store) {
        storeDirectory_ = *options_.store;
    } else {
        storeDirectory_ = makeTemporaryFolder();
        // Set once the folder has been made, and only on this branch, so the destructor removes a
        // folder the host created itself and leaves one given with --store alone.
        temporaryStore_ = true;
    }

    if (!options_.backend) {
        backend_ = startSampleBackend(options_.country);
        if (options_.backendHistory) backend_->keepHistoryIn(*options_.backendHistory);
        if (options_.unconfirmedSaves) {
            using Unconfirmed = testing::SampleBackend::Unconfirmed;
            // "drop" selects Dropped, "late" selects Late and any other text selects Status500.
            // The delay is passed in all three cases.
            const std::string& how = *options_.unconfirmedSaves;
            backend_->storeWithoutConfirming(how == "drop"   ? Unconfirmed::Dropped
                                             : how == "late" ? Unconfirmed::Late
                                                             : Unconfirmed::Status500,
                                             UNCONFIRMED_LATE_MS);
        }
        if (options_.failingSaves) {
            const std::string status = std::to_string(*options_.failingSaves);
            backend_->failAllSaves(testing::ScriptedAnswer{.status = *options_.failingSaves,
                                                           .body = R"({"errors":[{"message":"the save failed"}]})",
                                                           .note = "saveConsents: not stored, answered " + status});
        }
        // The scripted answer has status 200 with a body that is no history, so the request itself
        // succeeds and it is the reading of the answer that is put to the test.
        for (const std::string& controllerId : options_.unreadableHistories) {
            backend_->answerHistoryOnce(controllerId, testing::ScriptedAnswer{.status = 200,
                                                                              .body = "not a consents history",
                                                                              .note = "unreadable (once, as asked)"});
        }
    }

    context_ = std::make_shared<platform::Context>();
    context_->storeDirectory = storeDirectory_;
    context_->bundleId = BUNDLE_ID;
    context_->mainQueue = &mainQueue();
    if (backend_) {
        context_->backend = backend_->addresses();
    } else {
        // The option holds a value here, since start makes the sample backend exactly when it does
        // not. One base B serves all four addresses: B, B/aggregator, B/graphql and B again.
        const std::string& base = *options_.backend;
        context_->backend = platform::BackendAddresses{base, base + "/aggregator", base + "/graphql", base};
    }
    // Every request goes to the real transport; counting them lets the host
    // wait for the saves, which report to nobody.
    transport_ = std::make_shared<testing::ScriptedTransport>(
        mainQueue(), std::make_shared<platform::net::CurlTransport>(
                         mainQueue(), platform::net::CurlTransportOptions{.idleTimeoutMs = IDLE_LIMIT_MS}));
    // The context and the host hold the same transport object; with a separate one for the SDK,
    // inFlight would stay at zero and waitForRequests would return too early.
    context_->transport = transport_;

    // The SDK wipes the stored state of another settings id at start-up, so
    // only a complete record of this settings id makes a later run.
    const services::deviceStorage::DeviceStorage deviceStorage(std::make_shared<sdk::Storage>(std::nullopt, *context_));
    // Both values are copied now, before the SDK object exists, because the report further down
    // still needs the old settings id after the check.
    const bool storedSettings = deviceStorage.settingsExist();
    const std::string storedSettingsId = deviceStorage.getSettingsId();
    // With settings id A asked for, a stored record of A makes a later run, a stored record of B
    // makes a first run whose report names B as wiped, and an empty store makes a plain first run.
    laterRun_ = storedSettings && storedSettingsId == options_.settingsId;

    report_.heading("Vardenix demo host");
    report_.fact("settings id", options_.settingsId);
    if (backend_) {
        report_.fact("backend", "sample backend at " + backend_->baseUrl() + ", user located in " + options_.country);
    } else {
        report_.fact("backend", *options_.backend);
    }
    report_.fact("key-value store",
                 storeDirectory_.string() + (temporaryStore_ ? " (temporary, removed at exit)" : ""));
    if (laterRun_) {
        report_.fact("run", "later run: this device holds consent state for " + options_.settingsId);
    } else if (storedSettings) {
        report_.fact("run", "first run for " + options_.settingsId + " (the stored state of settings id " +
                                storedSettingsId + " is wiped at start-up)");
    } else {
        report_.fact("run", "first run: no consent state stored on this device");
    }
    if (options_.language) report_.fact("default language", *options_.language);
    if (options_.debug) report_.fact("debug mode", "on");
    // The default country cannot be told from an option that was not given, so naming it
    // explicitly beside a real backend prints no note.
    if (!backend_ && options_.country != DEFAULT_COUNTRY) {
        report_.line("note: --country only applies to the sample backend");
    }
    if (backend_ && options_.backendHistory) report_.fact("backend history", options_.backendHistory->string());
    if (backend_ && options_.unconfirmedSaves) {
        report_.fact("backend saves",
                     "stored, then not confirmed: " + (*options_.unconfirmedSaves == "500" ? std::string("answered 500")
                                                       : *options_.unconfirmedSaves == "drop"
                                                           ? std::string("connection dropped")
                                                           : std::string("answered after 16 s")));
    }
    if (backend_ && options_.failingSaves) {
        report_.fact("backend saves", "not stored, answered " + std::to_string(*options_.failingSaves));
    }
    for (const std::string& controllerId : options_.unreadableHistories) {
        if (backend_) report_.fact("unreadable history", "once, for controller id " + controllerId);
    }
    if (!backend_ && (options_.backendHistory || options_.unconfirmedSaves || options_.failingSaves ||
                      !options_.unreadableHistories.empty())) {
        report_.line(
            "note: --backend-history, --unconfirmed-saves, --failing-saves and --unreadable-history only "
            "apply to the sample backend");
    }

    sdk::UserOptions userOptions;
    userOptions.defaultLanguage = options_.language;
    userOptions.debugMode = options_.debug;
    // Set only when a screen will be shown; otherwise the field keeps the default of UserOptions.
    if (options_.showsScreen()) userOptions.predefinedUI = true;
    // The event handler subscribed next captures this and appends to events_, so the host must
    // stay at its address and the SDK object must go before events_ does. The destructor resets it
    // first for that reason too.
    vardenix_ = std::make_unique<sdk::Vardenix>(options_.settingsId, userOptions, context_);
    // Subscribed before initialize, so the start-up's own event arrives too.
    vardenix_->subscribeEvent(services::eventDispatcher::CONSENT_STATUS_EVENT,
                              [this](const modules::events::Event& event) { events_.push_back(event); });
}

void DemoHost::initialize()
{
    report_.heading("initialize");
    std::optional<sdk::InitialUIValues> answer;
    std::optional<sdk::VXError> failure;
    const auto started = std::chrono::steady_clock::now();
    vardenix_->initialize([&](const sdk::InitialUIValues& values) { answer = values; },
                          [&](const sdk::VXError& error) { failure = error; });
    // The callbacks run from tasks on this queue, so the thread has to keep running the queue
    // while it waits; a plain blocking wait would keep the answer from arriving.
    const bool answered = mainQueue().runUntil([&] { return answer || failure; }, ANSWER_TIMEOUT_MS);
    if (!answered) {
        throw DemoFailure("initialize did not answer within " + std::to_string(ANSWER_TIMEOUT_MS / 1000) + " s");
    }
    // The exception ends the run, so the traffic that led to the failure is printed before it is
    // thrown.
    if (failure) {
        report_.fact("answer", "failure after " + elapsedSince(started) + ": " + failure->message);
        showTraffic();
        throw DemoFailure("initialize failed: " + failure->message);
    }
    report_.fact("answer", "success after " + elapsedSince(started));
    report_.initialView(*answer);
    // Decides for the rest of the run whether showTCF and decideTCF do anything; later session
    // changes leave it as it is. It must be set before the showTCF call below.
    tcfVariant_ = answer->variant == sdk::UI_VARIANT::TCF;
    if (const auto settings = vardenix_->getExtendedSettings()) {
        // Both conditions count: a settings record that allows implicit acceptance but has TCF
        // enabled is reported as having none.
        const bool implicitOutsideEU = settings->acceptAllImplicitlyOutsideEU && !settings->isTcfEnabled;
        report_.fact("outside the EU", implicitOutsideEU ? "accepted implicitly (the settings allow it)"
                                                         : "no implicit acceptance (the settings do not ask for it)");
    }
    showState();
    showTCF();
    showNewEvents();
    // Waits before the traffic is printed, so that the requests set off by the start-up are listed
    // under this heading and not under that of a later step.
    waitForRequests();
    showTraffic();
}

// Every --service id must be one of the publisher's services before any
// step runs: the facade takes a decision on an id it does not know as done,
// with nothing changed, so a mistyped id would pass for a decision.
void DemoHost::checkServiceIds() const
{
    // Stays empty when the SDK gives no services, and then any decision is refused with "its
    // services are none". With services a and b, a decision on c throws a UsageError that ends in
    // "a, b". Ids are compared exactly, and steps without decisions pass.
    std::vector<std::string> known;
    if (const auto services = vardenix_->getServices()) {
        for (const auto& service : *services) known.push_back(service.id);
    }
    for (const auto& step : options_.steps) {
        for (const auto& decision : step.decisions) {
            if (std::find(known.begin(), known.end(), decision.serviceId) != known.end()) continue;
            std::string there;
            for (const auto& id : known) there += (there.empty() ? "" : ", ") + id;
            throw UsageError("--service " + decision.serviceId + ": settings id " + options_.settingsId +
                             " has no such service; its services are " + (there.empty() ? "none" : there));
        }
    }
}

// The predefined consent screen, as the host would present it; the taps act
// on it as the user would, and each is followed by what the SDK recorded.
void DemoHost::showScreen()
{
    report_.heading("Consent screen (getPredefinedUI)");
    try {
        DemoScreen screen(*vardenix_, mainQueue());
        // The handler refers to the screen that owns it, which is sound as long as it is not
        // copied to something that outlives this block.
        screen.onDismiss = [this, &screen] {
            report_.fact("dismiss", "the screen asked the host to dismiss it");
            // Closing the last visible window ends QApplication::exec by Qt's default, and that is
            // how a decision in the open window lets the run go on.
            if (options_.window) screen.view().close();
        };
        report_.fact("variant",
                     screen.controller().data().uiVariant == sdk::UI_VARIANT::TCF ? "TCF" : "DEFAULT (GDPR)");
        // showSecondLayer switches the layer while this argument is being evaluated and returns
        // the text to print. Any layer value other than 2 leaves the screen as it was built.
        report_.fact("shown", options_.screenLayer == 2 ? screen.showSecondLayer() : "the first layer");
        for (const std::string& name : options_.taps) {
            report_.heading("Tap: " + name);
            report_.fact("screen", screen.tap(name));
            showState();
            showTCF();
            showNewEvents();
            waitForRequests();
            showTraffic();
        }
        // Taken after the taps, so the picture shows the screen as they left it, and before the
        // window is handed to the user.
        if (options_.screen) {
            screen.saveScreenshot(*options_.screen);
            report_.blank();
            report_.fact("screenshot", options_.screen->string() + " (375 x 812)");
            report_.line(screen.layoutLine());
        }
        if (options_.window) {
            // A tap may already have dismissed the screen and closed its view. Entering the event
            // loop then would leave no window whose closing could end it, and the demo would hang.
            if (screen.dismissCount() > 0) {
                report_.line("The screen was dismissed; no window is left open.");
            } else {
                report_.line("The consent screen is open in a window; close it, or decide, to go on.");
                QApplication::exec();
            }
        }
    } catch (const ScreenError& e) {
        // Turns a screen error into the failure type the other stages throw; exceptions of other
        // types pass through unchanged.
        throw DemoFailure(e.what());
    }
}

// Plays one step completely, its requests included, before the next one starts. A failed decision
// throws and skips the printouts below, while a failed session change returns normally, so the
// state it left is still shown.
void DemoHost::apply(const DemoStep& step)
{
    report_.heading(stepTitle(step));
    if (step.kind == DemoStep::Kind::Reset || step.kind == DemoStep::Kind::Restore) {
        changeSession(step);
    } else {
        decide(step);
        decideTCF(step);
    }
    showState();
    showTCF();
    showNewEvents();
    waitForRequests();
    showTraffic();
}

// Expects a decision step; apply sends resets and restores elsewhere, which leaves the default
// case to service updates. The callbacks must have run by the time the SDK call returns, since the
// queue is not run here as it is in decideTCF.
void DemoHost::decide(const DemoStep& step)
{
    bool done = false;
    std::optional<sdk::VXError> failure;
    auto callback = [&] { done = true; };
    auto onFailure = [&](const sdk::VXError& error) { failure = error; };
    switch (step.kind) {
    case DemoStep::Kind::AcceptAll: vardenix_->acceptAllServices(CONSENT_TYPE::EXPLICIT, callback, onFailure); break;
    case DemoStep::Kind::DenyAll: vardenix_->denyAllServices(CONSENT_TYPE::EXPLICIT, callback, onFailure); break;
    default: vardenix_->updateServices(step.decisions, CONSENT_TYPE::EXPLICIT, callback, onFailure); break;
    }
    // Decisions are recorded before the call returns; the backend save runs on.
    if (failure) throw DemoFailure("the decision failed: " + failure->message);
    // Tested after the failure, so that an error the SDK did report is not hidden behind the
    // vaguer message.
    if (!done) throw DemoFailure("the decision did not answer");
    report_.fact("answer", "success (recorded before the call returned; the backend save runs on)");
}

// The TCF consent screen's accept-all and deny-all buttons take the TCF
// decision of their layer after the services' one; the demo does the same
// as from the first layer.
void DemoHost::decideTCF(const DemoStep& step)
{
    if (!tcfVariant_) return;
    // An update of single services has no TCF counterpart here, so it ends with the services'
    // decision.
    if (step.kind != DemoStep::Kind::AcceptAll && step.kind != DemoStep::Kind::DenyAll) return;
    const bool accept = step.kind == DemoStep::Kind::AcceptAll;
    bool done = false;
    std::optional<sdk::VXError> failure;
    auto onSuccess = [&] { done = true; };
    auto onFailure = [&](const sdk::VXError& error) { failure = error; };
    const auto layer = services::tcf::TCF_DECISION_UI_LAYER::FIRST_LAYER;
    if (accept) {
        vardenix_->acceptAllForTCF(layer, onSuccess, onFailure);
    } else {
        vardenix_->denyAllForTCF(layer, onSuccess, onFailure);
    }
    const char* operation = accept ? "acceptAllForTCF" : "denyAllForTCF";
    // This answer may come after the call has returned, so the queue is run until one of the two
    // callbacks has fired.
    if (!mainQueue().runUntil([&] { return done || failure.has_value(); }, ANSWER_TIMEOUT_MS)) {
        throw DemoFailure(std::string(operation) + " did not answer");
    }
    if (failure) throw DemoFailure(std::string(operation) + " failed: " + failure->message);
    report_.fact(operation, "success (FIRST_LAYER): the new TC string is stored and the backend post runs on");
}

void DemoHost::changeSession(const DemoStep& step)
{
    // Read before the call because a successful change replaces the id, and the old one is needed
    // both for the report and for a later restore.
    const std::string before = currentControllerId();
    std::string controllerId = step.controllerId;
    if (step.kind == DemoStep::Kind::Restore && controllerId == PREVIOUS_CONTROLLER_ID) {
        // When no session change has succeeded yet there is no previous id, and the current one is
        // restored instead.
        controllerId = previousControllerId_.value_or(before);
        report_.fact("controller id", controllerId + " (the previous one)");
    }

    std::optional<sdk::InitialUIValues> answer;
    std::optional<sdk::VXError> failure;
    auto callback = [&](const sdk::InitialUIValues& values) { answer = values; };
    auto onFailure = [&](const sdk::VXError& error) { failure = error; };
    const auto started = std::chrono::steady_clock::now();
    if (step.kind == DemoStep::Kind::Reset) {
        vardenix_->resetUserSession(callback, onFailure);
    } else {
        vardenix_->restoreUserSession(controllerId, callback, onFailure);
    }
    const char* operation = step.kind == DemoStep::Kind::Reset ? "resetUserSession" : "restoreUserSession";
    if (!mainQueue().runUntil([&] { return answer || failure; }, ANSWER_TIMEOUT_MS)) {
        throw DemoFailure(std::string(operation) + " did not answer within " +
                          std::to_string(ANSWER_TIMEOUT_MS / 1000) + " s");
    }
    if (failure) {
        // What a failed session change leaves is worth seeing: the run goes
        // on, and ends with the failure.
        report_.fact("answer", "failure after " + elapsedSince(started) + ": " + failure->message);
        // Keeps the first failure; later ones are printed but do not replace it. Returning here
        // also leaves previousControllerId_ untouched, so it still names the id before the last
        // successful change.
        if (!sessionFailure_) sessionFailure_ = std::string(operation) + " failed: " + failure->message;
        return;
    }
    // Two restores of the previous id swap back and forth. If the id is A and a reset brings B,
    // the previous id is A; restoring it makes A current and B previous, and the next restore
    // returns to B.
    previousControllerId_ = before;
    report_.fact("answer", "success after " + elapsedSince(started));
    report_.fact("controller id before", before.empty() ? "(none)" : before);
    report_.initialView(*answer);
}

void DemoHost::showState()
{
    const auto settings = vardenix_->getExtendedSettings();
    const auto categories = vardenix_->getCategories();
    const auto services = vardenix_->getServices();
    // Prints a line instead of throwing, because this also runs after a failed session change,
    // when the run is meant to go on.
    if (!settings || !categories || !services) {
        report_.line("the SDK holds no settings");
        return;
    }
    report_.fact("controller id", currentControllerId());
    // Takes the language from the ui settings first, then from the TCF ones; with neither, the
    // line is left out. The pointer reaches into settings, which lives until the end of this
    // method.
    const services::settings::Language* language = settings->ui      ? &settings->ui->language
                                                   : settings->tcfui ? &settings->tcfui->language
                                                                     : nullptr;
    if (language) {
        std::string available;
        for (const auto& code : language->available) available += (available.empty() ? "" : ", ") + code;
        report_.fact("language", language->selected + " (available: " + available + ")");
    }
    report_.fact("settings version", settings->version);
    report_.blank();
    report_.consentState(*categories, *services);
}

// What other libraries of the host read: the TC string under its IABTCF_
// key, and the CMP API's answers, asked through a responder of the host's
// own on the SDK's context.
void DemoHost::showTCF()
{
    if (!tcfVariant_) return;
    namespace cmpApi = services::iabtcf::cmpApi;
    report_.blank();
    report_.line("TCF, as other libraries of the host see it:");
    const auto store = platform::KeyValueStore::open(storeDirectory_);
    // One snapshot serves both the lookup and the count, so the two lines describe the same moment
    // even if the store is written to later.
    const auto values = store->snapshot();
    const auto tcString = values.find("IABTCF_TCString");
    report_.fact("IABTCF_TCString", tcString == values.end() ? "absent" : tcString->second);
    std::size_t keys = 0;
    // Counts by prefix, so a store holding IABTCF_TCString, one other IABTCF_ key and one
    // unrelated key gives 2.
    for (const auto& entry : values) keys += entry.first.starts_with("IABTCF_") ? 1 : 0;
    report_.fact("IABTCF_ keys", std::to_string(keys) + " stored (listed at the end)");

    std::vector<std::int32_t> vendorIds;
    if (const auto settings = vardenix_->getExtendedSettings(); settings && settings->tcf) {
        vendorIds = settings->tcf->vendorIds;
    }
    cmpApi::CallResponder responder(context_);
    std::optional<cmpApi::Values> ping;
    std::optional<cmpApi::Values> tcData;
    // If ping throws, getTCData is not asked at all; if getTCData throws, the ping answer is kept.
    // Both are reported below in either case, as an unset optional when there was no answer.
    try {
        responder.apiCall("ping", 2, [&](const cmpApi::Values& answer) { ping = answer; });
        cmpApi::Values params;
        // Without vendor ids the parameter is left out altogether, which is not the same request
        // as one with an empty list.
        if (!vendorIds.empty()) params.push_back(cmpApi::Value::ids(vendorIds));
        responder.apiCall(
            "getTCData", 2, [&](const cmpApi::Values& answer) { tcData = answer; }, params);
    } catch (const std::exception& e) {
        report_.line(std::string("the CMP API raised: ") + e.what());
    }
    report_.cmpAnswer("ping", ping);
    report_.cmpAnswer("getTCData", tcData);
}

void DemoHost::showNewEvents()
{
    report_.blank();
    report_.line("Consent events received (\"" + std::string(services::eventDispatcher::CONSENT_STATUS_EVENT) + "\"):");
    // eventsShown_ is the number of events already printed and so the index of the first new one.
    // With 3 printed and 5 received, this copies the fourth and fifth, numbers them from 4 and
    // moves the mark to 5. It stays within range because events are only appended.
    const std::vector<modules::events::Event> fresh(events_.begin() + static_cast<std::ptrdiff_t>(eventsShown_),
                                                    events_.end());
    report_.events(fresh, eventsShown_ + 1);
    eventsShown_ = events_.size();
}

void DemoHost::showTraffic()
{
    // Only the sample backend can be asked for its exchanges, so nothing is printed for a real
    // one.
    if (!backend_) return;
    report_.blank();
    report_.line("Backend traffic:");
    report_.traffic(backend_->server().takeExchanges());
}

void DemoHost::waitForRequests()
{
    // The SDK starts its requests from tasks on the main queue, and an answer
    // may start the next request: run the due tasks, then wait for the
    // answers, until nothing is left in flight.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(REQUESTS_TIMEOUT_MS);
    mainQueue().runUntilIdle();
    while (transport_ && transport_->inFlight() > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The cast drops fractions, so less than one millisecond left already counts as time up,
        // and runUntil is not given a zero or negative limit.
        if (left <= 0) {
            report_.line("still waiting for " + std::to_string(transport_->inFlight()) + " request(s) after " +
                         std::to_string(REQUESTS_TIMEOUT_MS / 1000) + " s; going on");
            return;
        }
        mainQueue().runUntil([this] { return transport_->inFlight() == 0; }, left);
        // Runs the tasks that the answers have just queued. They may send further requests, which
        // the loop condition then sees.
        mainQueue().runUntilIdle();
    }
}

// Gives an empty string when the SDK has no controller id; changeSession prints that as "(none)".
std::string DemoHost::currentControllerId() const
{
    return vardenix_->getControllerId().value_or("");
}

// Reads the same folder in two ways: the raw keys and values from the store, and the decoded
// settings, consent buffer and TCF data through DeviceStorage. It needs the context and folder set
// up by start.
StoredState DemoHost::readStoredState() const
{
    namespace storage = services::deviceStorage;
    const auto store = platform::KeyValueStore::open(storeDirectory_);
    const storage::DeviceStorage deviceStorage(std::make_shared<sdk::Storage>(std::nullopt, *context_));
    StoredState state;
    state.file = store->file().string();
    state.values = store->snapshot();
    state.settings = deviceStorage.fetchSettings();
    state.settingsExist = deviceStorage.settingsExist();
    state.buffer = storage::readConsentBuffer(deviceStorage.getConsentBuffer());
    state.tcf = deviceStorage.fetchTCFData();
    return state;
}

void DemoHost::showStoredState()
{
    report_.heading("Stored on the device");
    report_.storedState(readStoredState());
    report_.heading("Summary");
    // Uses the answer found in start, since by now this run may have stored a record of its own
    // and a fresh look would not tell the two cases apart.
    report_.fact("run", laterRun_ ? "later run (consent state was stored before this run)"
                                  : "first run (no consent state of this settings id was stored)");
    report_.fact("consent events", std::to_string(events_.size()));
    if (backend_) {
        report_.fact("saves received", std::to_string(backend_->saveRequests().size()) + " by the sample backend");
    }
    if (temporaryStore_) {
        report_.line("The store is removed at exit; pass --store DIR to keep it and run again for a later run.");
    }
}

}  // namespace vardenix::demo
