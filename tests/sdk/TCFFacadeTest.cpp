// The TCF variant end to end: the facade against the sample backend with the
// real vendor list (version 224), the store in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "services/deviceStorage/ConsentBuffer.h"
#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/iabtcf/cmpApi/response/Ping.h"
#include "services/iabtcf/cmpApi/response/TCData.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/TCString.h"
#include "services/tcf/TCF.h"
#include "tests/sdk/VardenixFixture.h"

namespace vardenix::sdk::facadetest {
namespace {

namespace cmpApi = services::iabtcf::cmpApi;
using services::dataFacade::CONSENT_ACTION;
using services::iabtcf::core::TCModel;
using services::iabtcf::core::TCString;
using services::tcf::TCF;
using services::tcf::TCF_DECISION_UI_LAYER;
using services::tcf::interfaces::TCFData;
using services::tcf::interfaces::TCFUserDecisionOnPurpose;
using services::tcf::interfaces::TCFUserDecisionOnSpecialFeature;
using services::tcf::interfaces::TCFUserDecisionOnVendor;
using services::tcf::interfaces::TCFUserDecisions;
using ::vardenix::testing::CapturedConsole;
using ::vardenix::testing::ScriptedAnswer;

// The vendors the TCF publisher selects, all of them in the vendor list.
const std::set<std::int32_t> SELECTED_VENDORS{8, 10, 21, 28, 32, 50, 52};

constexpr const char* TC_STRING_KEY = "IABTCF_TCString";
// The consent templates of the TCF publisher, in English.
constexpr const char* TCF_TEMPLATES_FILE = "a7b2d92d117d6892f105f74039c0ed872ff214aed7232dd6d1e4f769fd7f8487";

// What the two callbacks of one call saw, and whether they had answered
// before the call returned.
struct Answered {
    int successes = 0;
    int failures = 0;
    std::string message;
    bool beforeReturn = false;

    int calls() const { return successes + failures; }
};

class TCFFacadeTest : public VardenixFixture {
protected:
    // The TCF publisher's settings, changed in their TCF block.
    void editTCF(const std::function<void(boost::json::object&)>& change)
    {
        fixtures.edit(TCF_SETTINGS_ID, "en",
                      [&](boost::json::object& document) { change(document.at("tcf2").as_object()); });
    }

    // A later start of the application: the facade and the context's
    // process-wide state (vendor-list caches, CMP API model) are gone; the
    // store stays.
    void newProcess()
    {
        facade.reset();
        queue.runUntilIdle();
        context = backend.makeContext(store, &queue);
    }

    Outcome<InitialUIValues> startTCF()
    {
        Vardenix& vardenix = create(TCF_SETTINGS_ID);
        subscribe(vardenix);
        return initialize(vardenix);
    }

    // Runs one TCF operation taking (onSuccess, onFailure), then the queue,
    // so that a late or second answer shows too.
    template <class Call>
    Answered run(Call call)
    {
        Answered answered;
        call([&] { ++answered.successes; },
             [&](const VXError& error) {
                 ++answered.failures;
                 answered.message = error.message;
             });
        answered.beforeReturn = answered.calls() > 0;
        queue.runUntilIdle();
        EXPECT_EQ(answered.calls(), 1);
        return answered;
    }

    Answered acceptAll(TCF_DECISION_UI_LAYER layer = TCF_DECISION_UI_LAYER::SECOND_LAYER)
    {
        return run([&](auto ok, auto fail) { facade->acceptAllForTCF(layer, ok, fail); });
    }

    Answered denyAll(TCF_DECISION_UI_LAYER layer = TCF_DECISION_UI_LAYER::SECOND_LAYER)
    {
        return run([&](auto ok, auto fail) { facade->denyAllForTCF(layer, ok, fail); });
    }

    Answered updateChoices(const TCFUserDecisions& decisions,
                           TCF_DECISION_UI_LAYER layer = TCF_DECISION_UI_LAYER::SECOND_LAYER)
    {
        return run([&](auto ok, auto fail) { facade->updateChoicesForTCF(decisions, layer, ok, fail); });
    }

    // The stored TC string read back into a model (no vendor list needed).
    TCModel decodedStoredString() const { return TCString::decode(device().fetchTCString(), *context); }

    // The record and the keys hold the same, non-empty string.
    void expectOneStoredString() const
    {
        const std::string recorded = device().fetchTCString();
        EXPECT_FALSE(recorded.empty());
        EXPECT_EQ(stored(TC_STRING_KEY), recorded);
    }

    // What the CMP API answers a host's own responder on the same context.
    std::shared_ptr<cmpApi::response::Response> ask(const std::string& command, cmpApi::Values params = {})
    {
        cmpApi::CallResponder responder(context);
        std::shared_ptr<cmpApi::response::Response> response;
        responder.apiCall(
            command, 2,
            [&](const cmpApi::Values& answer) {
                if (!cmpApi::isAnswer(answer)) return;
                if (const auto* held = answer.front().getIf<std::shared_ptr<cmpApi::response::Response>>()) {
                    response = *held;
                }
            },
            std::move(params));
        return response;
    }

    static std::set<std::int32_t> vendorIds(const TCFData& data)
    {
        std::set<std::int32_t> ids;
        for (const auto& vendor : data.vendors) ids.insert(vendor.id);
        return ids;
    }

    static const services::tcf::interfaces::TCFVendor* vendor(const TCFData& data, std::int32_t id)
    {
        const auto found =
            std::find_if(data.vendors.begin(), data.vendors.end(), [&](const auto& item) { return item.id == id; });
        return found == data.vendors.end() ? nullptr : &*found;
    }
};

// ---- Start-up ----

TEST_F(TCFFacadeTest, FirstRunSetsUpTheModelOnceAndOpensTheUI)
{
    editTCF([](boost::json::object& tcf) { tcf["selectedVendorIds"] = boost::json::array{10, 8, 10}; });

    const auto started = startTCF();

    ASSERT_EQ(started.successes, 1) << started.message;
    EXPECT_EQ(started.value->variant, UI_VARIANT::TCF);
    EXPECT_EQ(started.value->initialLayer, INITIAL_VIEW::FIRST_LAYER);
    const auto data = facade->getTCFData();
    ASSERT_TRUE(data.has_value());
    // A repeated id is one vendor; a first run seeds legitimate interest.
    EXPECT_EQ(data->vendors.size(), 2u);
    EXPECT_EQ(vendorIds(*data), (std::set<std::int32_t>{8, 10}));
    for (const auto& item : data->vendors) EXPECT_TRUE(item.legitimateInterestConsent) << item.id;
    // The UI is open: the keys hold the current string, the CMP API shows it.
    ASSERT_TRUE(stored(TC_STRING_KEY).has_value());
    const auto ping = std::dynamic_pointer_cast<cmpApi::response::Ping>(ask("ping"));
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->displayStatus, cmpApi::DisplayStatus::VISIBLE);
    EXPECT_EQ(ping->cmpId, 314);

    ASSERT_EQ(acceptAll().successes, 1);
    const auto disclosed = device().fetchTCFData().vendorsDisclosed;
    EXPECT_EQ(std::set<std::int32_t>(disclosed.begin(), disclosed.end()), (std::set<std::int32_t>{8, 10}));
}

// The CMP API and IABTCF_gdprApplies follow the publisher's option alike.
TEST_F(TCFFacadeTest, CmpApiAndKeysAgreeOnGdprApplies)
{
    for (const bool applies : {true, false}) {
        SCOPED_TRACE(applies);
        editTCF([&](boost::json::object& tcf) { tcf["gdprApplies"] = applies; });
        ASSERT_EQ(startTCF().successes, 1);
        ASSERT_EQ(acceptAll().successes, 1);

        EXPECT_EQ(stored("IABTCF_gdprApplies"), applies ? "1" : "0");
        const auto ping = ask("ping");
        ASSERT_NE(ping, nullptr);
        EXPECT_EQ(ping->gdprApplies, applies);
        const auto data = std::dynamic_pointer_cast<cmpApi::response::TCData>(ask("getTCData"));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->gdprApplies, applies);
        if (applies) {
            EXPECT_EQ(data->tcString, stored(TC_STRING_KEY));
        }
    }
}

TEST_F(TCFFacadeTest, LaterStartRestoresTheStoredChoicesAndKeepsObjections)
{
    ASSERT_EQ(startTCF().successes, 1);
    ASSERT_EQ(acceptAll().successes, 1);
    // The user objects to vendor 8's legitimate interest and drops vendor 10.
    ASSERT_EQ(
        updateChoices(TCFUserDecisions{std::nullopt, std::nullopt,
                                       std::vector<TCFUserDecisionOnVendor>{{8, true, false}, {10, false, false}}})
            .successes,
        1);
    const std::string before = device().fetchTCString();

    newProcess();
    const auto later = startTCF();

    ASSERT_EQ(later.successes, 1) << later.message;
    EXPECT_EQ(later.value->variant, UI_VARIANT::TCF);
    // TCF decisions alone do not mark the user as having acted.
    EXPECT_EQ(later.value->initialLayer, INITIAL_VIEW::FIRST_LAYER);
    const auto data = facade->getTCFData();
    ASSERT_TRUE(data.has_value());
    ASSERT_NE(vendor(*data, 8), nullptr);
    EXPECT_TRUE(vendor(*data, 8)->consent);
    EXPECT_FALSE(vendor(*data, 8)->legitimateInterestConsent);
    ASSERT_NE(vendor(*data, 10), nullptr);
    EXPECT_FALSE(vendor(*data, 10)->consent);
    ASSERT_NE(vendor(*data, 21), nullptr);
    EXPECT_TRUE(vendor(*data, 21)->consent);
    EXPECT_EQ(device().fetchTCString(), before);
}

// After a service decision the user has acted: a later start answers NONE,
// and the CMP API has the stored string loaded without showing the UI.
TEST_F(TCFFacadeTest, LaterStartAfterAServiceDecisionClosesTheUI)
{
    ASSERT_EQ(startTCF().successes, 1);
    Outcome<bool> decided;
    facade->acceptAllServices(
        services::dataFacade::CONSENT_TYPE::EXPLICIT, [&] { ++decided.successes; },
        [&](const VXError&) { ++decided.failures; });
    ASSERT_EQ(decided.successes, 1);
    ASSERT_EQ(acceptAll(TCF_DECISION_UI_LAYER::FIRST_LAYER).successes, 1);
    const std::string accepted = device().fetchTCString();

    newProcess();
    const auto later = startTCF();

    ASSERT_EQ(later.successes, 1) << later.message;
    EXPECT_EQ(later.value->initialLayer, INITIAL_VIEW::NONE);
    EXPECT_EQ(later.value->variant, UI_VARIANT::TCF);
    const auto ping = std::dynamic_pointer_cast<cmpApi::response::Ping>(ask("ping"));
    ASSERT_NE(ping, nullptr);
    EXPECT_NE(ping->displayStatus, cmpApi::DisplayStatus::VISIBLE);
    const auto data = std::dynamic_pointer_cast<cmpApi::response::TCData>(ask("getTCData"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->eventStatus, cmpApi::EventStatus::TC_LOADED);
    EXPECT_EQ(data->tcString, stored(TC_STRING_KEY));
    expectOneStoredString();
    EXPECT_EQ(TCString::decode(device().fetchTCString(), *context).vendorConsents.ids(),
              TCString::decode(accepted, *context).vendorConsents.ids());
}

// A stored TCF record that is broken or tampered with never stops the start:
// it is read as absent (or its unknown vendors skipped), and the next decision
// stores a sound one.
TEST_F(TCFFacadeTest, BrokenOrTamperedStoredRecordStillStarts)
{
    const std::vector<std::pair<const char*, std::string>> records = {
        {"not JSON", "{vendorsDisclosed:"},
        {"not a TC string", R"({"vendorsDisclosed":[8],"tcString":"!!not-base64!!"})"},
        {"truncated TC string", R"({"vendorsDisclosed":[8],"tcString":"CPz"})"},
        {"wrong types", R"({"vendorsDisclosed":"8","tcString":5})"},
        {"ids the list lacks or no vendor can have", R"({"vendorsDisclosed":[8,3000,-1],"tcString":""})"},
    };
    for (const auto& [name, record] : records) {
        SCOPED_TRACE(name);
        newProcess();
        ASSERT_TRUE(device().setValue("vx_tcf", record));

        const auto started = startTCF();

        ASSERT_EQ(started.successes, 1) << started.message;
        EXPECT_EQ(started.value->variant, UI_VARIANT::TCF);
        EXPECT_EQ(vendorIds(*facade->getTCFData()), SELECTED_VENDORS);
        ASSERT_EQ(acceptAll().successes, 1);
        expectOneStoredString();
        const auto disclosed = device().fetchTCFData().vendorsDisclosed;
        EXPECT_EQ(std::count(disclosed.begin(), disclosed.end(), 3000), 0);
    }
}

// The vendor list cannot be had: the start fails through onFailure, once,
// and the facade stays uninitialised.
TEST_F(TCFFacadeTest, VendorListFailureFailsTheStart)
{
    ScriptedAnswer serverError;
    serverError.status = 500;
    serverError.body = "{}";
    ScriptedAnswer stall;
    stall.delayMs = 5000;  // beyond the transport's idle limit
    const std::vector<std::pair<const char*, ScriptedAnswer>> answers = {{"500", serverError}, {"stall", stall}};
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        backend.server().answer("GET", "/tcf2/en.json", answer);

        const auto started = startTCF();

        ASSERT_EQ(started.failures, 1);
        EXPECT_EQ(started.message.rfind(TCF::INIT_TCF_ERROR, 0), 0u) << started.message;
        EXPECT_FALSE(facade->getSettings().has_value());
        // Without a vendor list no decision can be encoded.
        const auto accepted = acceptAll();
        EXPECT_EQ(accepted.failures, 1);
        EXPECT_FALSE(accepted.message.empty());
        EXPECT_FALSE(stored(TC_STRING_KEY).has_value());
        EXPECT_TRUE(device().fetchTCString().empty());
    }
}

// ---- Decisions ----

TEST_F(TCFFacadeTest, DecisionsStoreOneStringAndAnswerBeforeReturning)
{
    ASSERT_EQ(startTCF().successes, 1);

    const auto accepted = acceptAll(TCF_DECISION_UI_LAYER::SECOND_LAYER);
    EXPECT_TRUE(accepted.beforeReturn);
    ASSERT_EQ(accepted.successes, 1) << accepted.message;
    expectOneStoredString();
    {
        TCModel model = decodedStoredString();
        EXPECT_EQ(model.getConsentScreen(), services::iabtcf::core::model::StringOrNumber::Int(2));
        for (const std::int32_t id : SELECTED_VENDORS) EXPECT_TRUE(model.vendorConsents.has(id)) << id;
        EXPECT_TRUE(model.purposeConsents.has(1));
    }

    const auto denied = denyAll(TCF_DECISION_UI_LAYER::FIRST_LAYER);
    EXPECT_TRUE(denied.beforeReturn);
    ASSERT_EQ(denied.successes, 1) << denied.message;
    expectOneStoredString();
    {
        TCModel model = decodedStoredString();
        EXPECT_EQ(model.getConsentScreen(), services::iabtcf::core::model::StringOrNumber::Int(1));
        for (const std::int32_t id : SELECTED_VENDORS) EXPECT_FALSE(model.vendorConsents.has(id)) << id;
        EXPECT_FALSE(model.purposeConsents.has(1));
    }

    // Within one list a later item wins.
    const auto updated = updateChoices(
        TCFUserDecisions{std::vector<TCFUserDecisionOnPurpose>{{1, true, false}, {3, true, false}, {1, false, false}},
                         std::vector<TCFUserDecisionOnSpecialFeature>{{1, true}},
                         std::vector<TCFUserDecisionOnVendor>{{21, false, false}, {21, true, false}}});
    EXPECT_TRUE(updated.beforeReturn);
    ASSERT_EQ(updated.successes, 1) << updated.message;
    expectOneStoredString();
    TCModel model = decodedStoredString();
    EXPECT_FALSE(model.purposeConsents.has(1));
    EXPECT_TRUE(model.purposeConsents.has(3));
    EXPECT_TRUE(model.specialFeatureOptins.has(1));
    EXPECT_TRUE(model.vendorConsents.has(21));
    EXPECT_FALSE(model.vendorConsents.has(8));
}

TEST_F(TCFFacadeTest, EveryDecisionPostsItsStringToTheBackend)
{
    ASSERT_EQ(startTCF().successes, 1);
    settleSaves(1);
    const std::size_t before = savesWithAction("onTcfStringChange");

    ASSERT_EQ(acceptAll().successes, 1);
    const std::string accepted = device().fetchTCString();
    ASSERT_EQ(denyAll().successes, 1);
    const std::string denied = device().fetchTCString();

    EXPECT_TRUE(queue.runUntil([&] { return savesWithAction("onTcfStringChange") >= before + 2; }, ANSWER_TIMEOUT_MS));
    queue.runFor(100);
    const auto bodies = backend.saveBodies();
    for (const std::string& string : {accepted, denied}) {
        EXPECT_TRUE(std::any_of(bodies.begin(), bodies.end(), [&](const std::string& body) {
            return body.find("onTcfStringChange") != std::string::npos && body.find(string) != std::string::npos;
        }));
    }
    // Accepted by the backend: nothing is left to send again.
    EXPECT_TRUE(services::deviceStorage::readConsentBuffer(device().getConsentBuffer()).empty());
}

// The process ends between the decision and its post: the consent buffer
// keeps the TC-string row, and the next run sends it with the same string.
TEST_F(TCFFacadeTest, DecisionSurvivesAnEndBeforeItsPost)
{
    ASSERT_EQ(startTCF().successes, 1);
    settleSaves(1);
    backend.failAllSaves();

    ASSERT_EQ(acceptAll().successes, 1);
    const std::string accepted = device().fetchTCString();
    facade.reset();

    const auto buffer = services::deviceStorage::readConsentBuffer(device().getConsentBuffer());
    const auto row = std::find_if(buffer.begin(), buffer.end(),
                                  [&](const auto& entry) { return entry.second.consentString == accepted; });
    ASSERT_NE(row, buffer.end());
    EXPECT_EQ(row->second.record.consent.action, CONSENT_ACTION::TCF_STRING_CHANGE);

    backend.stopFailingSaves();
    const std::size_t sent = backend.saveRequests().size();
    newProcess();
    create(TCF_SETTINGS_ID);
    settleSaves(sent + 1);
    const auto bodies = backend.saveBodies();
    EXPECT_TRUE(std::any_of(bodies.begin() + static_cast<std::ptrdiff_t>(sent), bodies.end(),
                            [&](const std::string& body) { return body.find(accepted) != std::string::npos; }));
}

// ---- Fixed answers ----

TEST_F(TCFFacadeTest, OperationsWithoutAModelAnswerTheirFixedFailure)
{
    struct Case {
        const char* name;
        std::function<void(Vardenix&, Vardenix::Callback, Vardenix::OnFailure)> call;
        const char* message;
    };
    const TCFUserDecisions decisions{std::vector<TCFUserDecisionOnPurpose>{{1, true, false}}, std::nullopt,
                                     std::nullopt};
    const std::vector<Case> cases = {
        {"acceptAllForTCF",
         [](Vardenix& v, auto ok, auto fail) { v.acceptAllForTCF(TCF_DECISION_UI_LAYER::FIRST_LAYER, ok, fail); },
         TCF::ACCEPT_ALL_DISCLOSED_ERROR},
        {"denyAllForTCF",
         [](Vardenix& v, auto ok, auto fail) { v.denyAllForTCF(TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail); },
         TCF::DENY_ALL_DISCLOSED_ERROR},
        {"updateChoicesForTCF",
         [&](Vardenix& v, auto ok, auto fail) {
             v.updateChoicesForTCF(decisions, TCF_DECISION_UI_LAYER::SECOND_LAYER, ok, fail);
         },
         TCF::UPDATE_CHOICES_ERROR},
        {"setTCFUIAsOpen", [](Vardenix& v, auto ok, auto fail) { v.setTCFUIAsOpen(ok, fail); },
         TCF::SET_UI_AS_OPEN_ERROR},
        {"setTCFUIAsClosed", [](Vardenix& v, auto ok, auto fail) { v.setTCFUIAsClosed(ok, fail); },
         TCF::SET_UI_AS_CLOSED_ERROR},
    };
    // TCF off: initialised, but the TCF service was never set up.
    for (const char* settingsId : {TCF_SETTINGS_ID, GDPR_SETTINGS_ID}) {
        SCOPED_TRACE(settingsId);
        Vardenix& vardenix = create(settingsId);
        if (std::string(settingsId) == GDPR_SETTINGS_ID) {
            ASSERT_EQ(initialize(vardenix).successes, 1);
        }
        for (const auto& row : cases) {
            SCOPED_TRACE(row.name);
            CapturedConsole console;
            const auto answered = run([&](auto ok, auto fail) { row.call(vardenix, ok, fail); });
            EXPECT_TRUE(answered.beforeReturn);
            EXPECT_EQ(answered.failures, 1);
            EXPECT_EQ(answered.message.rfind(row.message, 0), 0u) << answered.message;
            EXPECT_FALSE(console.contains(NOT_INITIALIZED_ERROR));
        }
        const auto data = vardenix.getTCFData();
        EXPECT_TRUE(!data || (data->vendors.empty() && data->purposes.empty() && data->stacks.empty()));
        EXPECT_FALSE(stored(TC_STRING_KEY).has_value());
    }
}

// A layer outside the enumeration names none: refused with the facade's own
// text, nothing stored.
TEST_F(TCFFacadeTest, DecisionWithoutAValidLayerIsRefused)
{
    ASSERT_EQ(startTCF().successes, 1);
    ASSERT_EQ(acceptAll().successes, 1);
    const std::string before = device().fetchTCString();
    const auto noLayer = static_cast<TCF_DECISION_UI_LAYER>(7);
    const TCFUserDecisions decisions{std::vector<TCFUserDecisionOnPurpose>{{1, false, false}}, std::nullopt,
                                     std::nullopt};

    for (const auto& answered : {denyAll(noLayer), acceptAll(noLayer), updateChoices(decisions, noLayer)}) {
        EXPECT_TRUE(answered.beforeReturn);
        EXPECT_EQ(answered.failures, 1);
        EXPECT_EQ(answered.message, REQUIRES_FROM_LAYER);
    }
    EXPECT_EQ(device().fetchTCString(), before);
}

// ---- Language ----

// A language the settings offer reloads the vendor-list texts in it; one the
// vendor list has no translation for falls back to English texts.
TEST_F(TCFFacadeTest, ChangeLanguageSwitchesTheVendorListTexts)
{
    for (const char* language : {"fr", "xx"}) {
        std::filesystem::copy_file(fixtures.settingsFile(TCF_SETTINGS_ID, "en"),
                                   fixtures.settingsFile(TCF_SETTINGS_ID, language));
        fixtures.edit(TCF_SETTINGS_ID, language,
                      [&](boost::json::object& document) { document["language"] = language; });
    }
    const auto offer = [](boost::json::object& document) {
        document["languagesAvailable"] = boost::json::array{"en", "fr", "xx"};
    };
    for (const char* language : {"en", "fr", "xx"}) fixtures.edit(TCF_SETTINGS_ID, language, offer);
    {
        const auto file = fixtures.settingsFile(TCF_SETTINGS_ID, "en").parent_path() / "languages.json";
        std::ofstream(file, std::ios::trunc) << R"({"languagesAvailable":["en","fr","xx"],"editableLanguages":["en"]})";
    }
    // The sample templates exist in English only; every language gets them.
    backend.server().answer("POST", "/aggregator",
                            ScriptedAnswer{.body = std::string(R"({"fileName":")") + TCF_TEMPLATES_FILE + "\"}"});
    ASSERT_EQ(startTCF().successes, 1);
    const auto purposeName = [&](std::int32_t id) {
        const auto data = facade->getTCFData();
        for (const auto& purpose : data->purposes) {
            if (purpose.id == id) return purpose.name;
        }
        return std::string();
    };
    const std::string english = purposeName(2);
    ASSERT_FALSE(english.empty());

    for (const auto& [language, translated] : std::vector<std::pair<std::string, bool>>{{"fr", true}, {"xx", false}}) {
        SCOPED_TRACE(language);
        Outcome<bool> changed;
        facade->changeLanguage(
            language, [&] { ++changed.successes; },
            [&](const VXError& error) {
                ++changed.failures;
                changed.message = error.message;
            });
        EXPECT_TRUE(queue.runUntil([&] { return changed.calls() > 0; }, ANSWER_TIMEOUT_MS));
        queue.runUntilIdle();
        ASSERT_EQ(changed.successes, 1) << changed.message;
        EXPECT_EQ(purposeName(2) != english, translated) << purposeName(2);
    }
}

// ---- What the consent screen gets ----

TEST_F(TCFFacadeTest, TCFDataFollowsTheSettingsAndTheChoices)
{
    editTCF([](boost::json::object& tcf) {
        tcf["purposeOneTreatment"] = true;
        tcf["selectedVendorIds"] = boost::json::array{8, 3000, 10, 8};
    });
    ASSERT_EQ(startTCF().successes, 1);

    const auto data = facade->getTCFData();
    ASSERT_TRUE(data.has_value());
    // Unknown ids skipped, repeats once.
    EXPECT_EQ(data->vendors.size(), 2u);
    EXPECT_EQ(vendorIds(*data), (std::set<std::int32_t>{8, 10}));
    std::set<std::int32_t> purposes;
    for (const auto& purpose : data->purposes) EXPECT_TRUE(purposes.insert(purpose.id).second) << purpose.id;
    // Purpose-one treatment leaves purpose 1 out.
    EXPECT_EQ(purposes.count(1), 0u);
    EXPECT_EQ(purposes.count(2), 1u);
    std::set<std::int32_t> stacks;
    for (const auto& stack : data->stacks) stacks.insert(stack.id);
    EXPECT_EQ(stacks, (std::set<std::int32_t>{1, 42}));

    ASSERT_EQ(updateChoices(TCFUserDecisions{std::vector<TCFUserDecisionOnPurpose>{{2, true, false}}, std::nullopt,
                                             std::vector<TCFUserDecisionOnVendor>{{10, true, false}}})
                  .successes,
              1);
    const auto after = facade->getTCFData();
    ASSERT_TRUE(after.has_value());
    ASSERT_NE(vendor(*after, 10), nullptr);
    EXPECT_TRUE(vendor(*after, 10)->consent);
    const auto purpose2 = std::find_if(after->purposes.begin(), after->purposes.end(),
                                       [](const auto& purpose) { return purpose.id == 2; });
    ASSERT_NE(purpose2, after->purposes.end());
    EXPECT_TRUE(purpose2->consent);
}

// ---- A stored string that cannot be used ----

// The stored string held the user's choices; one that cannot be read has
// lost them. The user is asked again, from the state of a first run (the old
// record's vendors are not taken as disclosed), and the string is replaced
// once: the next start meets no unusable string and still asks, until the
// user decides.
TEST_F(TCFFacadeTest, UnusableStoredStringAsksAgainAndIsReplacedOnce)
{
    constexpr const char* BASE64URL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> spoil;
        bool serviceSpecific;
    };
    // The first character holds the core segment's 6-bit version.
    auto version = [&](int value) {
        return [value, BASE64URL](const std::string& valid) { return BASE64URL[value] + valid.substr(1); };
    };
    auto truncated = [](const std::string& valid) { return valid.substr(0, 20); };
    auto garbage = [](const std::string&) { return std::string("garbage"); };
    const std::vector<Case> cases = {
        {"Version0", version(0), true}, {"Version3", version(3), true}, {"Version4", version(4), true},
        {"Version5", version(5), true}, {"Version6", version(6), true}, {"Version7", version(7), true},
        {"Truncated", truncated, true}, {"Garbage", garbage, true},     {"GarbageNotServiceSpecific", garbage, false},
    };

    // A first run on a fresh device: what a user who never decided is shown.
    const auto first = startTCF();
    ASSERT_EQ(first.successes, 1) << first.message;
    const TCFData firstRun = *facade->getTCFData();
    auto decide = [&] {
        Outcome<bool> decided;
        facade->acceptAllServices(
            services::dataFacade::CONSENT_TYPE::EXPLICIT, [&] { ++decided.successes; },
            [&](const VXError&) { ++decided.failures; });
        ASSERT_EQ(decided.successes, 1);
        ASSERT_EQ(denyAll(TCF_DECISION_UI_LAYER::FIRST_LAYER).successes, 1);
    };
    decide();

    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        editTCF([&](boost::json::object& tcf) { tcf["scope"] = row.serviceSpecific ? "GLOBAL" : "SERVICE"; });
        // The user decided, and the record names the vendors shown then.
        const services::deviceStorage::StorageTCF decided = device().fetchTCFData();
        ASSERT_EQ(decodedStoredString().getConsentScreen().asInt(), 1);
        ASSERT_FALSE(decided.vendorsDisclosed.empty());
        const std::string unusable = row.spoil(decided.tcString);
        ASSERT_TRUE(device().saveTCFData({decided.vendorsDisclosed, unusable}));

        newProcess();
        std::string replacement;
        {
            CapturedConsole console;
            const auto asked = startTCF();
            ASSERT_EQ(asked.successes, 1) << asked.message;
            EXPECT_EQ(asked.value->initialLayer, INITIAL_VIEW::FIRST_LAYER);
            EXPECT_TRUE(console.contains("Vardenix: Unable to init TCF: "));
            EXPECT_EQ(*facade->getTCFData(), firstRun);
            // Replaced by a string that holds no decision, in the record and
            // the keys alike.
            replacement = device().fetchTCString();
            EXPECT_NE(replacement, unusable);
            EXPECT_EQ(decodedStoredString().getConsentScreen().asInt(), 0);
            EXPECT_TRUE(device().fetchTCFData().vendorsDisclosed.empty());
            EXPECT_EQ(stored(TC_STRING_KEY), replacement);
        }

        // Not decided yet: asked again, from the same state, and the
        // replacement stays.
        newProcess();
        {
            CapturedConsole console;
            const auto again = startTCF();
            ASSERT_EQ(again.successes, 1) << again.message;
            EXPECT_EQ(again.value->initialLayer, INITIAL_VIEW::FIRST_LAYER);
            EXPECT_FALSE(console.contains("Vardenix: Unable to init TCF"));
            EXPECT_EQ(*facade->getTCFData(), firstRun);
            EXPECT_EQ(device().fetchTCString(), replacement);
            EXPECT_EQ(stored(TC_STRING_KEY), replacement);
        }

        // Once the user has decided, the asking ends.
        decide();
        newProcess();
        const auto after = startTCF();
        ASSERT_EQ(after.successes, 1) << after.message;
        EXPECT_EQ(after.value->initialLayer, INITIAL_VIEW::NONE);
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
