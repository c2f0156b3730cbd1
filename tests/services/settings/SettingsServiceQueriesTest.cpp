/*
 * Checks what the settings service answers once settings are held, without loading any: the tests
 * build records by hand, install them with setSettings and query them. Categories are the
 * backbone, since services are listed by walking the categories in order, and the expected lists
 * rely on that order. The static helpers take and return values, while the setters and putServices
 * change the held record. The last tests also use the device storage for the version comparison
 * and the backend for the user's country. Tests with case tables share one service between rounds,
 * so each round installs its own settings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "services/api/Errors.h"
#include "services/dataFacade/ConsentHistory.h"
#include "services/deviceStorage/StorageSettings.h"
#include "tests/services/settings/SettingsServiceFixture.h"
#include "tests/support/FakeBackend.h"

namespace vardenix::services::settings::servicetest {
namespace {

using api::Errors;
using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using dataFacade::ConsentHistory;
using sdk::UserDecision;
using vardenix::testing::ScriptedAnswer;

using Texts = std::vector<std::string>;
using Ordinals = std::vector<std::int32_t>;

// Callers vary only the timestamp. The fractions used, .5 and .25, are exact in binary, so
// comparing copied histories with == does not depend on rounding.
ConsentHistory entry(double timestamp)
{
    ConsentHistory history;
    history.action = CONSENT_ACTION::INITIAL_PAGE_LOAD;
    history.status = true;
    history.type = CONSENT_TYPE::IMPLICIT;
    history.language = "en";
    history.timestamp = timestamp;
    history.versions = {"SDK-1.0.0", "1.0.0", "3.2.1"};
    return history;
}

// Texts are derived from the id, so services with different ids differ in several fields and a
// mix-up shows in a full comparison. Each service starts with one history entry, which lets tests
// notice an entry that is added or lost.
Service makeService(const std::string& id, const std::string& slug, bool essential, bool status)
{
    Service service;
    service.id = id;
    service.name = "Name of " + id;
    service.description = "About " + id;
    // Both description fields start out equal; one test below sets them apart on purpose.
    service.serviceDescription = service.description;
    service.version = "1.0.0";
    service.categorySlug = slug;
    service.consent = Consent{{entry(1700000000.5)}, status};
    service.isEssential = essential;
    service.processorId = "processor-" + id;
    return service;
}

Category makeCategory(const std::string& slug, bool essential, std::vector<Service> services)
{
    // The third argument is true for the slug "none" alone, so the slug and that flag agree in
    // these samples.
    return Category::make("Description of " + slug, essential, slug == "none", "Label of " + slug, std::move(services),
                          slug);
}

// essential: E1 (essential, given), E2 (essential, given)
// functional: F1 (refused), F2 (given)
// none: N1 (given)
// marketing: M1 (refused)
ExtendedSettings sampleSettings()
{
    ExtendedSettings settings;
    settings.controllerId = "controller";
    settings.id = "settings-id";
    settings.version = "3.2.1";
    // Only ui is filled and tcfui stays unset, which the base settings test relies on.
    settings.ui = UISettings{};
    // Tests address these by position: 1 is functional, 2 is none and 3 is marketing. Changing the
    // order here breaks their indexes and their expected lists.
    settings.categories = {
        makeCategory("essential", true,
                     {makeService("E1", "essential", true, true), makeService("E2", "essential", true, true)}),
        makeCategory("functional", false,
                     {makeService("F1", "functional", false, false), makeService("F2", "functional", false, true)}),
        makeCategory("none", false, {makeService("N1", "none", false, true)}),
        makeCategory("marketing", false, {makeService("M1", "marketing", false, false)}),
    };
    settings.dataExchangeSettings = {DataExchangeSetting{{"dataLayer"}, 0}};
    // Present but with default options; this does not switch TCF on, as that is the separate
    // isTcfEnabled field.
    settings.tcf = TCFOptions{};
    return settings;
}

Texts idsOf(const std::vector<Service>& services)
{
    Texts ids;
    for (const auto& service : services) ids.push_back(service.id);
    return ids;
}

Texts slugsOf(const std::vector<Category>& categories)
{
    Texts slugs;
    for (const auto& category : categories) slugs.push_back(category.slug);
    return slugs;
}

class SettingsServiceQueries : public SettingsServiceFixture {};

TEST_F(SettingsServiceQueries, EveryReadOfUnsetSettingsFailsNamingSettings)
{
    // The list includes setters and the merge: they work on a held record, so without one they
    // have to fail like the getters and not create it. The static helpers are absent because they
    // need no record.
    const std::vector<std::pair<const char*, std::function<void(SettingsService&)>>> reads = {
        {"settings", [](SettingsService& s) { s.settings(); }},
        {"setControllerId", [](SettingsService& s) { s.setControllerId("x"); }},
        {"setCategories", [](SettingsService& s) { s.setCategories({}); }},
        {"getBaseSettings", [](SettingsService& s) { s.getBaseSettings(); }},
        {"getControllerId", [](SettingsService& s) { s.getControllerId(); }},
        {"getCategories", [](SettingsService& s) { s.getCategories(); }},
        {"getDataExchangeSettings", [](SettingsService& s) { s.getDataExchangeSettings(); }},
        {"getEssentialCategories", [](SettingsService& s) { s.getEssentialCategories(); }},
        {"getNonEssentialCategories", [](SettingsService& s) { s.getNonEssentialCategories(); }},
        {"getServices", [](SettingsService& s) { s.getServices(); }},
        {"getServicesByIds", [](SettingsService& s) { s.getServicesByIds({"E1"}); }},
        {"getCategoryBySlug", [](SettingsService& s) { s.getCategoryBySlug("essential"); }},
        {"getServicesWithConsent", [](SettingsService& s) { s.getServicesWithConsent(); }},
        {"shouldShowFirstLayerOnVersionChange", [](SettingsService& s) { s.shouldShowFirstLayerOnVersionChange(); }},
        {"isTCFEnabled", [](SettingsService& s) { s.isTCFEnabled(); }},
        {"getTCFVendorIds", [](SettingsService& s) { s.getTCFVendorIds(); }},
        {"getTCFStacksIds", [](SettingsService& s) { s.getTCFStacksIds(); }},
        {"getTCFPublisherCountryCode", [](SettingsService& s) { s.getTCFPublisherCountryCode(); }},
        {"getTCFPurposeOneTreatment", [](SettingsService& s) { s.getTCFPurposeOneTreatment(); }},
        {"getTCFIsServiceSpecific", [](SettingsService& s) { s.getTCFIsServiceSpecific(); }},
        {"mergeServicesIntoExistingCategories", [](SettingsService& s) { s.mergeServicesIntoExistingCategories({}); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        try {
            // The service is shared by all rounds and never receives settings, so a setter that
            // quietly created a record would make the later entries fail.
            read(*service);
            ADD_FAILURE() << "no failure";
        } catch (const std::logic_error& e) {
            // The message has to name what is unset; the exception type alone would not tell a
            // caller.
            EXPECT_NE(std::string(e.what()).find("settings"), std::string::npos) << e.what();
        }
    }

    int calls = 0;
    // The missing record is thrown straight from the call and not passed to the error callback.
    EXPECT_THROW(
        service->shouldAcceptAllImplicitlyOnInit([&](bool) { ++calls; }, [&](const sdk::VXError&) { ++calls; }),
        std::logic_error);
    // Runs whatever the failed call may have queued, so that a late callback would still be
    // counted.
    queue.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST_F(SettingsServiceQueries, ResetInstanceInstallsTheEmptySettings)
{
    service->setSettings(sampleSettings());
    // After a reset, reads succeed and give defaults, unlike on a service that never had settings,
    // where they throw.
    service->resetInstance();
    EXPECT_EQ(service->settings(), ExtendedSettings{});
    EXPECT_TRUE(service->getServices().empty());
    // The empty settings carry no TCF options, so the country code falls back to its default.
    EXPECT_EQ(service->getTCFPublisherCountryCode(), "DE");
    EXPECT_TRUE(service->getTCFVendorIds().empty());
    EXPECT_FALSE(service->shouldShowFirstLayerOnVersionChange());
}

TEST_F(SettingsServiceQueries, QueriesFollowCategoryOrder)
{
    service->setSettings(sampleSettings());
    // The essential flag of the category decides the split, not its slug, and "none" falls on the
    // non-essential side.
    EXPECT_EQ(slugsOf(service->getEssentialCategories()), (Texts{"essential"}));
    EXPECT_EQ(slugsOf(service->getNonEssentialCategories()), (Texts{"functional", "none", "marketing"}));
    // The catch-all service N1 is listed here, whereas getServicesByIds leaves it out.
    EXPECT_EQ(idsOf(service->getServices()), (Texts{"E1", "E2", "F1", "F2", "N1", "M1"}));
    // F1 and M1 were refused; the others keep their category order.
    EXPECT_EQ(idsOf(service->getServicesWithConsent()), (Texts{"E1", "E2", "F2", "N1"}));
    EXPECT_EQ(idsOf(SettingsService::getServicesFromCategories(service->getNonEssentialCategories())),
              (Texts{"F1", "F2", "N1", "M1"}));
    EXPECT_EQ(service->getDataExchangeSettings(), sampleSettings().dataExchangeSettings);

    const Settings base = service->getBaseSettings();
    EXPECT_EQ(base.controllerId, "controller");
    EXPECT_EQ(base.id, "settings-id");
    EXPECT_EQ(base.version, "3.2.1");
    EXPECT_EQ(base.ui, sampleSettings().ui);
    // The base settings keep the variant that is set and don't invent the other one.
    EXPECT_FALSE(base.tcfui.has_value());
}

TEST_F(SettingsServiceQueries, CategoryBySlugAnswersTheFirstMatch)
{
    ExtendedSettings settings = sampleSettings();
    // A second category with the same slug lands at index 4. It is essential and empty, so it
    // can't be confused with the one at index 1.
    settings.categories.push_back(makeCategory("functional", true, {}));
    service->setSettings(settings);
    const auto found = service->getCategoryBySlug("functional");
    ASSERT_TRUE(found.has_value());
    // The earlier category wins, compared in full.
    EXPECT_EQ(*found, settings.categories[1]);
    // The match is exact: case counts, and an empty slug finds nothing.
    EXPECT_FALSE(service->getCategoryBySlug("Functional").has_value());
    EXPECT_FALSE(service->getCategoryBySlug("").has_value());
}

TEST_F(SettingsServiceQueries, ServicesByIdsSkipTheCatchAllCategory)
{
    ExtendedSettings settings = sampleSettings();
    // The same id in a second category is answered from both.
    settings.categories[3].services.push_back(makeService("F2", "marketing", false, false));
    service->setSettings(settings);
    struct Case {
        Texts ids;
        Texts expected;
    };
    // Ids act as a filter over the categories. N1 exists but sits in the catch-all category, so
    // asking for it gives an empty list just as an unknown id does, and asking for N1 and F1 gives
    // F1 alone. F2 sits in two categories and comes back twice.
    const std::vector<Case> cases = {
        {{"M1", "E1"}, {"E1", "M1"}},  // in the order of the categories, not of the ids
        {{"N1"}, {}},
        {{"N1", "F1"}, {"F1"}},
        {{"F2"}, {"F2", "F2"}},
        {{"unknown"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        EXPECT_EQ(idsOf(service->getServicesByIds(c.ids)), c.expected);
    }
}

TEST_F(SettingsServiceQueries, CategoryFiltersReturnNewListsAndKeepTheirInput)
{
    const ExtendedSettings settings = sampleSettings();
    EXPECT_EQ(slugsOf(SettingsService::removeNoneCategory(settings.categories)),
              (Texts{"essential", "functional", "marketing"}));

    // Emptying the services of positions 1 and 2 leaves "functional" and "none" with nothing in
    // them.
    ExtendedSettings withEmpty = settings;
    withEmpty.categories[1].services.clear();
    withEmpty.categories[2].services.clear();
    const ExtendedSettings before = withEmpty;
    const ExtendedSettings cleaned = SettingsService::removeEmptyCategories(withEmpty);
    // The input must still hold its empty categories, as the filter works on a copy.
    EXPECT_EQ(withEmpty, before);
    EXPECT_EQ(slugsOf(cleaned.categories), (Texts{"essential", "marketing"}));
    // Builds the expected record from the input with only the category list exchanged, so a filter
    // that disturbed another field fails the comparison.
    ExtendedSettings expected = before;
    expected.categories = cleaned.categories;
    EXPECT_EQ(cleaned, expected);
}

TEST_F(SettingsServiceQueries, TcfGettersAndTheirDefaults)
{
    struct Case {
        const char* what;
        std::optional<TCFOptions> tcf;
        std::string countryCode;
        Ordinals vendors;
        Ordinals stacks;
        bool purposeOne;
        bool serviceSpecific;
    };
    // Each option differs from the value expected when TCF options are absent, so a getter that
    // ignored the record would be caught.
    TCFOptions full;
    full.publisherCountryCode = "FR";
    full.vendorIds = {8, 10};
    full.stackIds = {42};
    full.purposeOneTreatment = true;
    full.isServiceSpecific = true;
    // Returns a copy of the full options with only the country code replaced, so the other getters
    // have to keep their values.
    const auto withCode = [&](std::string code) {
        TCFOptions options = full;
        options.publisherCountryCode = std::move(code);
        return options;
    };
    // A code made of nothing but white space counts as missing and gives "DE", while the vendor
    // and stack lists stay untouched. A code with at least one other character is returned as it
    // is: " at" keeps its leading blank and its lower case.
    const std::vector<Case> cases = {
        {"no tcf", std::nullopt, "DE", {}, {}, false, false},
        {"every option", full, "FR", {8, 10}, {42}, true, true},
        {"empty code", withCode(""), "DE", {8, 10}, {42}, true, true},
        {"two blanks", withCode("  "), "DE", {8, 10}, {42}, true, true},
        {"tab and line end", withCode("\t\n"), "DE", {8, 10}, {42}, true, true},
        {"code kept as written", withCode(" at"), " at", {8, 10}, {42}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExtendedSettings settings = sampleSettings();
        settings.tcf = c.tcf;
        service->setSettings(settings);
        EXPECT_EQ(service->getTCFPublisherCountryCode(), c.countryCode);
        EXPECT_EQ(service->getTCFVendorIds(), c.vendors);
        EXPECT_EQ(service->getTCFStacksIds(), c.stacks);
        EXPECT_EQ(service->getTCFPurposeOneTreatment(), c.purposeOne);
        EXPECT_EQ(service->getTCFIsServiceSpecific(), c.serviceSpecific);
    }
}

TEST_F(SettingsServiceQueries, BulkDecisionSetsNonEssentialServicesOnly)
{
    // Gives E1, E2, F1, F2, N1, M1, of which the first two are essential.
    const std::vector<Service> services = SettingsService::getServicesFromCategories(sampleSettings().categories);
    for (const CONSENT_STATUS status : {CONSENT_STATUS::TRUE, CONSENT_STATUS::FALSE}) {
        SCOPED_TRACE(status == CONSENT_STATUS::TRUE ? "TRUE" : "FALSE");
        const std::vector<Service> updated = SettingsService::updateServicesWithConsent(services, status);
        ASSERT_EQ(updated.size(), services.size());
        for (std::size_t i = 0; i < services.size(); ++i) {
            SCOPED_TRACE(services[i].id);
            if (services[i].isEssential) {
                // Compared whole, because a bulk refusal must not reach an essential service in
                // any field.
                EXPECT_EQ(updated[i], services[i]);
                continue;
            }
            // Starts from the input and changes only the status, so the comparison also shows that
            // no history entry is added; recording the decision is not part of this step.
            Service expected = services[i];
            expected.consent.status = status == CONSENT_STATUS::TRUE;
            EXPECT_EQ(updated[i], expected);
        }
    }
}

TEST_F(SettingsServiceQueries, PerServiceDecisionsTakeTheFirstDecisionOfEachId)
{
    std::vector<Service> services = SettingsService::getServicesFromCategories(sampleSettings().categories);
    // An essential service stays consented even when a decision refuses it.
    const std::vector<UserDecision> decisions = {
        {"E1", false}, {"F1", true}, {"F2", false}, {"F1", false}, {"M1", true}};
    const std::vector<Service> updated = SettingsService::updateServicesWithConsents(services, decisions);
    // Order and number have to match, since the loop below pairs the two lists by index.
    ASSERT_EQ(idsOf(updated), idsOf(services));
    // In the order E1, E2, F1, F2, N1, M1. E1 ignores its refusal, E2 and N1 have no decision and
    // keep true, F1 and M1 turn to true, and F2 turns to false.
    const std::vector<bool> statuses = {true, true, true, false, true, true};
    for (std::size_t i = 0; i < updated.size(); ++i) {
        SCOPED_TRACE(updated[i].id);
        EXPECT_EQ(updated[i].consent.status, statuses[i]);
        // A decision changes the status only; the history is carried over as it was.
        EXPECT_EQ(updated[i].consent.history, services[i].consent.history);
    }
    // N1 has no decision: unchanged.
    EXPECT_EQ(updated[4], services[4]);
    // The refused essential service is unchanged as a whole, not just in its status.
    EXPECT_EQ(updated[0], services[0]);
}

TEST_F(SettingsServiceQueries, DecisionCopiesCarryTheDescriptionTwin)
{
    Service drifted = makeService("F1", "functional", false, false);
    // Sets the two description fields apart, so that it shows which one the copies carry.
    drifted.serviceDescription = "set apart by the host";
    const auto bulk = SettingsService::updateServicesWithConsent({drifted}, CONSENT_STATUS::TRUE);
    const auto single = SettingsService::updateServicesWithConsents({drifted}, {{"F1", true}});
    // Both ways of applying a decision write description into serviceDescription, so the copy
    // reads "About F1" and the separate text is gone.
    EXPECT_EQ(bulk[0].serviceDescription, drifted.description);
    EXPECT_EQ(single[0].serviceDescription, drifted.description);
}

TEST_F(SettingsServiceQueries, MergeReplacesServicesByIdAndLeavesTheSettingsAlone)
{
    service->setSettings(sampleSettings());
    const ExtendedSettings before = service->settings();

    Service f1 = makeService("F1", "functional", false, true);
    // A second history entry makes the replacement visible beyond the status, showing that the
    // whole service is exchanged.
    f1.consent.history.push_back(entry(1700000100.25));
    Service firstM1 = makeService("M1", "marketing", false, true);
    // Has the same id as firstM1 but the opposite status, which shows which of two duplicates is
    // used.
    Service secondM1 = makeService("M1", "marketing", false, false);
    // Its category exists but its id does not. Services are matched by id, so it must not be added
    // to "functional".
    const Service stray = makeService("unknown", "functional", false, true);

    const std::vector<Category> merged = service->mergeServicesIntoExistingCategories({f1, stray, firstM1, secondM1});
    // The merge answers with a new list; storing it is left to the caller.
    EXPECT_EQ(service->settings(), before);

    std::vector<Category> expected = before.categories;
    // Replaced services keep their place. Of the two updates for M1 the first is used, and the
    // unknown one leaves no trace.
    expected[1].services[0] = f1;
    expected[3].services[0] = firstM1;
    EXPECT_EQ(merged, expected);

    // With nothing to match, the answer equals the held categories.
    EXPECT_EQ(service->mergeServicesIntoExistingCategories({stray}), before.categories);
    EXPECT_EQ(service->mergeServicesIntoExistingCategories({}), before.categories);
}

// A service listed in two categories takes the update in both places, whether
// the updated services are copied or taken over; the device's record lists
// each place, and untouched services stay as they were.
TEST_F(SettingsServiceQueries, PutServicesFillsEveryPlaceOfAnId)
{
    // Appends F1 to marketing, so it stands at position 0 of category 1 and at position 1 of
    // category 3.
    const auto withSharedF1 = [] {
        ExtendedSettings settings = sampleSettings();
        settings.categories[3].services.push_back(settings.categories[1].services[0]);
        return settings;
    };
    Service f1 = makeService("F1", "functional", false, true);
    f1.consent.history.push_back(entry(1700000100.25));
    // A later update for the same id with the opposite status; the first one has to win in both
    // places.
    const Service secondF1 = makeService("F1", "functional", false, false);

    using Put = std::function<deviceStorage::StorageSettings(SettingsService&, std::vector<Service>)>;
    // Inside the lambdas updated is a named variable and would be passed as an lvalue. The second
    // way needs std::move to hand it over as an rvalue.
    const std::vector<std::pair<const char*, Put>> ways = {
        {"copied", [](SettingsService& s, std::vector<Service> updated) { return s.putServices(updated); }},
        {"taken over",
         [](SettingsService& s, std::vector<Service> updated) { return s.putServices(std::move(updated)); }},
    };
    for (const auto& [name, put] : ways) {
        SCOPED_TRACE(name);
        // Installed afresh for each way, since putServices changes the held record and the second
        // round would otherwise start from the first one's result.
        service->setSettings(withSharedF1());
        const deviceStorage::StorageSettings stored = put(*service, {f1, secondF1});

        std::vector<Category> expected = withSharedF1().categories;
        expected[1].services[0] = f1;
        // The second place needs the full service too. An implementation that moved the update
        // into the first place would leave this one hollow.
        expected[3].services[1] = f1;
        EXPECT_EQ(service->settings().categories, expected);
        EXPECT_EQ(idsOf(service->getServices()), (Texts{"E1", "E2", "F1", "F2", "N1", "M1", "F1"}));
        // One record per place and not per id: six distinct services, with F1 counted twice.
        ASSERT_EQ(stored.services.size(), 7u);
        // In the list E1, E2, F1, F2, N1, M1, F1 the updated service stands at 2 and 6.
        for (const std::size_t at : {std::size_t{2}, std::size_t{6}}) {
            EXPECT_EQ(stored.services[at].history, f1.consent.history);
            EXPECT_TRUE(stored.services[at].status);
        }
        // Index 5 is M1, which had no update and keeps its single entry.
        EXPECT_EQ(stored.services[5].history, withSharedF1().categories[3].services[0].consent.history);
    }
}

TEST_F(SettingsServiceQueries, SettersChangeTheHeldRecord)
{
    service->setSettings(sampleSettings());
    // Kept as a reference on purpose: the checks below read through it, so they hold only if the
    // setters change the record in place.
    const ExtendedSettings& held = service->settings();
    service->setControllerId("restored");
    // The filter builds a separate list, so the held categories change only when setCategories is
    // called.
    std::vector<Category> categories = SettingsService::removeNoneCategory(held.categories);
    service->setCategories(categories);
    EXPECT_EQ(held.controllerId, "restored");
    EXPECT_EQ(service->getControllerId(), "restored");
    EXPECT_EQ(held.categories, categories);
    // Fields without a setter call keep their value.
    EXPECT_EQ(held.id, "settings-id");
}

TEST_F(SettingsServiceQueries, FirstLayerOnVersionChange)
{
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::string current;
        // The word 0 stands for the first version part, 1 for the second and 2 for the third, as
        // the cases below show.
        Ordinals rules;
        bool expected;
    };
    // Each rule compares its own part for inequality, without regard to the others. From 1.9.9 to
    // 2.0.0 rule 1 applies because 9 differs from 0, but from 1.9.9 to 2.0.9 rule 2 does not, as
    // both end in 9. Parts are compared as text, so "01" differs from "1", and an absent or empty
    // part differs from "0". One matching rule is enough, and words outside 0 to 2 are ignored.
    const std::vector<Case> cases = {
        {"no stored settings", std::nullopt, "2.0.0", {0, 1, 2}, false},
        {"no rules", "1.0.0", "2.0.0", {}, false},
        {"same version", "1.2.3", "1.2.3", {0, 1, 2}, false},
        {"minor change, major rule", "1.2.0", "1.3.0", {0}, false},
        {"minor change, minor rule", "1.2.0", "1.3.0", {1}, true},
        {"major change, minor rule", "1.9.9", "2.0.0", {1}, true},
        {"major change, patch rule", "1.9.9", "2.0.9", {2}, false},
        {"patch change, patch rule", "1.2.3", "1.2.4", {2}, true},
        {"patch change, major and minor rules", "1.2.3", "1.2.4", {0, 1}, false},
        {"parts are texts", "1.01.0", "1.1.0", {1}, true},
        {"unknown words ignored", "1.2.3", "2.3.4", {-1, 3}, false},
        {"rules in any order", "1.2.3", "1.2.4", {-1, 2, 0}, true},
        {"missing patch part differs", "1.2", "1.2.0", {2}, true},
        {"missing patch part on both sides", "1.2", "1.2", {2}, false},
        {"empty part counts", "1..3", "1.0.3", {1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) {
            // Only the stored version matters here; the service list is left empty. Saving has to
            // succeed, or the case would compare against the version of an earlier round.
            EXPECT_TRUE(
                storage.saveSettings(deviceStorage::StorageSettings{"controller", "settings-id", "en", {}, *c.stored}));
        } else {
            // The store outlives a round, so a case without stored settings has to clear it
            // explicitly.
            EXPECT_TRUE(storage.clear());
        }
        ExtendedSettings settings = sampleSettings();
        settings.version = c.current;
        settings.showFirstLayerOnVersionChange = c.rules;
        service->setSettings(settings);
        EXPECT_EQ(service->shouldShowFirstLayerOnVersionChange(), c.expected);
    }
}

TEST_F(SettingsServiceQueries, ImplicitAcceptanceOutsideTheEU)
{
    struct Case {
        const char* what;
        bool acceptAllOutsideEU;
        bool tcf;
        std::string countryCode;
        bool lookupFails;
        std::optional<bool> expected;  // nullopt: onError
        // The number of country requests expected. Zero also means that the answer must come
        // before the call returns.
        std::size_t lookups;
    };
    // The first two cases name a country outside the EU and still answer false, so the setting and
    // the TCF switch are checked before the country is asked for. A failed lookup goes to the
    // error callback and is not turned into a false.
    const std::vector<Case> cases = {
        {"not allowed", false, false, "US", false, false, 0},
        {"TCF on", true, true, "US", false, false, 0},
        {"user in the EU", true, false, "DE", false, false, 1},
        {"user outside the EU", true, false, "US", false, true, 1},
        {"lookup fails", true, false, "US", true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A country found in an earlier round would be reused and the expected lookup would not
        // happen, so the location is reset first.
        location->resetInstance();
        backend.server().clearRequests();
        backend.setCountry(c.countryCode, "Country " + c.countryCode);
        if (c.lookupFails) {
            ScriptedAnswer failure;
            failure.status = 500;
            backend.setLocationAnswer(failure);
        } else {
            // Withdraws a scripted failure, so that the country set above is what the backend
            // reports.
            backend.setLocationAnswer(std::nullopt);
        }
        ExtendedSettings settings = sampleSettings();
        settings.acceptAllImplicitlyOutsideEU = c.acceptAllOutsideEU;
        settings.isTcfEnabled = c.tcf;
        service->setSettings(settings);

        // The callbacks refer to this local, so the queue has to be idle before the round ends.
        Outcome<bool> outcome;
        service->shouldAcceptAllImplicitlyOnInit(
            [&](bool accept) {
                ++outcome.successes;
                outcome.value = accept;
            },
            [&](const sdk::VXError& error) {
                ++outcome.errors;
                outcome.message = error.message;
            });
        if (c.lookups == 0) {
            EXPECT_EQ(outcome.calls(), 1) << "answers before returning";
        }
        // Returns true straight away when the answer came inside the call, so both kinds of case
        // can share this line.
        EXPECT_TRUE(queue.runUntil([&] { return outcome.calls() > 0; }, 10000));
        queue.runUntilIdle();
        EXPECT_EQ(outcome.calls(), 1);
        if (c.expected) {
            // Also fails when the error callback fired, because the value is then still unset.
            EXPECT_EQ(outcome.value, c.expected);
        } else {
            EXPECT_EQ(outcome.errors, 1);
            EXPECT_EQ(outcome.message, Errors::FETCH_USER_COUNTRY);
        }
        // Counts requests of any kind, so it also shows that the question triggers nothing besides
        // the lookup.
        EXPECT_EQ(backend.server().requestCount(), c.lookups);
    }
}

TEST_F(SettingsServiceQueries, ImplicitAcceptanceAnswersAtOnceOnceTheCountryIsKnown)
{
    backend.setCountry("US", "United States");
    ExtendedSettings settings = sampleSettings();
    settings.acceptAllImplicitlyOutsideEU = true;
    service->setSettings(settings);

    int answers = 0;
    service->shouldAcceptAllImplicitlyOnInit([&](bool) { ++answers; }, [](const sdk::VXError&) {});
    // The first question needs a lookup; the test can't go on without its answer, because the
    // country would still be unknown.
    ASSERT_TRUE(queue.runUntil([&] { return answers > 0; }, 10000));

    // Unset until the callback runs. Since the queue is not pumped before the check, a value here
    // can only have been delivered inside the call.
    std::optional<bool> second;
    service->shouldAcceptAllImplicitlyOnInit([&](bool accept) { second = accept; }, [](const sdk::VXError&) {});
    EXPECT_EQ(second, true);
    queue.runUntilIdle();
    // Checked after the queue is idle, so a lookup repeated in the background would be counted as
    // well.
    EXPECT_EQ(backend.server().requestCount(), 1u);
}

}  // namespace
}  // namespace vardenix::services::settings::servicetest
