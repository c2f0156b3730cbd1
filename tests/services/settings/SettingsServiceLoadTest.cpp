/*
 * Checks the loading of settings from start to end: the settings document is fetched first, then
 * the consent templates it names, and if those can't be had, one generation request followed by
 * one more fetch. Each test scripts backend answers or removes files, calls load() and then
 * compares the held settings with the requests that were made. The request counts matter as much
 * as the result, since they show where a load stopped and that it did not retry further. Tests
 * that loop over cases clear the recorded requests at the start of each round, because the backend
 * and service are shared between rounds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "modules/records/Record.h"
#include "services/api/Errors.h"
#include "services/settings/Service.h"
#include "tests/services/settings/SettingsServiceFixture.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::settings::servicetest {
namespace {

namespace json = boost::json;
using api::Errors;
using vardenix::testing::CapturedConsole;
using vardenix::testing::SampleBackend;
using vardenix::testing::ScriptedAnswer;

using Texts = std::vector<std::string>;

ScriptedAnswer answerWith(int status, std::string body)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

std::string templatePath(const std::string& fileName)
{
    return "/consent-templates/" + fileName + ".json";
}

// Opened in binary mode so that the bytes are served exactly as stored. A file that can't be
// opened yields an empty string, not an error.
std::string fixtureText(const std::string& relative)
{
    std::ifstream in(SampleBackend::defaultFixtureRoot() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Texts slugsOf(const std::vector<Category>& categories)
{
    Texts slugs;
    for (const auto& category : categories) slugs.push_back(category.slug);
    return slugs;
}

Texts idsOf(const std::vector<Service>& services)
{
    Texts ids;
    for (const auto& service : services) ids.push_back(service.id);
    return ids;
}

// The length is tested as well as the alphabet, because a search for foreign characters alone
// would accept an empty text.
bool isLowerHex64(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class SettingsServiceLoad : public SettingsServiceFixture {};

TEST_F(SettingsServiceLoad, GdprFixtureLoadsMappedAndLogged)
{
    const auto outcome = load(GDPR_SETTINGS_ID, "controller-1");
    // Stops the test on a failed load, since settings() throws while no settings are held.
    ASSERT_EQ(outcome.successes, 1) << outcome.message;

    const ExtendedSettings& loaded = service->settings();
    EXPECT_EQ(loaded.controllerId, "controller-1");
    EXPECT_EQ(loaded.id, GDPR_SETTINGS_ID);
    EXPECT_EQ(loaded.version, "3.2.1");
    EXPECT_FALSE(loaded.isTcfEnabled);
    // The two variants exclude each other: a document without TCF fills ui and leaves tcfui unset,
    // and the TCF test below expects the reverse.
    EXPECT_TRUE(loaded.ui.has_value());
    EXPECT_FALSE(loaded.tcfui.has_value());
    EXPECT_EQ(loaded.showFirstLayerOnVersionChange, (std::vector<std::int32_t>{0, 1}));
    // The catch-all category holds a service here, so it stays.
    EXPECT_EQ(slugsOf(service->getCategories()),
              (Texts{"essential", "functional", "marketing", "analytics", "hidden-tech", "none"}));
    // Neither the first-layer template nor the deactivated one is a service.
    EXPECT_EQ(idsOf(service->getServices()), (Texts{"Ck3Ns8Wq1", "Px8Lm2Tz5", "Fg6Yt1Rb4", "Ad4Qw9Zn2", "Ay8Gs3Ho7",
                                                    "Rt5Ux3Jc8", "Sn2Er5Tg8", "Nw3Ox6Pi9"}));
    // The file existed: nothing was generated.
    EXPECT_EQ(requestsTo("POST", "/aggregator"), 0u);
    // One file carries the templates of all eight services, so a single request is enough.
    EXPECT_EQ(templateRequests(), 1u);

    const auto settingsLines = debugLinesStartingWith("Init Settings: ");
    // Has to stop the test when it fails, because the next line indexes the first element.
    ASSERT_EQ(settingsLines.size(), 1u);
    EXPECT_EQ(settingsLines[0], "Init Settings: " + modules::records::toString(loaded));
    const auto servicesLines = debugLinesStartingWith("Services: ");
    ASSERT_EQ(servicesLines.size(), 1u);
    // The prefix "Services: " is 10 characters long, so substr(10) leaves the bare JSON. Reading
    // it back in strict mode and comparing it with the held services shows that the logged line
    // loses nothing that the comparison covers.
    EXPECT_EQ(readServicesJson(servicesLines[0].substr(10), modules::records::ReadMode::Strict),
              service->getServices());
    // The settings line comes first.
    const auto settingsAt = std::find(debugLines.begin(), debugLines.end(), settingsLines[0]);
    const auto servicesAt = std::find(debugLines.begin(), debugLines.end(), servicesLines[0]);
    // Both iterators point into debugLines, so the smaller one is the line logged earlier.
    EXPECT_LT(settingsAt, servicesAt);
}

TEST_F(SettingsServiceLoad, TcfFixtureLoadsTheTcfVariantAndOptions)
{
    const auto outcome = load(TCF_SETTINGS_ID, "controller-2");
    ASSERT_EQ(outcome.successes, 1) << outcome.message;
    EXPECT_TRUE(service->isTCFEnabled());
    EXPECT_TRUE(service->settings().tcfui.has_value());
    EXPECT_FALSE(service->settings().ui.has_value());
    // The ids are compared as an ordered list, so a change of order fails here too.
    EXPECT_EQ(service->getTCFVendorIds(), (std::vector<std::int32_t>{8, 10, 21, 28, 32, 50, 52}));
    EXPECT_EQ(service->getTCFStacksIds(), (std::vector<std::int32_t>{1, 42}));
    ASSERT_TRUE(service->settings().tcf.has_value());
    EXPECT_EQ(service->settings().tcf->cmpId, 314);
    EXPECT_EQ(slugsOf(service->getCategories()), (Texts{"essential", "analytics"}));
}

TEST_F(SettingsServiceLoad, WithoutControllerIdEachLoadDrawsANewOne)
{
    // No controller id is passed, so the service has to supply one; the test above passes its own
    // and finds it unchanged.
    ASSERT_EQ(load(GDPR_SETTINGS_ID).successes, 1);
    const std::string first = service->getControllerId();
    ASSERT_EQ(load(GDPR_SETTINGS_ID).successes, 1);
    const std::string second = service->getControllerId();
    EXPECT_TRUE(isLowerHex64(first)) << first;
    EXPECT_TRUE(isLowerHex64(second)) << second;
    // Both loads use the same settings id and the same service, so the id can be neither derived
    // from the settings nor carried over from the first load.
    EXPECT_NE(first, second);
}

TEST_F(SettingsServiceLoad, FailedSettingsRequestEndsTheLoadBeforeAnyTemplateRequest)
{
    struct Case {
        const char* what;
        const char* settingsId;
        // When unset, nothing is scripted and the backend's own reply to an unknown settings id is
        // used.
        std::optional<ScriptedAnswer> answer;
        const char* expected;
    };
    // A missing document has its own message. A server error and a body that breaks off in the
    // middle of the JSON share another, so a parse failure counts as a failed fetch.
    const std::vector<Case> cases = {
        {"missing settings id (403)", "NoSuchId", std::nullopt, Errors::SETTINGS_NOT_FOUND},
        {"server error", GDPR_SETTINGS_ID, answerWith(500, "{}"), Errors::FETCH_SETTINGS},
        {"unreadable document", GDPR_SETTINGS_ID, answerWith(200, "{\"settingsId\":"), Errors::FETCH_SETTINGS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the zero counts below would cover earlier rounds as well.
        backend.server().clearRequests();
        if (c.answer) backend.server().answer("GET", "/settings/Qm7vR2xLd/latest/en.json", *c.answer);
        const auto outcome = load(c.settingsId);
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.message, c.expected);
        EXPECT_EQ(templateRequests(), 0u);
        EXPECT_EQ(requestsTo("POST", "/aggregator"), 0u);
        // No load has succeeded in this test, so there is still nothing to read; a failed load
        // must not leave a half-filled record behind.
        EXPECT_THROW(service->settings(), std::logic_error);
    }
}

// Every way the first template request can fail leads to one generation for
// the same request list and one fetch of the generated name.
TEST_F(SettingsServiceLoad, FirstTemplateFailureGeneratesOnceAndFetchesTheGeneratedName)
{
    struct Case {
        const char* what;
        // Prepares the backend so that the first template request fails in the way the case names.
        std::function<void(SampleBackend&)> arrange;
    };
    // The last case is the subtle one: the answer is valid JSON with status 200, but an empty list
    // lacks the templates the settings refer to, and that is treated like a failed request. The
    // scripted answers cover just the first request; the second one for the same path gets the
    // real file.
    const std::vector<Case> cases = {
        {"file not generated yet", [](SampleBackend& b) { b.removeConsentTemplateFile(GDPR_TEMPLATES); }},
        {"server error",
         [](SampleBackend& b) { b.server().answer("GET", templatePath(GDPR_TEMPLATES), answerWith(500, "[]")); }},
        {"unreadable answer",
         [](SampleBackend& b) { b.server().answer("GET", templatePath(GDPR_TEMPLATES), answerWith(200, "[{")); }},
        {"templates named by the settings are missing",
         [](SampleBackend& b) { b.server().answer("GET", templatePath(GDPR_TEMPLATES), answerWith(200, "[]")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend.server().clearRequests();
        c.arrange(backend);
        const auto outcome = load(GDPR_SETTINGS_ID, "controller-3");
        EXPECT_EQ(outcome.successes, 1) << outcome.message;
        EXPECT_EQ(requestsTo("POST", "/aggregator"), 1u);
        // The same request list leads to the same file name, which is why the path below is
        // requested twice.
        EXPECT_EQ(backend.generatedFileNames().back(), GDPR_TEMPLATES);
        // The first request fails and the second follows the generation.
        EXPECT_EQ(requestsTo("GET", templatePath(GDPR_TEMPLATES)), 2u);
        // The same number of services as in a load without detour, so the recovery loses none.
        EXPECT_EQ(service->getServices().size(), 8u);
    }
}

TEST_F(SettingsServiceLoad, GeneratedFileIsFetchedByTheNameTheGenerationAnswers)
{
    backend.removeConsentTemplateFile(GDPR_TEMPLATES);
    // The scripted name differs from the one the settings document leads to, so a service that
    // simply repeated its first request would miss the file.
    backend.server().answer("POST", "/aggregator", answerWith(200, R"({"fileName":"generated-elsewhere"})"));
    // Serves the regular template content under the other name, so the load can succeed only
    // through that name.
    backend.server().answer("GET", templatePath("generated-elsewhere"),
                            answerWith(200, fixtureText(std::string("consent-templates/") + GDPR_TEMPLATES + ".json")));
    const auto outcome = load(GDPR_SETTINGS_ID, "controller-4");
    EXPECT_EQ(outcome.successes, 1) << outcome.message;
    // This is the failed first attempt; it is not repeated once the new name is known.
    EXPECT_EQ(requestsTo("GET", templatePath(GDPR_TEMPLATES)), 1u);
    EXPECT_EQ(requestsTo("GET", templatePath("generated-elsewhere")), 1u);
}

// After one generation there is no further attempt; the settings loaded
// before stay.
TEST_F(SettingsServiceLoad, FailureAfterGenerationEndsTheLoadAndKeepsThePreviousSettings)
{
    ASSERT_EQ(load(GDPR_SETTINGS_ID, "controller-5").successes, 1);
    // A copy, because a reference would follow the held record and make the comparison below
    // meaningless.
    const ExtendedSettings before = service->settings();

    struct Case {
        const char* what;
        std::function<void(SampleBackend&)> arrange;
        const char* expected;
    };
    // Covers the three points at which the second half can fail: the generation itself, the fetch
    // of the generated file, and the check that the file holds the templates. The last two report
    // the same message.
    const std::vector<Case> cases = {
        {"generation fails", [](SampleBackend& b) { b.server().answer("POST", "/aggregator", answerWith(500, "{}")); },
         Errors::GENERATE_DATA_PROCESSING_SERVICES},
        {"generated file missing",
         [](SampleBackend& b) {
             b.server().answer("POST", "/aggregator", answerWith(200, R"({"fileName":"never-written"})"));
         },
         Errors::FETCH_DATA_PROCESSING_SERVICES},
        {"generated file still lacks a template",
         [](SampleBackend& b) {
             b.server().answer("POST", "/aggregator", answerWith(200, R"({"fileName":"incomplete"})"));
             b.server().answer("GET", templatePath("incomplete"), answerWith(200, "[]"));
         },
         Errors::FETCH_DATA_PROCESSING_SERVICES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend.server().clearRequests();
        // Removed in each round so that the first template request fails and the generation step
        // is reached.
        backend.removeConsentTemplateFile(GDPR_TEMPLATES);
        c.arrange(backend);
        const auto outcome = load(GDPR_SETTINGS_ID, "controller-other");
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.message, c.expected);
        EXPECT_EQ(requestsTo("POST", "/aggregator"), 1u);
        // A failed generation leaves it at one template request; the other two cases make a second
        // one for the generated name.
        EXPECT_LE(templateRequests(), 2u);
        // Compares the whole record, so the controller id has to be "controller-5" still and not
        // the one passed to the failed load.
        EXPECT_EQ(service->settings(), before);
    }
}

TEST_F(SettingsServiceLoad, CategoriesWithoutServicesAreDropped)
{
    // Every template of "analytics" deactivated and the catch-all template
    // removed: both categories end up empty.
    json::value document = json::parse(fixtureText("settings/Qm7vR2xLd/latest/en.json"));
    auto& templates = document.at("consentTemplates").as_array();
    // Erasing invalidates the current iterator, so the loop continues from the one erase returns
    // and advances by itself only when the element stays.
    for (auto it = templates.begin(); it != templates.end();) {
        auto& reference = it->as_object();
        if (reference.at("categorySlug") == "analytics") reference["isDeactivated"] = true;
        if (reference.at("categorySlug") == "none") {
            it = templates.erase(it);
        } else {
            ++it;
        }
    }
    // Serves the edited settings document while the template file stays as it is, so the
    // categories can empty only through the references.
    backend.server().answer("GET", "/settings/Qm7vR2xLd/latest/en.json", answerWith(200, json::serialize(document)));

    const auto outcome = load(GDPR_SETTINGS_ID, "controller-6");
    ASSERT_EQ(outcome.successes, 1) << outcome.message;
    // Six categories load from the unedited document; "analytics" and "none" are gone and the rest
    // keep their order.
    EXPECT_EQ(slugsOf(service->getCategories()), (Texts{"essential", "functional", "marketing", "hidden-tech"}));
    // Rt5Ux3Jc8 lives on as a sub-service of Ad4Qw9Zn2 only.
    EXPECT_EQ(idsOf(service->getServices()), (Texts{"Ck3Ns8Wq1", "Px8Lm2Tz5", "Fg6Yt1Rb4", "Ad4Qw9Zn2", "Sn2Er5Tg8"}));
}

// The caller's continuation runs outside the requests' failure handling: its
// exception is not a failed load, triggers no generation and reaches the
// queue's task boundary.
TEST_F(SettingsServiceLoad, ThrowingCallbackIsNotAFailedLoad)
{
    // Has to exist before the load, since the exception text is printed while the queue runs.
    CapturedConsole console;
    // load() counts the success before it calls this function, so the outcome shows one success
    // although the callback throws.
    const auto outcome = load(GDPR_SETTINGS_ID, "controller-7", [] { throw std::runtime_error("host failure"); });
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.errors, 0);
    EXPECT_EQ(requestsTo("POST", "/aggregator"), 0u);
    EXPECT_EQ(templateRequests(), 1u);
    // The loaded settings stay in place despite the exception.
    EXPECT_EQ(service->getControllerId(), "controller-7");
    EXPECT_TRUE(console.contains("host failure"));
}

TEST_F(SettingsServiceLoad, DestroyedServiceDropsTheLoadSilently)
{
    api->setSettingsId(GDPR_SETTINGS_ID);
    api->setJsonFileLanguage("en");
    int calls = 0;
    // The callbacks refer to a local counter, which is valid because the queue is drained before
    // the test returns.
    service->initSettings(
        std::nullopt, [&] { ++calls; }, [&](const sdk::VXError&) { ++calls; });
    // Destroyed while its request is still pending. The api stays alive, so the request can go on
    // and its answer finds no service.
    service.reset();
    // Waits for the request to reach the backend, so that the answer arrives after the
    // destruction.
    queue.runUntil([&] { return requestsTo("GET", "/settings/Qm7vR2xLd/latest/en.json") > 0; }, 10000);
    // Gives the answer time to come back, since the counts of zero below would otherwise prove
    // little.
    queue.runFor(1000);
    queue.runUntilIdle();
    EXPECT_EQ(calls, 0);
    // The chain ends with the settings answer; no follow-up request is made for a service that is
    // gone.
    EXPECT_EQ(templateRequests(), 0u);
}

}  // namespace
}  // namespace vardenix::services::settings::servicetest
