// Set-up of the TCF service against the sample backend's real vendor list:
// the seeded state of a first and a later start, the stored string, the
// language of the vendor-list texts, and every failure reaching onFailure.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/deviceStorage/StorageTCF.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "tests/services/iabtcf/core/TCCoreFixtures.h"
#include "tests/services/tcf/TCFServiceHarness.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::tcf {
namespace {

using harness::Harness;
using harness::Outcome;

// Yields the ids in ascending order with repeats gone, whatever order they were set in: a
// selection of 10, 8, 10 is expected back as 8, 10. Expected lists in the cases below have to be
// written sorted for that reason.
std::vector<std::int32_t> ids(const iabtcf::core::model::Vector& vector)
{
    return vector.ids();
}

// Searching backwards from position 0 can only match at index 0, so the text is not scanned any
// further. An empty prefix matches every text.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A version-1 string: purposes 1-3, vendors 8 and 21 by exception to a
// default consent over ids 1-21 (ranges 1-7 and 9-20 without).
std::string versionOneString()
{
    // The fields carry no names or separators, so order and widths alone make the string
    // decodable. Together they come to 252 bits, which is 42 base64 characters of 6 bits with no
    // padding needed. The first 6 bits hold the version, 1, so the string starts with 'B'.
    iabtcf::core::testing::Bits bits;
    bits.put(1, 6).put(15000000000, 36).put(15000000000, 36).put(10, 12).put(3, 12).put(1, 6).letters("EN");
    bits.put(7, 12).field({1, 2, 3}, 24);
    // Highest vendor id 21, range encoding, default consent on, two entries. With the default on,
    // the entries name the vendors without consent.
    bits.put(21, 16).put(1, 1).put(1, 1).put(2, 12);
    // Each entry is a range flag, a first id and a last id. Taking 1 to 7 and 9 to 20 out of 1 to
    // 21 leaves 8 and 21, the vendors StoredStringOfAnotherVersion expects.
    bits.put(1, 1).put(1, 16).put(7, 16).put(1, 1).put(9, 16).put(20, 16);
    return bits.base64();
}

// Runs on an empty store, so everything in the model after set-up comes from the settings and the
// vendor list. Nothing here is a user's choice yet.
TEST(TCFSetUp, FirstRunSeedsLegitimateInterestAndDisclosesTheSelectedVendors)
{
    Harness h;
    h.loadSettings();
    h.options([](settings::TCFOptions& o) {
        // Unsorted and with a repeat on purpose: the selection is handed back exactly as
        // configured, while the model's vectors hold each id once.
        o.vendorIds = {10, 8, 10};
        o.stackIds = {42};
        o.isServiceSpecific = false;
    });

    const Outcome outcome = h.initialize();

    EXPECT_EQ(outcome.successes, 1);
    // The flag is taken as soon as initialize returns, before the queue is driven. The callback
    // therefore came from the queue, after the download.
    EXPECT_FALSE(outcome.answeredInside) << "the vendor list had to be downloaded first";
    EXPECT_EQ(h.requestsTo("/tcf2/en.json"), 1U);
    EXPECT_EQ(h.tcf->getSelectedVendorIds(), (std::vector<std::int32_t>{10, 8, 10}));
    EXPECT_EQ(ids(h.model().vendorsDisclosed), (std::vector<std::int32_t>{8, 10}));
    EXPECT_EQ(ids(h.model().vendorLegitimateInterests), (std::vector<std::int32_t>{8, 10}));
    // Vendor 8 declares 1, 3, 4 / 2, 7, 8, 9; vendor 10 1, 2, 7 / 10; stack
    // 42 purposes 2 to 10.
    EXPECT_EQ(ids(h.model().purposeLegitimateInterests), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // True although the model already lists 8 and 10 as disclosed. The flag compares the selection
    // with what had been disclosed before this start, and on an empty store that is nothing.
    EXPECT_TRUE(h.tcf->selectedVendorsIncludeNonDisclosed());
    ASSERT_NE(h.gvl().vendors(), nullptr);
    // Three configured ids give two vendors, since the repeated 10 counts once.
    EXPECT_EQ(h.gvl().vendors()->size(), 2U) << "narrowed to the selected vendors";
    EXPECT_EQ(h.tcf->getCmpId(), "314");
    EXPECT_EQ(h.model().getPublisherCountryCode(), "DE");
    EXPECT_FALSE(h.key("vx_tcf").has_value()) << "nothing is stored before a decision";
    // The CMP API state hangs on the context rather than on the service, so set-up has to publish
    // the id there as well.
    EXPECT_EQ(iabtcf::cmpApi::CmpApiModel::of(*h.context).cmpId, 314);
}

// Three starts on one store: a first one with a decision, one with the same vendors, and one with
// vendor 21 added. The two scopes differ only in where the disclosed set comes from after the last
// start.
TEST(TCFSetUp, LaterStartKeepsTheUsersChoicesAndSeedsOnlyNewVendors)
{
    // Service-specific: the disclosed set is the stored record's, which the
    // last decision wrote; otherwise the selection joins the decoded one.
    struct Case {
        bool serviceSpecific;
        // Global: the stored 8 and 10 plus the newly selected 21. Service-specific: still 8 and
        // 10, because no decision has been made since 21 was added.
        std::vector<std::int32_t> disclosedAfterAddingVendor21;
    };
    for (const Case& c : {Case{false, {8, 10, 21}}, Case{true, {8, 10}}}) {
        SCOPED_TRACE(c.serviceSpecific ? "service-specific" : "global");
        Harness h;
        h.loadSettings();
        h.options([&](settings::TCFOptions& o) {
            o.vendorIds = {8, 10};
            o.isServiceSpecific = c.serviceSpecific;
        });
        ASSERT_EQ(h.initialize().successes, 1);
        // Each vendor entry is id, consent, legitimate interest: 8 consents but objects, 10
        // refuses both. The two groups left at nullopt carry no decision.
        ASSERT_EQ(
            h.updateChoices({std::nullopt, std::nullopt,
                             std::vector<interfaces::TCFUserDecisionOnVendor>{{8, true, false}, {10, false, false}}})
                .successes,
            1);
        // Kept to show that a start with unchanged vendors leaves the stored string byte for byte
        // as it was.
        const std::string stored = h.storage.fetchTCString();

        // Same vendors: the objections stand and nothing is new.
        Outcome again = h.restart();
        EXPECT_EQ(again.successes, 1);
        // restart builds a new TCF on the same context, so the list is at hand and the callback
        // runs before initialize returns. The first start could not do that.
        EXPECT_TRUE(again.answeredInside) << "the vendor list is cached in the process";
        // The first start seeded 8 and 10 here. Seeding them again would silently undo the user's
        // objection.
        EXPECT_EQ(ids(h.model().vendorLegitimateInterests), std::vector<std::int32_t>{});
        EXPECT_EQ(ids(h.model().vendorConsents), (std::vector<std::int32_t>{8}));
        EXPECT_FALSE(h.tcf->selectedVendorsIncludeNonDisclosed());
        EXPECT_EQ(h.storage.fetchTCString(), stored);

        // A vendor added by the publisher is seeded; the others keep their bits.
        h.options([](settings::TCFOptions& o) { o.vendorIds = {8, 10, 21}; });
        // The changed settings take effect only through the new TCF that restart builds. The
        // decision is read back from the store.
        again = h.restart();
        EXPECT_EQ(again.successes, 1);
        // Only 21 is seeded; 8 and 10 stay objected.
        EXPECT_EQ(ids(h.model().vendorLegitimateInterests), (std::vector<std::int32_t>{21}));
        EXPECT_EQ(ids(h.model().vendorsDisclosed), c.disclosedAfterAddingVendor21);
        // Holds in both scopes, even in the global one where the model's disclosed set already
        // contains 21, because the flag looks at the state before the selection joined it.
        EXPECT_TRUE(h.tcf->selectedVendorsIncludeNonDisclosed());
    }
}

// The user's objection survives any number of starts: what the user was
// shown (the disclosed vendors, the purposes on that screen, those only a
// stack offers too) is never seeded again; only what a newly disclosed
// vendor brings is.
TEST(TCFSetUp, DenyAllHoldsOverEveryStartAndOnlyNewVendorsAreSeeded)
{
    Harness h;
    h.loadSettings();  // the sample publisher: stacks 1 and 42 offer purposes 5 and 6, no vendor does
    ASSERT_EQ(h.initialize().successes, 1);
    ASSERT_EQ(h.denyAll().successes, 1);
    // The string written by the denial is the reference for every later start; none of them may
    // change it.
    const std::string stored = h.storage.fetchTCString();

    // Counts from 2 because the initialize above was the first start. Several rounds are needed to
    // catch a seed that creeps in only once an earlier start has changed some state.
    for (int start = 2; start <= 4; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ASSERT_EQ(h.restart().successes, 1);
        EXPECT_EQ(ids(h.model().purposeLegitimateInterests), std::vector<std::int32_t>{});
        EXPECT_EQ(ids(h.model().vendorLegitimateInterests), std::vector<std::int32_t>{});
        EXPECT_FALSE(h.tcf->selectedVendorsIncludeNonDisclosed());
        // What every start publishes tells the same story as the stored string.
        ASSERT_EQ(h.run([&](auto done, auto failed) { h.tcf->setUIAsClosed(done, failed); }).successes, 1);
        // Closing the UI publishes the key from the model in memory. If a start had seeded
        // anything, this string would differ from the stored one.
        EXPECT_EQ(h.key("IABTCF_TCString"), stored);
        // One character per purpose, 24 in all, and '0' throughout because every legitimate
        // interest was denied.
        EXPECT_EQ(h.key("IABTCF_PurposeLegitimateInterests"), std::string(24, '0'));
        EXPECT_EQ(h.storage.fetchTCString(), stored);
    }

    // Vendor 10 joins later: it is new, and so is purpose 10, which only it
    // declares among the vendors. Stack-only purposes stay as they were.
    Harness later;
    // A second harness has its own store and context, so the denial above does not reach this
    // part.
    later.loadSettings();
    // Starting with vendor 8 alone makes 8 the only vendor disclosed when the user denies; 10 must
    // be absent until after that decision.
    later.options([](settings::TCFOptions& o) { o.vendorIds = {8}; });
    ASSERT_EQ(later.initialize().successes, 1);
    ASSERT_EQ(later.denyAll().successes, 1);
    later.options([](settings::TCFOptions& o) { o.vendorIds = {8, 10}; });
    ASSERT_EQ(later.restart().successes, 1);
    EXPECT_EQ(ids(later.model().vendorLegitimateInterests), (std::vector<std::int32_t>{10}));
    // Vendor 10 declares 1, 2, 7 and 10. Vendor 8 declares 1, 2 and 7 too, so the denial covers
    // them, and 10 is the only purpose left to seed.
    EXPECT_EQ(ids(later.model().purposeLegitimateInterests), (std::vector<std::int32_t>{10}));
    EXPECT_TRUE(later.tcf->selectedVendorsIncludeNonDisclosed());
}

// A stored string of a version without a layout is read like any string that
// does not decode: one line, a fresh model, set-up and decisions go on. A
// version-1 string keeps its choices and is written back as version 2.
TEST(TCFSetUp, StoredStringOfAnotherVersion)
{
    struct Case {
        const char* name;
        // One base64 character holds 6 bits, exactly the width of the version field. Swapping it
        // changes the version and nothing else: 'A' is 0, 'B' 1, 'C' 2, 'D' 3 and 'H' 7.
        char firstCharacter;  // of the stored string, replaced
        bool printed;
        std::vector<std::int32_t> purposeConsentsAfterStart;
    };
    const std::vector<Case> cases = {
        {"version 3", 'D', true, {}},
        {"version 0", 'A', true, {}},
        {"version 7", 'H', true, {}},
        {"version 1", 'B', false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.loadSettings();
        ASSERT_EQ(h.initialize().successes, 1);
        ASSERT_EQ(h.acceptAll().successes, 1);
        // A real decision is stored first, so the swapped strings still carry consents. Empty
        // consents after the restart then show that the string was rejected, not that it had
        // nothing in it.
        std::string tampered = h.storage.fetchTCString();
        tampered[0] = c.firstCharacter;
        // Version 1 has a layout of its own, so a changed first character in front of a version-2
        // body would not do. The whole string is replaced.
        if (c.firstCharacter == 'B') tampered = versionOneString();
        ASSERT_TRUE(h.storage.saveTCString(tampered));
        // Installed after the arrangement, so that only what the restarts print is captured.
        testing::CapturedConsole console;

        // Two starts, because the first may replace the stored string and the second then has to
        // cope with whatever the first left behind.
        for (int start = 0; start < 2; ++start) EXPECT_EQ(h.restart().successes, 1) << "start " << start;

        EXPECT_EQ(console.contains(std::string(TCF::INIT_TCF_ERROR) + ": "), c.printed);
        if (c.firstCharacter == 'B') {
            EXPECT_EQ(ids(h.model().vendorConsents), (std::vector<std::int32_t>{8, 21}));
            EXPECT_EQ(ids(h.model().purposeConsents), (std::vector<std::int32_t>{1, 2, 3}));
        } else {
            EXPECT_EQ(ids(h.model().vendorConsents), std::vector<std::int32_t>{});
        }
        // The model reports version 2 even when its choices came from a version-1 string, which is
        // why the next decision is written in the new layout.
        EXPECT_EQ(h.model().getVersion(), 2);
        ASSERT_EQ(h.run([&](auto done, auto failed) { h.tcf->setUIAsOpen(done, failed); }).successes, 1);
        ASSERT_EQ(h.denyAll().successes, 1);
        // 'C' is the base64 character for 6 bits of value 2.
        EXPECT_EQ(h.storage.fetchTCString()[0], 'C') << "written back as version 2";
        EXPECT_EQ(h.storedModel().getVersion(), 2);
    }
}

// One bad value of the publisher's vendor list or settings is left out with
// one line; the start and the decisions go on with the rest.
TEST(TCFSetUp, BadValueIsLeftOutWithOneLine)
{
    // The searched text must occur in the fixture character for character, spaces included. If it
    // does not, the expectation names it and replace then throws on the npos position, which ends
    // the test. Only the first occurrence is changed.
    const auto listWith = [](const std::string& from, const std::string& to) {
        std::string list = testing::SampleBackend::fixtureText("tcf2/en.json");
        const std::size_t at = list.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return list.replace(at, from.size(), to);
    };
    // A vendor entry of the list with its id changed.
    const auto vendorWithId = [&](const std::string& id) {
        // The bad entry goes in ahead of the real vendors and is complete apart from its id, so
        // the id is the only reason to leave it out.
        return listWith("\"vendors\": {", "\"vendors\": {\"" + id + "\":{\"id\":" + id +
                                              ",\"name\":\"Bad\",\"purposes\":[1],\"legIntPurposes\":[],"
                                              "\"flexiblePurposes\":[],\"specialPurposes\":[],\"features\":[],"
                                              "\"specialFeatures\":[],\"policyUrl\":\"https://bad.example\"},");
    };
    struct Case {
        const char* name;
        std::string list;  // empty: the sample list
        std::vector<std::int32_t> vendorIds;
        const char* line;
    };
    // The limits are the widths of the TC string's fields: 6 bits for the policy version (at most
    // 63, so 64 fails), 12 for the list version (at most 4095, so 5000 fails) and 16 for a vendor
    // id (at most 65535, so 65536 is the first one too large). Cases with a bad vendor in the list
    // also select that id, so a list that let it through would show in the selection.
    const std::vector<Case> cases = {
        {"vendor id 0 in the list", vendorWithId("0"), {0, 8}, "Vendor list: vendor \"0\" left out"},
        {"negative vendor id in the list", vendorWithId("-3"), {-3, 8}, "Vendor list: vendor \"-3\" left out"},
        {"vendor id above 65535 in the list",
         vendorWithId("70000"),
         {70000, 8},
         "Vendor list: vendor \"70000\" left out"},
        {"policy version too large",
         listWith("\"tcfPolicyVersion\": 2,", "\"tcfPolicyVersion\": 64,"),
         {8},
         "Vendor list: tcfPolicyVersion 64 left out"},
        {"list version too large",
         listWith("\"vendorListVersion\": 224,", "\"vendorListVersion\": 5000,"),
         {8},
         "Vendor list: vendorListVersion 5000 left out"},
        {"vendor id 0 in the settings", "", {0, 8}, "TCF settings: vendor id 0 left out"},
        {"negative vendor id in the settings", "", {-7, 8}, "TCF settings: vendor id -7 left out"},
        {"vendor id above 65535 in the settings", "", {65536, 8}, "TCF settings: vendor id 65536 left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The answer has to be scripted before initialize, which is what downloads the list.
        if (!c.list.empty()) h.backend.server().answer("GET", "/tcf2/en.json", testing::ScriptedAnswer{200, c.list});
        h.loadSettings();
        h.options([&](settings::TCFOptions& o) { o.vendorIds = c.vendorIds; });
        testing::CapturedConsole console;

        const Outcome started = h.initialize();

        EXPECT_EQ(started.successes, 1) << started.message;
        std::size_t lines = 0;
        // Only lines starting with the expected text count. A list case whose bad id is also in
        // the settings may print a settings line of its own without upsetting the count.
        for (const std::string& line : console.lines()) lines += startsWith(line, c.line) ? 1 : 0;
        EXPECT_EQ(lines, 1U);
        EXPECT_EQ(h.tcf->getSelectedVendorIds(), (std::vector<std::int32_t>{8}));
        const Outcome accepted = h.acceptAll();
        EXPECT_EQ(accepted.successes, 1) << accepted.message;
        // Decoded from the store rather than read from memory: a bad value left in the model would
        // show up when the string is written or read back.
        EXPECT_EQ(ids(h.storedModel().vendorConsents), (std::vector<std::int32_t>{8}));
    }
}

TEST(TCFSetUp, UnreadableStoredStringIsPrintedAndSetUpGoesOn)
{
    struct Case {
        const char* name;
        // Stored as the raw value of "vx_tcf", so a record can be broken in ways that saving a TCF
        // record could not produce.
        std::string vxTcf;
        // Printed, the user to be asked again, and the string replaced.
        bool unusable;
    };
    const std::vector<Case> cases = {
        {"string that does not decode", R"({"vendorsDisclosed":[8],"tcString":"not a TC string"})", true},
        {"record that is not JSON", "{broken", false},
        {"blank string", R"({"vendorsDisclosed":[],"tcString":"   "})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.loadSettings();
        // Has to come before initialize, which reads the record. The raw setter takes text that is
        // not even JSON.
        ASSERT_TRUE(h.storage.setValue("vx_tcf", c.vxTcf));
        testing::CapturedConsole console;

        const Outcome outcome = h.initialize();

        EXPECT_EQ(outcome.successes, 1);
        bool printed = false;
        for (const std::string& line : console.lines()) {
            printed = printed || startsWith(line, std::string(TCF::INIT_TCF_ERROR) + ": ");
        }
        // Printing and asking again go together: both happen for a string that is there but cannot
        // be decoded, and neither for a missing or blank one, which counts as no string at all.
        EXPECT_EQ(printed, c.unusable);
        EXPECT_EQ(h.tcf->userMustDecide(), c.unusable);
        EXPECT_TRUE(h.tcf->selectedVendorsIncludeNonDisclosed());
        if (!c.unusable) {
            EXPECT_EQ(h.key("vx_tcf"), c.vxTcf) << "a record without a string is not written";
            continue;
        }
        // Replaced by the fresh model's string, made on no consent screen,
        // with no vendor disclosed yet; the keys say the same.
        const auto replaced = h.storage.fetchTCFData();
        EXPECT_TRUE(replaced.vendorsDisclosed.empty());
        EXPECT_EQ(h.storedModel().getConsentScreen().asInt(), TCF::NO_CONSENT_SCREEN);
        EXPECT_EQ(h.key("IABTCF_TCString"), replaced.tcString);
        // The next set-up reads it as no decision: asked again, nothing
        // printed, nothing written.
        console.clear();
        // The replacement string decodes without trouble, so the only sign that no user made it is
        // the consent screen it carries. Without that mark this start would take it for a decision
        // and stop asking.
        ASSERT_EQ(h.restart().successes, 1);
        EXPECT_TRUE(h.tcf->userMustDecide());
        EXPECT_TRUE(h.tcf->selectedVendorsIncludeNonDisclosed());
        EXPECT_EQ(h.key("IABTCF_TCString"), replaced.tcString);
        EXPECT_FALSE(console.contains(TCF::INIT_TCF_ERROR));
        // Compares the whole record, disclosed vendors included, not just the string.
        EXPECT_EQ(h.storage.fetchTCFData(), replaced);
        // A decision ends it.
        ASSERT_EQ(h.denyAll().successes, 1);
        EXPECT_FALSE(h.tcf->userMustDecide());
        ASSERT_EQ(h.restart().successes, 1);
        // Checked again after a restart, because the answer must come from the stored decision and
        // not from a flag in the old TCF object.
        EXPECT_FALSE(h.tcf->userMustDecide());
    }
}

TEST(TCFSetUp, StringThatBreaksOffHalfWayLeavesNoChoicesBehind)
{
    Harness h;
    h.loadSettings();
    ASSERT_EQ(h.initialize().successes, 1);
    ASSERT_EQ(h.acceptAll().successes, 1);
    // The core segment reads, the one after it does not.
    const std::string broken = h.storage.fetchTCString() + ".$$$";
    ASSERT_TRUE(h.storage.saveTCString(broken));
    testing::CapturedConsole console;

    EXPECT_EQ(h.restart().successes, 1);

    EXPECT_TRUE(console.contains(std::string(TCF::INIT_TCF_ERROR) + ": "));
    // acceptAll had granted consents, and the core segment still holds them. Empty sets prove that
    // a half-filled model is thrown away instead of being used.
    EXPECT_EQ(ids(h.model().vendorConsents), std::vector<std::int32_t>{});
    EXPECT_EQ(ids(h.model().purposeConsents), std::vector<std::int32_t>{});
    EXPECT_TRUE(h.tcf->userMustDecide());
    EXPECT_NE(h.storage.fetchTCString(), broken) << "replaced";
    EXPECT_EQ(ids(h.storedModel().vendorConsents), std::vector<std::int32_t>{});
}

// Each case spoils one thing set-up depends on. run itself expects exactly one answer, so a single
// error here also rules out a success beside it.
TEST(TCFSetUp, EveryFailureReachesOnFailureOnce)
{
    struct Case {
        const char* name;
        std::function<void(Harness&)> arrange;
        std::string messageStart;
    };
    // Compared as a prefix only, since the text after it depends on the cause.
    const std::string init = std::string(TCF::INIT_TCF_ERROR) + ": ";
    const std::vector<Case> cases = {
        {"no TCF options",
         [](Harness& h) {
             // The options helper can only edit the TCF options, not remove them, so this case
             // changes a copy of the whole settings itself.
             settings::ExtendedSettings changed = h.settingsService->settings();
             changed.tcf.reset();
             h.settingsService->setSettings(changed);
         },
         "TCF Options are empty"},
        {"settings never loaded", [](Harness&) {}, init},
        {"CMP id the model refuses", [](Harness& h) { h.options([](settings::TCFOptions& o) { o.cmpId = 1; }); }, init},
        {"vendor list not served",
         [](Harness& h) { h.backend.server().answer("GET", "/tcf2/en.json", testing::ScriptedAnswer{404}); }, init},
        {"vendor list unreadable",
         [](Harness& h) {
             // The download succeeds with status 200 and the failure comes from parsing, unlike
             // the 404 case before it.
             h.backend.server().answer("GET", "/tcf2/en.json", testing::ScriptedAnswer{200, "{"});
         },
         init},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The case's name doubles as a switch here: renaming "settings never loaded" in the table
        // would make that case load its settings.
        if (std::string(c.name) != "settings never loaded") h.loadSettings();
        c.arrange(h);

        const Outcome outcome = h.initialize();

        EXPECT_EQ(outcome.errors, 1);
        EXPECT_TRUE(startsWith(outcome.message, c.messageStart)) << outcome.message;
    }
}

TEST(TCFSetUp, SetUpReplacedWhileItsListDownloadsStillAnswersOnce)
{
    Harness h;
    h.loadSettings();

    // run cannot be used for the first call, because it would drive the queue until the answer
    // came. The outcome is shared with the callbacks, which fire only later.
    auto first = std::make_shared<Outcome>();
    h.tcf->initialize([first] { ++first->successes; },
                      [first](const sdk::VXError& error) {
                          ++first->errors;
                          first->message = error.message;
                      });
    ASSERT_EQ(first->calls(), 0) << "the vendor list is still to be downloaded";

    // Called on the same TCF object while the first download is still under way. run drives the
    // one queue they share, so the answer to the first call arrives in here too.
    const Outcome second = h.initialize();

    EXPECT_EQ(second.successes, 1);
    EXPECT_EQ(first->calls(), 1) << "the replaced set-up must not be left waiting";
    // The replaced call ends in an error, not a success: its caller must not go on as if its own
    // set-up had finished.
    EXPECT_EQ(first->errors, 1);
    EXPECT_EQ(first->message, "Vardenix: Unable to init TCF: a newer set-up replaced this one");
}

TEST(TCFSetUp, VendorListTextsFollowTheConsentScreenLanguage)
{
    struct Case {
        std::string uiLanguage;
        const char* requested;  // the language file downloaded, if any
        const char* language;   // the list's language afterwards
    };
    // The expected language is upper case although the requested file name is lower case. A null
    // request means that English is kept and no translation is needed.
    const std::vector<Case> cases = {
        {"fr", "/tcf2/fr.json", "FR"},
        {"xx", nullptr, "EN"},
        {"", nullptr, "EN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("UI language '" + c.uiLanguage + "'");
        Harness h;
        h.loadSettings();
        // Has to sit between the two calls: it edits settings that must already be loaded, and
        // set-up reads the language from them.
        h.uiLanguage(c.uiLanguage);

        EXPECT_EQ(h.initialize().successes, 1);

        EXPECT_EQ(h.gvl().getLanguage(), c.language);
        if (c.requested) {
            EXPECT_EQ(h.requestsTo(c.requested), 1U);
        }
        // An unknown language is sorted out before any request is made, rather than by asking the
        // server and failing.
        EXPECT_EQ(h.requestsTo("/tcf2/xx.json"), 0U);
    }
}

// A translation that cannot be loaded costs the texts, never the start: the
// English texts stay with one line, and the next start asks again.
TEST(TCFSetUp, TranslationThatFailsFallsBackToEnglishAndIsAskedForAgain)
{
    // The same file fails at three stages: the request, the JSON parsing, and the shape of a
    // document that parses but holds an array.
    const std::vector<std::pair<const char*, testing::ScriptedAnswer>> failures = {
        {"not served", testing::ScriptedAnswer{404}},
        {"not JSON", testing::ScriptedAnswer{200, "{"}},
        {"not an object", testing::ScriptedAnswer{200, "[1]"}},
    };
    for (const auto& [name, failure] : failures) {
        SCOPED_TRACE(name);
        Harness h;
        h.loadSettings();
        h.uiLanguage("fr");
        auto served = std::make_shared<std::atomic<int>>(0);
        // The counter is shared so that the handler can raise it and the test can read it at the
        // end. fetch_add returns the value before the increment: 0 on the first request, which
        // gets the failure, and 1 on the second, which gets the real French texts.
        h.backend.server().route("GET", "/tcf2/fr.json", [served, failure = failure](const testing::RecordedRequest&) {
            if (served->fetch_add(1) == 0) return failure;
            return testing::ScriptedAnswer{200, testing::SampleBackend::fixtureText("tcf2/fr.json")};
        });
        testing::CapturedConsole console;

        const Outcome first = h.initialize();

        EXPECT_EQ(first.successes, 1) << first.message;
        EXPECT_EQ(h.gvl().getLanguage(), "EN");
        EXPECT_EQ(h.gvl().vendors()->size(), 7U) << "seeded and narrowed as usual";
        std::size_t lines = 0;
        for (const std::string& line : console.lines())
            lines += startsWith(line, std::string(TCF::RESET_GVL_FAILURE) + ": ") ? 1 : 0;
        // The start succeeds, so this line is the only trace of the lost translation.
        EXPECT_EQ(lines, 1U);
        ASSERT_EQ(h.acceptAll().successes, 1);

        EXPECT_EQ(h.restart().successes, 1);
        EXPECT_EQ(h.gvl().getLanguage(), "FR");
        // One failed request and one good one. A remembered failure would leave the count at 1 and
        // the texts in English.
        EXPECT_EQ(served->load(), 2);
    }
}

TEST(TCFSetUp, ChangeLanguageSwitchesTextsAndKeepsTheSelection)
{
    Harness h;
    h.loadSettings();

    // Before initialize there is no vendor list to translate, so the call must answer with an
    // error instead of touching a missing model.
    const Outcome early = h.run([&](auto done, auto failed) { h.tcf->changeLanguage("de", done, failed); });
    EXPECT_EQ(early.errors, 1);
    EXPECT_TRUE(startsWith(early.message, std::string(TCF::RESET_GVL_FAILURE) + ": ")) << early.message;

    ASSERT_EQ(h.initialize().successes, 1);
    // Copied, not referenced, because the language switch replaces the texts in the list.
    const std::string englishName = h.gvl().purposes()->find(1)->name;
    const Outcome switched = h.run([&](auto done, auto failed) { h.tcf->changeLanguage("de", done, failed); });
    EXPECT_EQ(switched.successes, 1);
    EXPECT_EQ(h.gvl().getLanguage(), "DE");
    EXPECT_NE(h.gvl().purposes()->find(1)->name, englishName);
    // The new texts must not bring back the vendors that set-up had narrowed away.
    EXPECT_EQ(h.gvl().vendors()->size(), 7U) << "still the publisher's seven vendors";
}

TEST(TCFSetUp, DisclosedVendorMissingFromTheListIsSkipped)
{
    // Vendor 7 is marked deleted in the list; the device disclosed it
    // earlier, beside ids no vendor can have.
    Harness h;
    h.loadSettings();
    h.options([](settings::TCFOptions& o) {
        o.vendorIds = {7, 8};
        o.isServiceSpecific = true;
    });
    // Disclosed vendors with an empty string: the device has shown vendors, but no choices are
    // stored.
    ASSERT_TRUE(h.storage.saveTCFData(deviceStorage::StorageTCF{{-1, 0, 7, 8}, ""}));

    const Outcome outcome = h.initialize();

    EXPECT_EQ(outcome.successes, 1) << outcome.message;
    // A deleted vendor cannot be selected, so 7 drops out here while it stays in the disclosed set
    // below. Ids -1 and 0 drop out of both.
    EXPECT_EQ(h.tcf->getSelectedVendorIds(), (std::vector<std::int32_t>{8}));
    EXPECT_EQ(ids(h.model().vendorsDisclosed), (std::vector<std::int32_t>{7, 8}))
        << "service-specific: the stored record is the disclosed set";
    // Only the remaining selection counts, and its one vendor, 8, was disclosed before.
    EXPECT_FALSE(h.tcf->selectedVendorsIncludeNonDisclosed());
}

TEST(TCFSetUp, ResetInstanceDropsTheModel)
{
    Harness h;
    h.loadSettings();
    // An undecodable string makes userMustDecide true before the reset, so that the false expected
    // afterwards proves something.
    ASSERT_TRUE(h.storage.setValue("vx_tcf", R"({"vendorsDisclosed":[],"tcString":"garbage"})"));
    ASSERT_EQ(h.initialize().successes, 1);
    ASSERT_TRUE(h.tcf->userMustDecide());

    h.tcf->resetInstance();

    EXPECT_EQ(h.tcf->tcModel(), nullptr);
    EXPECT_EQ(h.tcf->getCmpId(), std::nullopt);
    EXPECT_FALSE(h.tcf->selectedVendorsIncludeNonDisclosed());
    EXPECT_FALSE(h.tcf->userMustDecide());
    // Without a model a decision still has to answer its caller, and it does so through onFailure.
    EXPECT_EQ(h.acceptAll().errors, 1);
}

TEST(TCFSetUp, ResolveLanguageKeepsConsentLanguagesAsGiven)
{
    // A bare context is enough, as no settings, store or backend are involved.
    auto context = std::make_shared<platform::Context>();
    EXPECT_EQ(TCF::resolveLanguage(*context, "fr"), "fr");
    // A known language is matched whatever its case and returned as it was given, while the
    // fallback is the lower-case "en".
    EXPECT_EQ(TCF::resolveLanguage(*context, "DE"), "DE");
    EXPECT_EQ(TCF::resolveLanguage(*context, "xx"), "en");
    EXPECT_EQ(TCF::resolveLanguage(*context, ""), "en");
}

TEST(TCFSetUp, DecisionLayerFromTheScreensLayerName)
{
    EXPECT_EQ(getDecisionLayer("FIRST"), TCF_DECISION_UI_LAYER::FIRST_LAYER);
    EXPECT_EQ(getDecisionLayer("SECOND_PURPOSE"), TCF_DECISION_UI_LAYER::SECOND_LAYER);
    EXPECT_EQ(getDecisionLayer("SECOND_VENDORLIST"), TCF_DECISION_UI_LAYER::SECOND_LAYER);
    // Names are compared case-sensitively, so this one does not count as a second-layer name and
    // falls to the first layer.
    EXPECT_EQ(getDecisionLayer("second_purpose"), TCF_DECISION_UI_LAYER::FIRST_LAYER);
}

}  // namespace
}  // namespace vardenix::services::tcf
