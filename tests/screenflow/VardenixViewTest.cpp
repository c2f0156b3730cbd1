// The consent screen's entry against a real facade and the sample backend:
// the snapshot, the four callbacks the screen gets, the screens the facade
// hands out, and a click that reaches the device.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "sdk/Exported.h"
#include "sdk/VardenixView.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "tests/sdk/VardenixFixture.h"
#include "utils/ScreenValues.h"

namespace vardenix::sdk::facadetest {
namespace {

using controllers::MainViewController;
using services::dataFacade::CONSENT_ACTION;
using services::dataFacade::CONSENT_TYPE;
using services::dataFacade::ConsentHistory;
using services::tcf::TCF_DECISION_UI_LAYER;
using services::tcf::interfaces::TCFUserDecisions;
using ::vardenix::testing::CapturedConsole;

// What the screen's success and error callbacks saw.
struct Reached {
    // Counters rather than flags, so that a callback that answers twice shows up as 2.
    int successes = 0;
    int errors = 0;
    // Filled by the language change test alone; the decision callbacks carry no data.
    std::optional<models::ViewData> data;
};

// The closing bracket after the operation is added here. An operation passed as
// "saveDecisions)(TCF" therefore comes out as "[VardenixView ERROR (saveDecisions)(TCF)]: ", with
// two bracketed parts.
std::string lineOf(const std::string& operation, const std::string& text)
{
    return "[VardenixView ERROR (" + operation + ")]: " + text;
}

// A layer outside the enumeration: the facade refuses it, so a TCF step fails.
constexpr auto NO_SUCH_LAYER = static_cast<TCF_DECISION_UI_LAYER>(7);

// Gives the tests a facade in a chosen state, callbacks that count into a Reached, and readers for
// what the device stored. A usual test calls started(), binds a VardenixView or asks for a screen,
// captures the console, acts, and then compares counts, printed lines and storage. The console is
// captured after the setup where exact lines matter, because the setup may print too.
class VardenixViewTest : public VardenixFixture {
protected:
    // The option has three states, since an absent value is tested apart from false. A failed
    // start is reported without ending the test, as a function that returns a value cannot use
    // ASSERT.
    Vardenix& started(const std::string& settingsId, std::optional<bool> predefinedUI = true)
    {
        UserOptions options = englishOptions();
        options.predefinedUI = predefinedUI;
        Vardenix& vardenix = create(settingsId, options);
        const auto answer = initialize(vardenix);
        EXPECT_EQ(answer.successes, 1) << answer.message;
        return vardenix;
    }

    // The callback keeps a reference, so the Reached must outlive whatever may still answer. Tests
    // with asynchronous answers drain the queue before it leaves scope.
    static VardenixView::Done succeeded(Reached& reached)
    {
        return [&reached] { ++reached.successes; };
    }
    // Takes no argument: the screen learns that something failed, and the reason is found in the
    // console lines.
    static VardenixView::Done failed(Reached& reached)
    {
        return [&reached] { ++reached.errors; };
    }

    // The newest history entry the device keeps for a service.
    std::optional<ConsentHistory> lastHistory(const std::string& serviceId) const
    {
        const auto service = storedService(serviceId);
        if (!service || service->history.empty()) return std::nullopt;
        return service->history.back();
    }

    // A non-essential service of the loaded settings.
    std::string optionalServiceId() const
    {
        // value_or returns a vector of its own, which the loop keeps alive. A facade without
        // services gives an empty list and so the empty id below.
        for (const auto& service : facade->getServices().value_or(std::vector<services::settings::Service>{})) {
            if (!service.isEssential) return service.id;
        }
        return "";
    }

    // The dismiss callback copies the pointer, not the count, so a counter passed in must outlive
    // the controller. A null pointer means that dismissals are not counted.
    std::unique_ptr<MainViewController> screen(Vardenix& vardenix, int* dismissed = nullptr,
                                               const std::optional<CustomAssets>& assets = std::nullopt)
    {
        return vardenix.getPredefinedUI(assets, [dismissed] {
            if (dismissed) ++*dismissed;
        });
    }
};

// ---- The snapshot ----

TEST_F(VardenixViewTest, TheSnapshotCopiesTheFacadeAndPicksTheVariantByTheGdprUISettings)
{
    struct Case {
        const char* name;
        const char* settingsId;
        UI_VARIANT variant;
    };
    const std::vector<Case> cases = {
        {"default variant", GDPR_SETTINGS_ID, UI_VARIANT::DEFAULT},
        {"TCF variant", TCF_SETTINGS_ID, UI_VARIANT::TCF},
    };
    // The same comparisons run for both publishers; the expected variant decides which optional
    // parts must be present and which empty.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Vardenix& vardenix = started(row.settingsId);
        VardenixView view;
        view.initialize(vardenix);

        const models::ViewData& data = view.data();
        const auto settings = vardenix.getSettings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(data.uiVariant, row.variant);
        EXPECT_EQ(view.isTCF(), row.variant == UI_VARIANT::TCF);
        EXPECT_FALSE(data.controllerId.empty());
        EXPECT_EQ(data.controllerId, settings->controllerId);
        EXPECT_EQ(data.gdprUI, settings->ui);
        EXPECT_EQ(data.tcfUI, settings->tcfui);
        // The variant follows from this value: GDPR UI settings present means DEFAULT, absent
        // means TCF.
        EXPECT_EQ(data.gdprUI.has_value(), row.variant == UI_VARIANT::DEFAULT);
        EXPECT_EQ(data.services, *vardenix.getServices());
        // Together with the check on "none" below, this shows that the facade's own list already
        // lacks that category, so the snapshot need not filter it.
        EXPECT_EQ(data.categories, *vardenix.getCategories());
        EXPECT_FALSE(data.categories.empty());
        EXPECT_TRUE(std::none_of(data.categories.begin(), data.categories.end(),
                                 [](const auto& category) { return category.slug == "none"; }));
        EXPECT_EQ(data.tcfData, *vardenix.getTCFData());
        // The TCF data is compared in both variants, but it has purposes in the TCF one alone.
        EXPECT_EQ(data.tcfData.purposes.empty(), row.variant == UI_VARIANT::DEFAULT);
    }
}

TEST_F(VardenixViewTest, ASnapshotOfAFacadeNotStartedHoldsTheDefaultsAndTheTCFVariant)
{
    // Created but not initialized, so the getters the snapshot reads from have nothing to give.
    Vardenix& vardenix = create(GDPR_SETTINGS_ID);
    VardenixView view;
    CapturedConsole console;

    view.initialize(vardenix);

    // Binding a view does not depend on the facade being started; a bound view may hold an empty
    // snapshot.
    EXPECT_TRUE(view.isBound());
    // The variant is TCF here because it is chosen by the absence of GDPR UI settings. A
    // maintainer who reads isTCF() as "TCF settings are loaded" would be misled by this state.
    EXPECT_EQ(view.data(), (models::ViewData{"", {}, {}, std::nullopt, std::nullopt, {}, UI_VARIANT::TCF}));
    EXPECT_TRUE(console.contains(NOT_INITIALIZED_ERROR));
}

// ---- The decisions ----

TEST_F(VardenixViewTest, DefaultVariantDecisionsAreRecordedAsExplicitAndNeverReachTCF)
{
    struct Case {
        const char* name;
        std::function<void(VardenixView&, const std::string& service, Reached&)> call;
        CONSENT_ACTION action;
        bool status;
    };
    // Empty decisions suffice, since this variant must not pass them on.
    const TCFUserDecisions tcfDecisions{};
    const std::vector<Case> cases = {
        {"accept all",
         [](VardenixView& v, const std::string&, Reached& r) { v.acceptAll(std::nullopt, succeeded(r), failed(r)); },
         CONSENT_ACTION::ACCEPT_ALL_SERVICES, true},
        {"deny all, a layer given",
         [](VardenixView& v, const std::string&, Reached& r) {
             // The layer has a meaning in the TCF variant alone; giving one here must change
             // neither the action nor the result.
             v.denyAll(TCF_DECISION_UI_LAYER::SECOND_LAYER, succeeded(r), failed(r));
         },
         CONSENT_ACTION::DENY_ALL_SERVICES, false},
        // The layer and the TCF decisions are ignored in this variant.
        {"save, a layer and TCF decisions given",
         [&](VardenixView& v, const std::string& service, Reached& r) {
             // This layer makes a TCF step fail, so a success without a printed line shows that no
             // such step was run.
             v.saveDecisions(NO_SUCH_LAYER, std::vector<UserDecision>{{service, true}}, tcfDecisions, succeeded(r),
                             failed(r));
         },
         CONSENT_ACTION::UPDATE_SERVICES, true},
    };
    // One facade serves the three rows, so the service's history grows from row to row. Its last
    // entry is the one that belongs to the current row.
    Vardenix& vardenix = started(GDPR_SETTINGS_ID);
    VardenixView view;
    view.initialize(vardenix);
    // The services' three decisions leave their history in this order.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CapturedConsole console;
        Reached reached;

        row.call(view, MARKETING_SERVICE, reached);

        // The queue is not run between the call and this check, so a decision has to answer before
        // the call returns.
        EXPECT_EQ(reached.successes, 1);
        EXPECT_EQ(reached.errors, 0);
        EXPECT_EQ(console.lines(), std::vector<std::string>{});
        const auto history = lastHistory(MARKETING_SERVICE);
        ASSERT_TRUE(history);
        EXPECT_EQ(history->action, row.action);
        EXPECT_EQ(history->type, CONSENT_TYPE::EXPLICIT);
        // Accepting gives true, denying gives false, and saving the service as true turns it on
        // again. The change in each row shows that the stored status was really rewritten.
        EXPECT_EQ(history->status, row.status);
        // No TC string may appear in storage after a decision in the default variant, even when
        // TCF decisions were handed over.
        EXPECT_FALSE(stored("IABTCF_TCString"));
    }
}

TEST_F(VardenixViewTest, TCFVariantDecisionsRecordTheServicesThenTheTCString)
{
    Vardenix& vardenix = started(TCF_SETTINGS_ID);
    VardenixView view;
    view.initialize(vardenix);
    ASSERT_TRUE(view.isTCF());
    const std::string service = optionalServiceId();
    // An empty id would make the history lookups below fail for a reason that has nothing to do
    // with the decisions.
    ASSERT_FALSE(service.empty());

    struct Case {
        const char* name;
        std::function<void(VardenixView&, Reached&)> call;
        CONSENT_ACTION action;
    };
    const std::vector<Case> cases = {
        {"accept all",
         [](VardenixView& v, Reached& r) { v.acceptAll(TCF_DECISION_UI_LAYER::FIRST_LAYER, succeeded(r), failed(r)); },
         CONSENT_ACTION::ACCEPT_ALL_SERVICES},
        {"deny all",
         [](VardenixView& v, Reached& r) { v.denyAll(TCF_DECISION_UI_LAYER::SECOND_LAYER, succeeded(r), failed(r)); },
         CONSENT_ACTION::DENY_ALL_SERVICES},
        {"save",
         [&](VardenixView& v, Reached& r) {
             TCFUserDecisions choices;
             choices.purposes = std::vector<services::tcf::interfaces::TCFUserDecisionOnPurpose>{{1, true, false}};
             // Both halves are needed in this variant: the list of services feeds the history
             // entry, the choices feed the TC string.
             v.saveDecisions(TCF_DECISION_UI_LAYER::SECOND_LAYER, std::vector<UserDecision>{{service, true}}, choices,
                             succeeded(r), failed(r));
         },
         CONSENT_ACTION::UPDATE_SERVICES},
    };
    // May be empty before the first decision; comparing optionals covers that case without a
    // branch.
    std::optional<std::string> previous = stored("IABTCF_TCString");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CapturedConsole console;
        Reached reached;

        row.call(view, reached);

        EXPECT_EQ(reached.successes, 1);
        EXPECT_EQ(reached.errors, 0);
        EXPECT_EQ(console.lines(), std::vector<std::string>{});
        const auto history = lastHistory(service);
        ASSERT_TRUE(history);
        EXPECT_EQ(history->action, row.action);
        EXPECT_EQ(history->type, CONSENT_TYPE::EXPLICIT);
        const auto tcString = stored("IABTCF_TCString");
        ASSERT_TRUE(tcString);
        // From the second row on a string is already stored, so its presence alone would prove
        // nothing. It has to differ from the one the previous row left.
        EXPECT_NE(tcString, previous);
        previous = tcString;
    }
}

// Accept all and deny all check the layer before anything is recorded, as
// save does: neither half of the decision is stored.
TEST_F(VardenixViewTest, TCFVariantWithoutALayerDecidesNothing)
{
    Vardenix& vardenix = started(TCF_SETTINGS_ID);
    VardenixView view;
    view.initialize(vardenix);
    const std::string service = optionalServiceId();

    struct Case {
        const char* name;
        std::function<void(VardenixView&, Reached&)> call;
        std::string line;
    };
    // The three actions share the message but not the operation name, so the printed line tells
    // which of them was refused.
    const std::vector<Case> cases = {
        {"accept all", [](VardenixView& v, Reached& r) { v.acceptAll(std::nullopt, succeeded(r), failed(r)); },
         lineOf("acceptAllForTCF", "fromLayer cannot be null")},
        {"deny all", [](VardenixView& v, Reached& r) { v.denyAll(std::nullopt, succeeded(r), failed(r)); },
         lineOf("denyAllForTCF", "fromLayer cannot be null")},
        {"save",
         [&](VardenixView& v, Reached& r) {
             v.saveDecisions(std::nullopt, std::vector<UserDecision>{{service, true}}, TCFUserDecisions{}, succeeded(r),
                             failed(r));
         },
         lineOf("saveDecisions)(TCF", "fromLayer cannot be null")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Settings, TC string and event count are noted for each row, so a change is pinned to the
        // action that caused it.
        const auto settingsBefore = device().fetchSettings();
        const auto tcStringBefore = stored("IABTCF_TCString");
        const std::size_t eventsBefore = events.size();
        CapturedConsole console;
        Reached reached;

        row.call(view, reached);
        // Lets work that an action may have queued run first; otherwise a late save or event would
        // slip past the comparisons below.
        queue.runUntilIdle();

        EXPECT_EQ(console.lines(), std::vector<std::string>{row.line});
        EXPECT_EQ(reached.successes, 0);
        EXPECT_EQ(reached.errors, 1);
        // The services half would succeed without a layer, so this catches a layer check that
        // comes only after the services were recorded.
        EXPECT_EQ(device().fetchSettings(), settingsBefore);
        EXPECT_EQ(stored("IABTCF_TCString"), tcStringBefore);
        EXPECT_EQ(events.size(), eventsBefore);
    }
}

// Every failure is printed as one line and reaches the screen as a bare
// onError; a failed services decision stops the TCF one.
TEST_F(VardenixViewTest, EveryFailureIsPrintedAndEndsInOnError)
{
    // How far the row's facade has come before the action: no facade bound, one created but not
    // initialized, or one started with the GDPR or the TCF publisher.
    enum class Facade { Unbound, NotStarted, Gdpr, Tcf };
    struct Case {
        const char* name;
        Facade facade;
        std::function<void(VardenixView&, Reached&)> call;
        std::vector<std::string> lines;
    };
    // Appears twice in the rows without a started facade: first printed bare, then again inside
    // the view's line that names the operation.
    const std::string notInitialized = NOT_INITIALIZED_ERROR;
    // An empty list counts as decisions given, unlike nullopt, which the view refuses. It gets a
    // save past the list check and on to the step under test.
    const std::vector<UserDecision> none{};
    const std::vector<Case> cases = {
        {"accept all: services fail",
         Facade::NotStarted,
         [](VardenixView& v, Reached& r) { v.acceptAll(TCF_DECISION_UI_LAYER::FIRST_LAYER, succeeded(r), failed(r)); },
         {notInitialized, lineOf("acceptAllServices", notInitialized)}},
        {"deny all: services fail",
         Facade::NotStarted,
         [](VardenixView& v, Reached& r) { v.denyAll(TCF_DECISION_UI_LAYER::FIRST_LAYER, succeeded(r), failed(r)); },
         {notInitialized, lineOf("denyAllServices", notInitialized)}},
        {"save: services fail, so TCF is not asked",
         Facade::NotStarted,
         [&](VardenixView& v, Reached& r) {
             // The expected lines end with updateServices. A further line naming
             // updateChoicesForTCF would mean that the TCF step was asked after the services had
             // failed.
             v.saveDecisions(TCF_DECISION_UI_LAYER::FIRST_LAYER, none, TCFUserDecisions{}, succeeded(r), failed(r));
         },
         {notInitialized, lineOf("updateServices", notInitialized)}},
        {"accept all: TCF fails",
         Facade::Tcf,
         [](VardenixView& v, Reached& r) { v.acceptAll(NO_SUCH_LAYER, succeeded(r), failed(r)); },
         {lineOf("acceptAllForTCF", REQUIRES_FROM_LAYER)}},
        {"deny all: TCF fails",
         Facade::Tcf,
         [](VardenixView& v, Reached& r) { v.denyAll(NO_SUCH_LAYER, succeeded(r), failed(r)); },
         {lineOf("denyAllForTCF", REQUIRES_FROM_LAYER)}},
        {"save: TCF fails",
         Facade::Tcf,
         [&](VardenixView& v, Reached& r) {
             // The layer is present, so the view's own null check passes and the refusal comes
             // from the facade. Hence the line names updateChoicesForTCF and not saveDecisions.
             v.saveDecisions(NO_SUCH_LAYER, none, TCFUserDecisions{}, succeeded(r), failed(r));
         },
         {lineOf("updateChoicesForTCF", REQUIRES_FROM_LAYER)}},
        // The decision lists are examined before the layer.
        {"save TCF without TCF decisions nor layer",
         Facade::Tcf,
         [&](VardenixView& v, Reached& r) {
             // Both the layer and the TCF decisions are absent, yet the expected message speaks of
             // the decisions. Swapping the two checks would change the line.
             v.saveDecisions(std::nullopt, none, std::nullopt, succeeded(r), failed(r));
         },
         {lineOf("saveDecisions)(TCF", "gdprUserDecisions/tcfUserDecisions cannot be null")}},
        {"save TCF without services decisions",
         Facade::Tcf,
         [](VardenixView& v, Reached& r) {
             v.saveDecisions(TCF_DECISION_UI_LAYER::FIRST_LAYER, std::nullopt, TCFUserDecisions{}, succeeded(r),
                             failed(r));
         },
         {lineOf("saveDecisions)(TCF", "gdprUserDecisions/tcfUserDecisions cannot be null")}},
        {"save default variant without decisions",
         Facade::Gdpr,
         [](VardenixView& v, Reached& r) {
             // The default variant needs the services' decisions alone, so its message names one
             // list where the TCF message names two.
             v.saveDecisions(TCF_DECISION_UI_LAYER::FIRST_LAYER, std::nullopt, TCFUserDecisions{}, succeeded(r),
                             failed(r));
         },
         {lineOf("saveDecisions)(GDPR", "gdprUserDecisions cannot be null")}},
        {"language change fails",
         Facade::NotStarted,
         [](VardenixView& v, Reached& r) {
             // A failed language change prints "Error: " and the text, without the view's prefix
             // and operation that the decisions use.
             v.changeLanguage(
                 "de", [&r](const models::ViewData&) { ++r.successes; }, failed(r));
         },
         {notInitialized, "Error: " + notInitialized}},
        {"decision before initialize",
         Facade::Unbound,
         [](VardenixView& v, Reached& r) { v.acceptAll(std::nullopt, succeeded(r), failed(r)); },
         {lineOf("acceptAllServices", "initialize must run first")}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new view for each row; in the unbound case it stays as constructed, which is the state
        // under test.
        VardenixView view;
        switch (row.facade) {
        case Facade::Unbound: break;
        case Facade::NotStarted: view.initialize(create(GDPR_SETTINGS_ID)); break;
        case Facade::Gdpr: view.initialize(started(GDPR_SETTINGS_ID)); break;
        case Facade::Tcf: view.initialize(started(TCF_SETTINGS_ID)); break;
        }
        const models::ViewData before = view.data();
        // Starts after initialize(), because a snapshot of a facade that was not started prints
        // the same error and would add lines to the row.
        CapturedConsole console;
        Reached reached;

        row.call(view, reached);
        // Gives a second answer the chance to arrive, so that exactly one error below means one in
        // total.
        queue.runUntilIdle();

        EXPECT_EQ(console.lines(), row.lines);
        EXPECT_EQ(reached.successes, 0);
        EXPECT_EQ(reached.errors, 1);
        // A failed action leaves the snapshot as it was, so the screen keeps showing consistent
        // data.
        EXPECT_EQ(view.data(), before);
    }
}

// ---- The language ----

TEST_F(VardenixViewTest, ALanguageChangeTakesANewSnapshotAndAFailedOneKeepsTheOld)
{
    Vardenix& vardenix = started(GDPR_SETTINGS_ID);
    VardenixView view;
    view.initialize(vardenix);
    ASSERT_EQ(view.data().gdprUI->language.selected, "en");

    Reached changed;
    view.changeLanguage(
        "de",
        [&](const models::ViewData& data) {
            ++changed.successes;
            changed.data = data;
        },
        failed(changed));
    // Waits for either answer, so a failure ends the wait at once and is named by the next check
    // instead of by a timeout.
    ASSERT_TRUE(queue.runUntil([&] { return changed.successes + changed.errors > 0; }, ANSWER_TIMEOUT_MS));
    EXPECT_EQ(changed.errors, 0);
    ASSERT_TRUE(changed.data);
    EXPECT_EQ(changed.data->gdprUI->language.selected, "de");
    // The callback gets the same snapshot the view now holds, so a screen may use either one.
    EXPECT_EQ(*changed.data, view.data());
    EXPECT_EQ(view.data().services, *vardenix.getServices());

    // The reload of English fails: the backend no longer has the file.
    std::filesystem::remove(fixtures.settingsFile(GDPR_SETTINGS_ID, "en"));
    // A copy, not a reference: a reference into the view would follow a wrong replacement and
    // compare equal to itself.
    const models::ViewData german = view.data();
    CapturedConsole console;
    Reached failedChange;
    view.changeLanguage(
        "en", [&](const models::ViewData&) { ++failedChange.successes; }, failed(failedChange));
    ASSERT_TRUE(queue.runUntil([&] { return failedChange.successes + failedChange.errors > 0; }, ANSWER_TIMEOUT_MS));
    queue.runUntilIdle();
    EXPECT_EQ(failedChange.successes, 0);
    EXPECT_EQ(failedChange.errors, 1);
    EXPECT_EQ(view.data(), german);
    // Counts the lines with the view's prefix instead of comparing the whole output, as the failed
    // load may print lines of its own.
    const auto lines = console.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Error: "); }),
        1);
}

// ---- The screens the facade hands out ----

TEST_F(VardenixViewTest, TheFacadeHandsOutAScreenOnlyWhenStartedWithThePredefinedUIOption)
{
    struct Case {
        const char* name;
        std::optional<bool> predefinedUI;
        // Tells a facade that was merely created from one that was started; the option is on in
        // the first row, so only the state can cause the refusal there.
        bool start;
        std::vector<std::string> lines;
        bool screen;
    };
    const std::vector<Case> cases = {
        {"not started", true, false, {NOT_INITIALIZED_ERROR}, false},
        {"option absent", std::nullopt, true, {NOT_PREDEFINED_UI_ERROR}, false},
        {"option off", false, true, {NOT_PREDEFINED_UI_ERROR}, false},
        {"option on", true, true, {}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Used by the row that is not started; started() builds its own options from the same
        // value.
        UserOptions options = englishOptions();
        options.predefinedUI = row.predefinedUI;
        Vardenix& vardenix =
            row.start ? started(GDPR_SETTINGS_ID, row.predefinedUI) : create(GDPR_SETTINGS_ID, options);
        // Captured after the start, so the lines belong to the request for a screen.
        CapturedConsole console;

        const auto controller = screen(vardenix);

        EXPECT_EQ(controller != nullptr, row.screen);
        // The comparison takes the lines up to the first one beginning with "WARNING". With the
        // option on and nothing but font warnings printed, that leaves an empty list, as the row
        // expects.
        const auto lines = console.lines();
        // The screen's own font warnings are not the facade's business.
        EXPECT_EQ(std::vector<std::string>(
                      lines.begin(),
                      std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("WARNING"); })),
                  row.lines);
    }
}

TEST_F(VardenixViewTest, EveryScreenIsNewAndBuiltFromTheSnapshotOfItsCall)
{
    Vardenix& vardenix = started(GDPR_SETTINGS_ID);
    // Kept alive across the language change, to see whether an existing screen is touched by it.
    const auto english = screen(vardenix);
    Outcome<bool> changed;
    // Changes the facade directly and not through a screen, so no screen is told about it.
    vardenix.changeLanguage(
        "de", [&] { ++changed.successes; }, [&](const VXError&) { ++changed.failures; });
    ASSERT_TRUE(queue.runUntil([&] { return changed.calls() > 0; }, ANSWER_TIMEOUT_MS));
    const auto german = screen(vardenix);

    ASSERT_TRUE(english);
    ASSERT_TRUE(german);
    EXPECT_NE(english.get(), german.get());
    // The older screen still says "en" after the facade moved to German: a screen owns its
    // snapshot, and a host must ask for a new screen to show the new language.
    EXPECT_EQ(english->data().gdprUI->language.selected, "en");
    EXPECT_EQ(german->data().gdprUI->language.selected, "de");
    EXPECT_EQ(german->data().services, *vardenix.getServices());
}

// The host's fonts reach the screen only as a pair. The sample publisher asks
// for a family the device lacks, which the screen fills with the host's fonts.
TEST_F(VardenixViewTest, TheHostsFontsReachTheScreenOnlyWhenBothAreGiven)
{
    // QFont::family() returns the requested name whether or not the font is installed, so invented
    // names are enough to follow a font through the theme.
    const QFont regular("HostSans", 11);
    const QFont bold("HostSans Heavy", 11, QFont::Bold);
    struct Case {
        const char* name;
        std::optional<CustomAssets> assets;
        std::string regularFamily;
        std::string boldFamily;
    };
    // With one font of the pair given, both families fall back, so regular text and bold titles do
    // not mix a host font with a fallback.
    const std::vector<Case> cases = {
        {"both", CustomAssets{regular, bold}, "HostSans", "HostSans Heavy"},
        {"bold only", CustomAssets{std::nullopt, bold}, "DejaVu Sans", "DejaVu Sans"},
        {"regular only", CustomAssets{regular, std::nullopt}, "DejaVu Sans", "DejaVu Sans"},
        {"none", std::nullopt, "DejaVu Sans", "DejaVu Sans"},
    };
    Vardenix& vardenix = started(GDPR_SETTINGS_ID);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto controller = screen(vardenix, nullptr, row.assets);
        ASSERT_TRUE(controller);
        const models::FontTheme& fonts = controller->screenState().fontTheme();
        EXPECT_EQ(fonts.regularBody.family().toStdString(), row.regularFamily);
        EXPECT_EQ(fonts.boldTitle.family().toStdString(), row.boldFamily);
        // The size comes from the theme, not from the host. The fonts above were made with a point
        // size, for which pixelSize() would return -1 if they were passed on unchanged.
        EXPECT_EQ(fonts.regularBody.pixelSize(), 14);
    }
}

TEST_F(VardenixViewTest, AViewBuilderRefusesASnapshotWithoutTheUISettingsOfItsVariant)
{
    VardenixView gdpr;
    gdpr.initialize(started(GDPR_SETTINGS_ID));
    // Edits a copy of a valid snapshot, so the absent UI settings are the one thing that can cause
    // the refusal.
    models::ViewData defaultWithoutUI = gdpr.data();
    defaultWithoutUI.gdprUI.reset();
    VardenixView tcf;
    tcf.initialize(started(TCF_SETTINGS_ID));
    models::ViewData tcfWithoutUI = tcf.data();
    tcfWithoutUI.tcfUI.reset();
    // TCF UI settings do not stand in for the default variant's.
    models::ViewData defaultWithTCFUI = defaultWithoutUI;
    defaultWithTCFUI.tcfUI = tcf.data().tcfUI;

    // Covers each variant without its own settings, and the default variant with the other's
    // settings filled in.
    for (const auto* data : {&defaultWithoutUI, &tcfWithoutUI, &defaultWithTCFUI}) {
        CapturedConsole console;
        const auto controller = VSDKVardenixView::generateVardenixView(
            context, *data, [] {}, nullptr, std::nullopt);
        // The builder reports the refusal as a null controller and one printed line; a caller has
        // to test for null before use.
        EXPECT_EQ(controller, nullptr);
        EXPECT_EQ(console.lines(), std::vector<std::string>{NO_UI_SETTINGS_ERROR});
    }
}

TEST_F(VardenixViewTest, AScreenThatOutlivesTheFacadeDecidesNothing)
{
    auto controller = screen(started(GDPR_SETTINGS_ID));
    ASSERT_TRUE(controller);
    // The controller keeps its actions but must not keep the facade alive. Draining the queue next
    // lets leftover work finish before the console is captured.
    facade.reset();
    queue.runUntilIdle();

    CapturedConsole console;
    Reached reached;
    controller->actions()->acceptAll(std::nullopt, succeeded(reached), failed(reached));
    controller->actions()->saveDecisions(std::nullopt, std::vector<UserDecision>{}, std::nullopt, succeeded(reached),
                                         failed(reached));
    controller->actions()->changeLanguage(
        "de", [&](const models::ViewData&) { ++reached.successes; }, failed(reached));

    EXPECT_EQ(reached.successes, 0);
    // Read without running the queue: with the facade gone, even a language change, otherwise
    // asynchronous, answers within the call.
    EXPECT_EQ(reached.errors, 3);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{lineOf("acceptAllServices", "the SDK instance is gone"),
                                                         lineOf("updateServices", "the SDK instance is gone"),
                                                         lineOf("changeLanguage", "the SDK instance is gone")}));
}

// ---- One answer per action ----

// Every call site of the screen's actions, through the actions a screen gets,
// against what can go wrong around its answer: the screen's callback throws,
// the facade is gone before the tap, or the answer starts the same action
// again (a second tap handled from inside the first one's answer).
TEST_F(VardenixViewTest, EveryActionAnswersTheScreenExactlyOnce)
{
    using Done = VardenixView::Done;
    struct Site {
        const char* name;
        std::string settingsId;
        // The name expected in the printed lines. For the TCF rows it is the services' operation,
        // because that step runs first and so is the one that fails when the facade is gone.
        const char* operation;
        std::function<void(controllers::ScreenActions&, Done, Done)> act;
    };
    const std::vector<Site> sites = {
        {"accept all, default variant", GDPR_SETTINGS_ID, "acceptAllServices",
         [](controllers::ScreenActions& a, Done s, Done e) { a.acceptAll(std::nullopt, s, e); }},
        {"deny all, TCF", TCF_SETTINGS_ID, "denyAllServices",
         [](controllers::ScreenActions& a, Done s, Done e) { a.denyAll(TCF_DECISION_UI_LAYER::FIRST_LAYER, s, e); }},
        {"save, TCF", TCF_SETTINGS_ID, "updateServices",
         [](controllers::ScreenActions& a, Done s, Done e) {
             a.saveDecisions(TCF_DECISION_UI_LAYER::SECOND_LAYER, std::vector<UserDecision>{}, TCFUserDecisions{}, s,
                             e);
         }},
        {"language", GDPR_SETTINGS_ID, "changeLanguage",
         [](controllers::ScreenActions& a, Done s, Done e) {
             // Drops the snapshot, so that a language change fits the same two argument-free
             // callbacks as the decisions.
             a.changeLanguage(
                 "de", [s](const models::ViewData&) { s(); }, e);
         }},
    };
    // Four sites in three situations give twelve runs. The trace prints the situation as a number
    // in this order, starting with 0 for CallbackThrows, so new values belong at the end.
    enum class Situation { CallbackThrows, FacadeGone, ActsAgainFromItsAnswer };
    for (const auto& site : sites) {
        for (const auto situation :
             {Situation::CallbackThrows, Situation::FacadeGone, Situation::ActsAgainFromItsAnswer}) {
            SCOPED_TRACE(std::string(site.name) + ", situation " + std::to_string(static_cast<int>(situation)));
            // Each run starts its own facade and screen, since one situation destroys the facade
            // and the others change its consents.
            auto controller = screen(started(site.settingsId));
            ASSERT_TRUE(controller);
            // Taken before the facade may go, as a screen would hold it, and copied into the
            // repeating callback so that it stays valid there.
            const auto actions = controller->actions();
            if (situation == Situation::FacadeGone) {
                facade.reset();
                queue.runUntilIdle();
            }
            CapturedConsole console;
            // The first action and the one started from its answer are counted apart; one shared
            // counter could not tell a repeated answer from two proper ones.
            Reached outer;
            Reached inner;
            Done onSuccess = succeeded(outer);
            if (situation == Situation::CallbackThrows) {
                onSuccess = [&outer] {
                    // Counts before throwing, so the call is on record even though the callback
                    // does not finish.
                    ++outer.successes;
                    throw std::runtime_error("host fault");
                };
            } else if (situation == Situation::ActsAgainFromItsAnswer) {
                onSuccess = [&, actions] {
                    ++outer.successes;
                    // The inner action reports to its own counters and so starts nothing further.
                    // The condition keeps an outer action that answers twice from starting a
                    // second inner one.
                    if (outer.successes == 1) site.act(*actions, succeeded(inner), failed(inner));
                };
            }

            // A failure's callback throws too where the facade is gone.
            Done onError = failed(outer);
            if (situation == Situation::FacadeGone) {
                onError = [&outer] {
                    ++outer.errors;
                    throw std::runtime_error("host fault");
                };
            }

            // A decision answers inside this call, so an exception from its callback would surface
            // here if the view let it through.
            EXPECT_NO_THROW(site.act(*actions, onSuccess, onError));
            const bool twoCalls = situation == Situation::ActsAgainFromItsAnswer;
            // Waits for the outer answer, and for the inner one where there are two. The result is
            // not checked here, because a timeout shows as a zero count below.
            queue.runUntil(
                [&] { return outer.successes + outer.errors > 0 && (!twoCalls || inner.successes + inner.errors > 0); },
                ANSWER_TIMEOUT_MS);
            queue.runUntilIdle();

            const auto lines = console.lines();
            switch (situation) {
            case Situation::CallbackThrows:
                EXPECT_EQ(outer.successes, 1);
                // A success callback that throws must not be turned into a failure: the action did
                // succeed, and the screen would otherwise get two answers.
                EXPECT_EQ(outer.errors, 0);
                EXPECT_EQ(std::count(
                              lines.begin(), lines.end(),
                              std::string("Vardenix: the host's callback of ") + site.operation + " threw: host fault"),
                          1)
                    << ::testing::PrintToString(lines);
                break;
            case Situation::FacadeGone:
                EXPECT_EQ(outer.successes, 0);
                EXPECT_EQ(outer.errors, 1);
                // The order matters: the failure is printed before the screen's error callback
                // runs, so its reason is on record even if that callback throws.
                EXPECT_EQ(lines, (std::vector<std::string>{lineOf(site.operation, "the SDK instance is gone"),
                                                           std::string("Vardenix: the host's callback of ") +
                                                               site.operation + " threw: host fault"}));
                break;
            case Situation::ActsAgainFromItsAnswer:
                EXPECT_EQ(outer.successes, 1);
                EXPECT_EQ(outer.errors, 0);
                EXPECT_EQ(inner.successes, 1);
                EXPECT_EQ(inner.errors, 0);
                break;
            }
            // Tears the run down while the counters are still in scope, because the callbacks
            // refer to them and a late answer may still be in the queue.
            controller.reset();
            facade.reset();
            queue.runUntilIdle();
        }
    }
}

// A language change still waiting for the facade when its view goes answers
// the screen with a failure rather than leaving it waiting.
TEST_F(VardenixViewTest, ALanguageChangeWhoseViewGoesWhileWaitingFails)
{
    Vardenix& vardenix = started(GDPR_SETTINGS_ID);
    // Held by pointer so that the view can be destroyed while its request is under way.
    auto view = std::make_unique<VardenixView>();
    view->initialize(vardenix);
    CapturedConsole console;
    Reached reached;
    view->changeLanguage(
        "de", [&](const models::ViewData&) { ++reached.successes; }, failed(reached));
    // Goes before the queue has run, so the answer cannot have been delivered yet.
    view.reset();
    ASSERT_TRUE(queue.runUntil([&] { return reached.successes + reached.errors > 0; }, ANSWER_TIMEOUT_MS));
    queue.runUntilIdle();
    // The facade is still alive and may well finish loading German, but without a view there is no
    // snapshot to hand over, so success must not be reported.
    EXPECT_EQ(reached.successes, 0);
    EXPECT_EQ(reached.errors, 1);
    // The text is the same as for a destroyed facade, so this line alone does not tell which of
    // the two went first.
    EXPECT_EQ(console.lines(), std::vector<std::string>{lineOf("changeLanguage", "the SDK instance is gone")});
}

// ---- End to end ----

TEST_F(VardenixViewTest, AClickOnAcceptAllStoresTheDecisionAndDismissesOnce)
{
    Vardenix& vardenix = started(GDPR_SETTINGS_ID);
    int dismissed = 0;
    auto controller = screen(vardenix, &dismissed);
    ASSERT_TRUE(controller);
    QWidget* view = controller->view();
    // The widget gets its size and is shown before events are processed, so the click meets a
    // screen that has been laid out.
    view->resize(375, 812);
    view->show();
    QApplication::processEvents();
    screentest::saveToGallery(*view, QStringLiteral("screenflow-gdpr-first-layer"));

    auto* accept = view->findChild<QAbstractButton*>(QStringLiteral("acceptAllButton"));
    ASSERT_NE(accept, nullptr);
    // click() runs the connected slots directly, so the decision and the dismissal come from the
    // same path a user's press takes.
    accept->click();
    QApplication::processEvents();

    EXPECT_EQ(dismissed, 1);
    const auto history = lastHistory(MARKETING_SERVICE);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->action, CONSENT_ACTION::ACCEPT_ALL_SERVICES);
    EXPECT_EQ(history->type, CONSENT_TYPE::EXPLICIT);
    const auto services = vardenix.getServices();
    ASSERT_TRUE(services);
    // Essential services are left out, as their status does not depend on the user's choice.
    for (const auto& service : *services) {
        if (!service.isEssential) {
            EXPECT_TRUE(service.consent.status) << service.id;
        }
    }
    // The stored decision is there at once, but the save to the backend is sent through the queue
    // and needs waiting for.
    EXPECT_TRUE(queue.runUntil([&] { return savesWithAction("onAcceptAllServices") > 0; }, ANSWER_TIMEOUT_MS));
    // Runs on after the first save was seen, so that a duplicate has time to arrive; checking
    // right away would miss it.
    queue.runFor(100);
    EXPECT_EQ(savesWithAction("onAcceptAllServices"), 1u);
}

// The exported names of the screen's entry.
static_assert(std::is_same_v<VSDKViewData, models::ViewData>);
// is_same_v holds for the identical type alone, so replacing an exported alias with a derived or
// wrapping class stops the build here and not in a host's code.
static_assert(std::is_same_v<VSDKVardenixView, VardenixView>);
static_assert(std::is_same_v<VSDKLayer, controllers::Layer>);
static_assert(std::is_same_v<VSDKContent, containers::Content>);
static_assert(std::is_same_v<VSDKTCFGlobalState, models::TCFGlobalState>);
static_assert(std::is_same_v<VSDKCustomAssets, CustomAssets>);

}  // namespace
}  // namespace vardenix::sdk::facadetest
