// TCF decisions and UI state against the sample backend's real vendor list:
// what the TC string carries, that the device, the IABTCF_ keys, the CMP API
// and the backend agree on it, and how failures are answered.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/KeyValueStore.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/core/TCString.h"
#include "tests/services/tcf/TCFServiceHarness.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::tcf {
namespace {

using harness::Harness;
using harness::Outcome;
using interfaces::TCFUserDecisionOnPurpose;
using interfaces::TCFUserDecisionOnSpecialFeature;
using interfaces::TCFUserDecisionOnVendor;
using interfaces::TCFUserDecisions;

std::vector<std::int32_t> ids(const iabtcf::core::model::Vector& vector)
{
    return vector.ids();
}

// A harness with the TCF publisher's settings (vendors 8, 10, 21, 28, 32,
// 50, 52; stacks 1 and 42) set up.
struct Ready : Harness {
    Ready()
    {
        loadSettings();
        EXPECT_EQ(initialize().successes, 1);
    }

    // The device holds one string everywhere.
    void expectOneStoredString()
    {
        const std::string stored = storage.fetchTCString();
        EXPECT_FALSE(stored.empty());
        EXPECT_EQ(key("IABTCF_TCString"), stored);
        EXPECT_EQ(iabtcf::cmpApi::CmpApiModel::of(*context).tcString, stored);
    }
};

TEST(TCFDecisions, AcceptAllOnTheSecondLayer)
{
    Ready h;

    const Outcome outcome = h.acceptAll(TCF_DECISION_UI_LAYER::SECOND_LAYER);

    EXPECT_EQ(outcome.successes, 1);
    EXPECT_TRUE(outcome.answeredInside);
    h.expectOneStoredString();
    const auto stored = h.storedModel();
    EXPECT_EQ(stored.getConsentScreen().asInt(), 2);
    EXPECT_EQ(stored.getCmpId().asInt(), 314);
    // Every selected vendor declares consent purposes; those with
    // legitimate-interest purposes get that bit too.
    EXPECT_EQ(ids(stored.vendorConsents), (std::vector<std::int32_t>{8, 10, 21, 28, 32, 50, 52}));
    EXPECT_TRUE(stored.vendorLegitimateInterests.has(8));
    EXPECT_FALSE(stored.vendorConsents.has(1)) << "not a selected vendor";
    EXPECT_TRUE(stored.purposeConsents.has(1));
    EXPECT_FALSE(stored.purposeLegitimateInterests.has(1)) << "purpose 1 never has legitimate interest";
    EXPECT_EQ(h.storage.fetchTCFData().vendorsDisclosed, (std::vector<std::int32_t>{8, 10, 21, 28, 32, 50, 52}));
    EXPECT_EQ(h.key("IABTCF_gdprApplies"), "1");
    EXPECT_EQ(iabtcf::cmpApi::CmpApiModel::of(*h.context).gdprApplies, true);

    const auto saves = h.waitForSaves(1);
    ASSERT_EQ(saves.size(), 1U);
    EXPECT_EQ(saves[0].first, "onTcfStringChange");
    EXPECT_EQ(saves[0].second, h.storage.fetchTCString());
}

TEST(TCFDecisions, DenyAfterAcceptClearsWhatVendorsAndStacksDeclare)
{
    Ready h;
    ASSERT_EQ(h.acceptAll().successes, 1);
    // A purpose no vendor or stack of this publisher declares keeps its bit.
    h.model().purposeConsents.set(11);

    const Outcome outcome = h.denyAll(TCF_DECISION_UI_LAYER::FIRST_LAYER);

    EXPECT_EQ(outcome.successes, 1);
    h.expectOneStoredString();
    const auto stored = h.storedModel();
    EXPECT_EQ(stored.getConsentScreen().asInt(), 1);
    EXPECT_EQ(ids(stored.vendorConsents), std::vector<std::int32_t>{});
    EXPECT_EQ(ids(stored.vendorLegitimateInterests), std::vector<std::int32_t>{});
    EXPECT_EQ(ids(stored.purposeConsents), (std::vector<std::int32_t>{11}));
    EXPECT_EQ(ids(stored.specialFeatureOptins), std::vector<std::int32_t>{});

    const auto saves = h.waitForSaves(2);
    ASSERT_EQ(saves.size(), 2U);
    EXPECT_EQ(saves[1].first, "onTcfStringChange");
    EXPECT_EQ(saves[1].second, h.storage.fetchTCString());
}

TEST(TCFDecisions, UpdateChoicesAppliesItemsInOrder)
{
    Ready h;
    const TCFUserDecisions decisions{
        std::vector<TCFUserDecisionOnPurpose>{{1, true, false}, {2, true, true}, {1, false, false}},
        std::vector<TCFUserDecisionOnSpecialFeature>{{1, true}, {1, false}, {2, true}},
        std::vector<TCFUserDecisionOnVendor>{{8, false, true}, {8, true, false}, {10, true, true}},
    };

    EXPECT_EQ(h.updateChoices(decisions).successes, 1);

    h.expectOneStoredString();
    const auto stored = h.storedModel();
    EXPECT_EQ(ids(stored.purposeConsents), (std::vector<std::int32_t>{2}));
    EXPECT_TRUE(stored.purposeLegitimateInterests.has(2));
    EXPECT_EQ(ids(stored.specialFeatureOptins), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(ids(stored.vendorConsents), (std::vector<std::int32_t>{8, 10}));
    EXPECT_FALSE(stored.vendorLegitimateInterests.has(8));
    EXPECT_TRUE(stored.vendorLegitimateInterests.has(10));
}

TEST(TCFDecisions, UpdateChoicesMakesAStringOnlyWhenAListIsGiven)
{
    Ready h;

    EXPECT_EQ(h.updateChoices({}).successes, 1);
    EXPECT_FALSE(h.key("vx_tcf").has_value());
    EXPECT_FALSE(h.key("IABTCF_TCString").has_value());

    EXPECT_EQ(h.updateChoices({std::vector<TCFUserDecisionOnPurpose>{}, std::nullopt, std::nullopt}).successes, 1);
    h.expectOneStoredString();
    EXPECT_EQ(h.waitForSaves(1).size(), 1U);
}

// Every path that publishes, the screen's open and close at every start as
// much as a decision, writes the publisher's own flag.
TEST(TCFDecisions, GdprAppliesFollowsThePublisherEverywhere)
{
    const std::vector<std::pair<const char*, std::function<Outcome(Harness&)>>> paths = {
        {"decision", [](Harness& h) { return h.acceptAll(); }},
        {"screen opens",
         [](Harness& h) { return h.run([&](auto done, auto failed) { h.tcf->setUIAsOpen(done, failed); }); }},
        {"screen closes",
         [](Harness& h) { return h.run([&](auto done, auto failed) { h.tcf->setUIAsClosed(done, failed); }); }},
    };
    for (const bool applies : {true, false}) {
        for (const auto& [name, publish] : paths) {
            SCOPED_TRACE(std::string(name) + (applies ? ", applies" : ", does not apply"));
            Harness h;
            h.loadSettings();
            h.options([&](settings::TCFOptions& o) { o.gdprApplies = applies; });
            ASSERT_EQ(h.initialize().successes, 1);

            ASSERT_EQ(publish(h).successes, 1);

            EXPECT_EQ(h.key("IABTCF_gdprApplies"), applies ? "1" : "0");
            EXPECT_EQ(iabtcf::cmpApi::CmpApiModel::of(*h.context).gdprApplies, applies);
        }
    }
}

// The TC string goes to the backend as an implicit save, whatever the
// decision and its layer.
TEST(TCFDecisions, EverySavePostsAnImplicitStringChange)
{
    Ready h;
    ASSERT_EQ(h.acceptAll(TCF_DECISION_UI_LAYER::FIRST_LAYER).successes, 1);
    ASSERT_EQ(h.denyAll(TCF_DECISION_UI_LAYER::SECOND_LAYER).successes, 1);
    ASSERT_EQ(h.updateChoices({std::vector<TCFUserDecisionOnPurpose>{{2, true, false}}, std::nullopt, std::nullopt})
                  .successes,
              1);

    const auto saves = h.waitForSaves(3);
    ASSERT_EQ(saves.size(), 3U);
    const std::vector<std::string> bodies = h.backend.saveBodies();
    for (std::size_t i = 0; i < saves.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(saves[i].first, "onTcfStringChange");
        const std::string& body = bodies[i];
        EXPECT_NE(body.find("\"implicit\""), std::string::npos) << body;
        EXPECT_EQ(body.find("\"explicit\""), std::string::npos) << body;
    }
}

TEST(TCFDecisions, WithoutAModelEveryOperationAnswersItsFixedText)
{
    Harness h;
    h.loadSettings();
    const TCFUserDecisions some{std::vector<TCFUserDecisionOnPurpose>{{1, true, true}}, std::nullopt, std::nullopt};
    const auto layer = TCF_DECISION_UI_LAYER::FIRST_LAYER;
    struct Case {
        std::function<void(modules::helpers::Done, modules::helpers::OnError)> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[&](auto done, auto failed) { h.tcf->acceptAllDisclosed(layer, done, failed); },
         "Something went wrong with TCF acceptAllDisclosed method"},
        {[&](auto done, auto failed) { h.tcf->denyAllDisclosed(layer, done, failed); },
         "Something went wrong with TCF denyAllDisclosed method"},
        {[&](auto done, auto failed) { h.tcf->updateChoices(some, layer, done, failed); },
         "Something went wrong with TCF updateChoices method"},
        {[&](auto done, auto failed) { h.tcf->setUIAsOpen(done, failed); },
         "Something went wrong with TCF setUIAsOpen method"},
        {[&](auto done, auto failed) { h.tcf->setUIAsClosed(done, failed); },
         "Something went wrong with TCF setUIAsClosed method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome outcome = h.run(c.call);
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_TRUE(outcome.answeredInside);
        EXPECT_EQ(outcome.message, c.message);
    }
    EXPECT_EQ(h.updateChoices({}).successes, 1) << "no list, nothing to do";
    EXPECT_FALSE(h.key("vx_tcf").has_value());
    EXPECT_FALSE(h.key("IABTCF_TCString").has_value());
}

// A process killed between two writes must not leave a stored string whose
// save the backend never gets: the string, its keys and the buffered save are
// one durable write, on the device before the save goes out.
TEST(TCFDecisions, OneDecisionIsOneWriteThatHoldsItsBufferedSave)
{
    Ready h;
    h.fs->commits = 0;

    h.tcf->acceptAllDisclosed(
        TCF_DECISION_UI_LAYER::SECOND_LAYER, [] {}, [](const sdk::VXError& error) { ADD_FAILURE() << error.message; });

    EXPECT_EQ(h.fs->commits, 1);
    platform::KeyValueStore disk(h.context->storeFolder() / platform::KeyValueStore::FILE_NAME);
    const std::string stored = h.storage.fetchTCString();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(disk.get("IABTCF_TCString"), stored);
    const auto buffered = deviceStorage::readConsentBuffer(disk.get("vx_consents_buffer").value_or(""));
    ASSERT_EQ(buffered.size(), 1U);
    EXPECT_EQ(buffered.begin()->second.record.consent.action, dataFacade::CONSENT_ACTION::TCF_STRING_CHANGE);
    EXPECT_EQ(buffered.begin()->second.consentString, stored);

    const auto saves = h.waitForSaves(1);
    ASSERT_EQ(saves.size(), 1U);
    EXPECT_EQ(saves[0], std::make_pair(std::string("onTcfStringChange"), stored));
}

// Each operation that publishes encodes the model once, for the string, the
// keys and the CMP API together; nothing decodes the string back. The CMP
// API gets a model of its own, which later changes of the service's model do
// not reach, and which reads as the stored string does.
TEST(TCFDecisions, EachPublishingOperationEncodesOnceAndDecodesNothing)
{
    struct Case {
        const char* name;
        std::function<void(Harness&, modules::helpers::Done, modules::helpers::OnError)> call;
    };
    const std::vector<Case> cases = {
        {"accept all",
         [](Harness& h, auto done, auto failed) {
             h.tcf->acceptAllDisclosed(TCF_DECISION_UI_LAYER::FIRST_LAYER, done, failed);
         }},
        {"deny all", [](Harness& h, auto done,
                        auto failed) { h.tcf->denyAllDisclosed(TCF_DECISION_UI_LAYER::SECOND_LAYER, done, failed); }},
        {"choices",
         [](Harness& h, auto done, auto failed) {
             TCFUserDecisions decisions;
             decisions.vendors = std::vector<TCFUserDecisionOnVendor>{{8, true, false}, {21, false, true}};
             h.tcf->updateChoices(decisions, TCF_DECISION_UI_LAYER::SECOND_LAYER, done, failed);
         }},
        {"screen opened", [](Harness& h, auto done, auto failed) { h.tcf->setUIAsOpen(done, failed); }},
        {"screen closed", [](Harness& h, auto done, auto failed) { h.tcf->setUIAsClosed(done, failed); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ready h;
        const auto before = iabtcf::core::TCString::counts();

        const Outcome outcome = h.run([&](auto done, auto failed) { c.call(h, done, failed); });

        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(iabtcf::core::TCString::counts().encodes - before.encodes, 1U);
        EXPECT_EQ(iabtcf::core::TCString::counts().decodes - before.decodes, 0U);
        const auto& cmp = iabtcf::cmpApi::CmpApiModel::of(*h.context);
        ASSERT_TRUE(cmp.tcModel);
        EXPECT_NE(cmp.tcModel.get(), h.tcf->tcModel().get());
        const auto published = iabtcf::core::TCString::decode(h.key("IABTCF_TCString").value_or(""), *h.context);
        EXPECT_EQ(cmp.tcModel->vendorConsents, published.vendorConsents);
        EXPECT_EQ(cmp.tcModel->lastUpdated, published.lastUpdated);
        const bool had8 = cmp.tcModel->vendorConsents.has(8);
        if (had8) {
            h.model().vendorConsents.unset(8);
        } else {
            h.model().vendorConsents.set(8);
        }
        EXPECT_EQ(cmp.tcModel->vendorConsents.has(8), had8);
    }
}

TEST(TCFDecisions, FailedCmpApiUpdateKeepsTheDecision)
{
    Ready h;
    iabtcf::cmpApi::CmpApiModel::of(*h.context).disabled = true;

    const Outcome outcome = h.acceptAll();

    EXPECT_EQ(outcome.errors, 1);
    EXPECT_EQ(outcome.message, "CmpApi Disabled");
    const std::string stored = h.storage.fetchTCString();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(h.key("IABTCF_TCString"), stored);
    EXPECT_EQ(h.storedModel().vendorConsents.has(8), true);
    const auto saves = h.waitForSaves(1);
    ASSERT_EQ(saves.size(), 1U);
    EXPECT_EQ(saves[0].second, stored);
}

TEST(TCFDecisions, UIStateRepublishesWithoutStoringOrPosting)
{
    Ready h;
    ASSERT_EQ(h.acceptAll().successes, 1);
    const auto record = h.key("vx_tcf");
    ASSERT_EQ(h.model().purposeConsents.has(2), true);
    h.model().purposeConsents.unset(2);  // a change no decision has published

    const Outcome opened = h.run([&](auto done, auto failed) { h.tcf->setUIAsOpen(done, failed); });

    EXPECT_EQ(opened.successes, 1);
    const auto& cmp = iabtcf::cmpApi::CmpApiModel::of(*h.context);
    EXPECT_EQ(cmp.displayStatus, iabtcf::cmpApi::DisplayStatus::VISIBLE);
    EXPECT_EQ(h.key("vx_tcf"), record);
    EXPECT_EQ(cmp.tcString, h.key("IABTCF_TCString"));
    EXPECT_NE(h.key("IABTCF_TCString"), h.storage.fetchTCString());
    EXPECT_EQ(h.key("IABTCF_PurposeConsents").value_or("").substr(0, 2), "10");

    const Outcome closed = h.run([&](auto done, auto failed) { h.tcf->setUIAsClosed(done, failed); });
    EXPECT_EQ(closed.successes, 1);
    EXPECT_EQ(cmp.displayStatus, iabtcf::cmpApi::DisplayStatus::HIDDEN);
    EXPECT_EQ(h.waitForSaves(1).size(), 1U) << "only the decision was posted";
}

TEST(TCFDecisions, SetUIAsOpenPrintsWhatWentWrong)
{
    Ready h;
    iabtcf::cmpApi::CmpApiModel::of(*h.context).disabled = true;
    testing::CapturedConsole console;

    const Outcome opened = h.run([&](auto done, auto failed) { h.tcf->setUIAsOpen(done, failed); });
    EXPECT_EQ(opened.message, "CmpApi Disabled");
    ASSERT_EQ(console.lines().size(), 1U);
    EXPECT_EQ(console.lines()[0].rfind("Something went wrong with TCF setUIAsOpen method: ", 0), 0U);
    EXPECT_NE(console.lines()[0].find("CmpApi Disabled"), std::string::npos);

    console.clear();
    const Outcome closed = h.run([&](auto done, auto failed) { h.tcf->setUIAsClosed(done, failed); });
    EXPECT_EQ(closed.message, "CmpApi Disabled");
    EXPECT_TRUE(console.lines().empty());
}

TEST(TCFDecisions, SuccessCallbackThatThrowsIsReportedAsAFailure)
{
    Ready h;
    int errors = 0;
    std::string message;
    h.tcf->acceptAllDisclosed(
        TCF_DECISION_UI_LAYER::FIRST_LAYER, [] { throw std::runtime_error("host failed"); },
        [&](const sdk::VXError& error) {
            ++errors;
            message = error.message;
        });
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(message, "host failed");
    EXPECT_FALSE(h.storage.fetchTCString().empty()) << "the decision stands";
}

}  // namespace
}  // namespace vardenix::services::tcf

namespace vardenix::services::tcf {
namespace {

// A host asks the CMP API for the vendor list without naming a version: it
// gets the list the service loaded, narrowed to the publisher's vendors,
// after a decision and after the screen opens alike.
TEST(TCFDecisions, GetVendorListWithoutAVersionAnswersTheLoadedList)
{
    const std::vector<std::pair<const char*, std::function<Outcome(Ready&)>>> publications = {
        {"decision", [](Ready& h) { return h.acceptAll(); }},
        {"screen opens",
         [](Ready& h) { return h.run([&](auto done, auto failed) { h.tcf->setUIAsOpen(done, failed); }); }},
    };
    for (const auto& [name, publish] : publications) {
        SCOPED_TRACE(name);
        Ready h;
        ASSERT_EQ(publish(h).successes, 1);
        iabtcf::cmpApi::CallResponder host(h.context);
        std::vector<iabtcf::cmpApi::Values> answers;
        host.apiCall("getVendorList", 2, [&](const iabtcf::cmpApi::Values& values) { answers.push_back(values); });

        ASSERT_EQ(answers.size(), 1U);
        ASSERT_TRUE(iabtcf::cmpApi::isAnswer(answers[0]));
        const auto* list = answers[0][0].getIf<std::shared_ptr<const iabtcf::core::model::gvl::VendorList>>();
        ASSERT_TRUE(list && *list);
        ASSERT_TRUE((*list)->vendors());
        EXPECT_EQ((*list)->vendors()->size(), 7U);
        EXPECT_EQ((*list)->vendorListVersion(), h.gvl().vendorListVersion());
    }
}

}  // namespace
}  // namespace vardenix::services::tcf

namespace vardenix::services::tcf {
namespace {

// What "accept all" consents to comes from the vendor list, never from the
// texts of the screen's language: a translation whose purposes or stacks are
// empty, null or keyed differently changes names, not consents. An id
// without a text shows under its number.
TEST(TCFDecisions, TheTranslationChangesTextsNeverWhatAcceptAllConsentsTo)
{
    Ready english;
    ASSERT_EQ(english.acceptAll().successes, 1);
    const auto expected = english.storedModel();
    const std::size_t purposesShown = english.tcf->getTCFData()->purposes.size();

    const std::string maps = R"("specialPurposes":{},"features":{},"specialFeatures":{})";
    const std::vector<std::pair<const char*, std::string>> translations = {
        {"empty purposes and stacks", "{" + maps + R"(,"purposes":{},"stacks":{}})"},
        {"null purposes and stacks", "{" + maps + R"(,"purposes":null,"stacks":null})"},
        {"keyed differently",
         "{" + maps +
             R"(,"purposes":{"101":{"id":101,"name":"x","description":"d","descriptionLegal":"l"}},)"
             R"("stacks":{"900":{"id":900,"name":"s","description":"d","purposes":[],"specialFeatures":[]}}})"},
    };
    for (const auto& [name, translation] : translations) {
        SCOPED_TRACE(name);
        Harness h;
        h.loadSettings();
        h.uiLanguage("fr");
        h.backend.server().answer("GET", "/tcf2/fr.json", testing::ScriptedAnswer{200, translation});
        ASSERT_EQ(h.initialize().successes, 1);
        ASSERT_EQ(h.gvl().getLanguage(), "FR");

        const auto data = h.tcf->getTCFData();
        ASSERT_EQ(data->purposes.size(), purposesShown);
        for (const auto& purpose : data->purposes) {
            if (purpose.description.empty()) {
                EXPECT_EQ(purpose.name, std::to_string(purpose.id));
            }
        }
        ASSERT_EQ(h.acceptAll().successes, 1);

        const auto stored = h.storedModel();
        EXPECT_EQ(ids(stored.purposeConsents), ids(expected.purposeConsents));
        EXPECT_EQ(ids(stored.purposeLegitimateInterests), ids(expected.purposeLegitimateInterests));
        EXPECT_EQ(ids(stored.specialFeatureOptins), ids(expected.specialFeatureOptins));
        EXPECT_EQ(h.key("IABTCF_PurposeConsents"), english.key("IABTCF_PurposeConsents"));
    }
}

}  // namespace
}  // namespace vardenix::services::tcf

namespace vardenix::services::tcf {
namespace {

// The screen offers a vendor's consent switch where the data says
// `showConsentToggle` and its legitimate-interest switch where it says
// `showLegitimateInterestConsentToggle`. Over the whole real list, a save
// with every switch on keeps exactly the choices those switches offer: no
// switch is shown that a save drops (a vendor without consent purposes once
// showed one whose "on" the TC string never held), none is missing for a
// choice a save keeps.
TEST(TCFDecisions, EverySwitchTheDataOffersIsKeptAndNoOtherOverTheRealList)
{
    Harness h;
    h.loadSettings();
    h.options([](settings::TCFOptions& o) {
        o.vendorIds.clear();
        for (std::int32_t id = 1; id <= 5000; ++id) o.vendorIds.push_back(id);
        o.stackIds.clear();
    });
    ASSERT_EQ(h.initialize().successes, 1);
    const auto data = h.tcf->getTCFData();
    ASSERT_TRUE(data.has_value());
    // Every vendor the list has not marked deleted.
    ASSERT_GT(data->vendors.size(), 800U);

    std::vector<TCFUserDecisionOnVendor> everyOn;
    for (const auto& vendor : data->vendors) everyOn.push_back({vendor.id, true, true});
    ASSERT_EQ(h.updateChoices({std::nullopt, std::nullopt, everyOn}).successes, 1);

    const auto stored = h.storedModel();
    int withoutConsent = 0;
    int withoutLegInt = 0;
    for (const auto& vendor : data->vendors) {
        SCOPED_TRACE("vendor " + std::to_string(vendor.id));
        EXPECT_EQ(stored.vendorConsents.has(vendor.id), vendor.showConsentToggle);
        EXPECT_EQ(stored.vendorLegitimateInterests.has(vendor.id), vendor.showLegitimateInterestConsentToggle);
        withoutConsent += vendor.showConsentToggle ? 0 : 1;
        withoutLegInt += vendor.showLegitimateInterestConsentToggle ? 0 : 1;
    }
    // Both sides of the rule are met in the real list.
    EXPECT_GT(withoutConsent, 0);
    EXPECT_LT(withoutConsent, static_cast<int>(data->vendors.size()));
    EXPECT_GT(withoutLegInt, 0);
}

}  // namespace
}  // namespace vardenix::services::tcf
