/*
 * Checks how a loader gets its list: from an address and file name, from the cache, or from a list
 * handed to it. A download starts with a wait, not with construction, and its answer arrives
 * through the queue, so the tests run the queue before they look at results. Base address, file
 * names and caches hang on the shared context, which is why tables reset them for each row.
 * Request counts on the backend tell a cached answer from a downloaded one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/CurlTransport.h"
#include "services/iabtcf/core/GVL.h"
#include "tests/services/iabtcf/core/gvl/GVLTestSupport.h"

namespace vardenix::services::iabtcf::core::gvltest {
namespace {

using errors::GVLError;
using ::vardenix::testing::CapturedConsole;
using ::vardenix::testing::ScriptedAnswer;

// Returns the message of the refusal, or an empty string when the address was accepted. Other
// exception types pass through and fail the test.
std::string refusal(platform::Context& context, const std::string& url)
{
    try {
        GVL::setBaseUrl(context, url);
    } catch (const GVLError& error) {
        return error.message();
    }
    return "";
}

TEST_F(GVLTest, SetBaseUrlStoresSafeAddressesAndRefusesTheRest)
{
    const std::string official =
        "Invalid baseUrl!  You may not pull directly from vendor-list.consensu.org and must provide your own cache";
    // A row with `refused` but no message only demands that some message is given.
    struct Case {
        std::string url;
        std::string stored;  // "" with `refused`: the earlier value stays
        bool refused = false;
        std::string message = "";
    };
    const std::vector<Case> cases = {
        {"https://cdn.example/tcf", "https://cdn.example/tcf/"},
        {"https://cdn.example/tcf/", "https://cdn.example/tcf/"},
        {"", ""},
        {"https://VENDOR-LIST.consensu.org/v2", "https://VENDOR-LIST.consensu.org/v2/"},
        {"https://vendor-list.consensu.org.example/", "https://vendor-list.consensu.org.example/"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"http://127.9.8.7/files/", "http://127.9.8.7/files/"},
        {"http://[::1]:99/", "http://[::1]:99/"},
        {"http://LOCALHOST/", "http://LOCALHOST/"},
        {"https://vendor-list.consensu.org/", "", true, official},
        {"http://vendor-list.consensu.org/v2/vendor-list.json", "", true, official},
        {"https://vendor-list.consensu.org", "", true, official},
        {"http://cdn.example/tcf/", "", true},
        {"http://128.0.0.1/", "", true},
        {"http://127.0.0.1@cdn.example/", "", true},
        {"http://127.0.0.1.cdn.example/", "", true},
        {"ftp://cdn.example/", "", true},
        {"cdn.example/tcf", "", true},
        {"https:///path", "", true},
        {"   ", "", true},
    };
    const std::string earlier = "https://earlier.example/";
    for (const Case& c : cases) {
        // Set anew for each row, so that a refusal can be seen to leave it in place and an
        // accepted row cannot affect the next.
        GVL::setBaseUrl(*context, earlier);
        const std::string message = refusal(*context, c.url);
        if (c.refused) {
            EXPECT_FALSE(message.empty()) << c.url << " was accepted";
            if (!c.message.empty()) {
                EXPECT_EQ(message, c.message) << c.url;
            }
            EXPECT_EQ(GVL::baseUrl(*context), earlier) << c.url;
        } else {
            EXPECT_EQ(message, "") << c.url;
            EXPECT_EQ(GVL::baseUrl(*context), c.stored) << c.url;
        }
    }
}

TEST_F(GVLTest, ConstructionNeedsABaseUrl)
{
    const auto list = std::shared_ptr<const model::gvl::VendorList>(model::gvl::readVendorList(smallVendorList()));
    // With the address never set, even a loader that is given its list cannot be built.
    EXPECT_THROW(GVL unused(context, list), GVLError);
    try {
        GVL::baseUrl(*context);
        ADD_FAILURE() << "an unset base URL was read";
    } catch (const GVLError& error) {
        EXPECT_NE(error.message().find("baseUrl"), std::string::npos);
    }

    // An empty address counts as set. It is enough for a loader with a given list, but not for one
    // that has to download.
    GVL::setBaseUrl(*context, "");
    try {
        GVL loader(context);
        ADD_FAILURE() << "a loader without an address was built";
    } catch (const GVLError& error) {
        EXPECT_EQ(error.message(), "must specify GVL.baseUrl before loading GVL json");
    }
    // A given list needs no address.
    GVL fromList(context, list);
    EXPECT_TRUE(fromList.getIsReady());
    EXPECT_EQ(fromList.getLanguage(), "EN");
}

TEST_F(GVLTest, LoadsTheRealListFromTheSampleBackend)
{
    useSampleFiles();
    auto gvl = std::make_shared<GVL>(context);
    // Construction alone loads nothing, and until the wait ends the vendor map is null rather than
    // empty.
    EXPECT_FALSE(gvl->getIsReady());
    EXPECT_FALSE(gvl->vendors());

    const Outcome outcome = waitReady(*gvl);
    EXPECT_EQ(outcome.successes, 1) << outcome.message;
    EXPECT_TRUE(gvl->getIsReady());
    EXPECT_EQ(gvl->vendorListVersion(), 224);
    EXPECT_EQ(gvl->tcfPolicyVersion(), 2);
    EXPECT_EQ(gvl->lastUpdated(), "2023-11-16T16:05:29Z");
    EXPECT_EQ(gvl->purposes()->find(1)->name, "Store and/or access information on a device");
    // Populating narrows to every vendor that is not deleted.
    EXPECT_NE(gvl->vendors()->find(8), nullptr);
    EXPECT_EQ(gvl->vendors()->find(7), nullptr);
    // The selection keeps the id of deleted vendor 7 although the vendor map leaves it out, so
    // code that walks the ids must expect lookups to miss.
    EXPECT_NE(std::find(gvl->vendorIds().begin(), gvl->vendorIds().end(), 7), gvl->vendorIds().end());
    EXPECT_EQ(requestsTo("/tcf2/en.json"), 1u);
}

TEST_F(GVLTest, AnythingButAPositiveVersionLoadsTheLatestList)
{
    useSampleFiles();
    // The text "5" is not read as version 5; it falls back to the latest list like the missing,
    // zero and negative versions.
    const std::vector<VersionOrVendorList> latest = {std::monostate{}, 0, -3, std::string("5")};
    std::size_t expectedRequests = 0;
    for (const auto& version : latest) {
        // Without this the second row would find the latest list in the cache and be ready at
        // once. With it, the request count climbs by one per row, from 1 to 4.
        GVL::emptyCache(*context);
        GVL gvl(context, version);
        EXPECT_FALSE(gvl.getIsReady());
        EXPECT_EQ(waitReady(gvl).successes, 1);
        EXPECT_EQ(requestsTo("/tcf2/en.json"), ++expectedRequests);
    }
}

TEST_F(GVLTest, ALoadedListIsCachedUnderZeroAndItsVersion)
{
    useSampleFiles();
    GVL first(context);
    ASSERT_EQ(waitReady(first).successes, 1);

    const std::vector<VersionOrVendorList> cached = {std::monostate{}, 224};
    for (const auto& version : cached) {
        GVL again(context, version);
        EXPECT_TRUE(again.getIsReady());
        EXPECT_EQ(again.vendorListVersion(), 224);
        // Shared, not copied.
        EXPECT_EQ(again.purposes(), first.purposes());
        bool ranInside = false;
        // On a ready loader the callback runs before the call returns, without the queue. Callers
        // must not rely on it being deferred.
        again.readyPromise([&] { ranInside = true; });
        EXPECT_TRUE(ranInside);
    }
    EXPECT_EQ(requestsTo("/tcf2/en.json"), 1u);

    // A version that is not cached is downloaded from the archive name.
    CapturedConsole console;
    GVL older(context, 223);
    EXPECT_FALSE(older.getIsReady());
    (void)waitReady(older);
    // The outcome of the wait is ignored, because only the requested path matters here.
    EXPECT_EQ(requestsTo("/tcf2/archives/vendor-list-v223.json"), 1u);
}

// The latest list is the newest download: a later download of it replaces
// cache key 0. A language's texts, once cached, are never replaced: a later
// list download in that language leaves them as they were.
TEST_F(GVLTest, NewestLatestListReplacesKeyZeroAndLanguageTextsStay)
{
    useSampleFiles();
    const std::string original = ::vardenix::testing::SampleBackend::fixtureText("tcf2/en.json");
    std::string newer = original;
    // The replaced length, 24, is that of the searched text: 19 characters for the quoted key, 2
    // for the colon and space, 3 for the number. Had the search missed, replace would throw
    // instead of leaving the list unchanged.
    newer.replace(newer.find("\"vendorListVersion\": 224"), 24, "\"vendorListVersion\": 225");
    const std::string firstName = "Store and/or access information on a device";
    // The text changes along with the version, so the end of the test can tell which download the
    // cached English texts came from.
    newer.replace(newer.find(firstName), firstName.size(), "Newer texts");

    // Both wait for the latest list before either has it.
    GVL first(context);
    // Must be built before the first wait ends. Later it would find the list under key 0, be ready
    // at once and never fetch the newer one.
    GVL second(context);
    ASSERT_EQ(waitReady(first).successes, 1);
    backend.server().answer("GET", "/tcf2/en.json", ScriptedAnswer{200, newer});
    ASSERT_EQ(waitReady(second).successes, 1);
    EXPECT_EQ(second.vendorListVersion(), 225);

    GVL latest(context);
    EXPECT_TRUE(latest.getIsReady());
    EXPECT_EQ(latest.vendorListVersion(), 225) << "key 0 holds the newest download";

    // Back to English from the cache: the texts cached first.
    ASSERT_EQ(switchLanguage(latest, "de").successes, 1);
    ASSERT_EQ(switchLanguage(latest, "en").successes, 1);
    EXPECT_EQ(latest.purposes()->find(1)->name, firstName);
    // Version 224 keeps its own cache entry although key 0 has moved on to 225.
    EXPECT_EQ(GVL(context, 224).vendorListVersion(), 224);
}

TEST_F(GVLTest, EmptyCacheTable)
{
    useSampleFiles();
    struct Case {
        std::optional<std::int32_t> version;
        bool answer;
        bool latestStaysCached;
        bool versionStaysCached;
    };
    // Zero and negative versions are refused and clear nothing. Version 48 is not cached, yet the
    // answer is true, so the answer does not tell whether an entry was removed. Clearing 224
    // leaves the copy under key 0, and no version at all clears both.
    const std::vector<Case> cases = {
        {0, false, true, true},
        {-1, false, true, true},
        {224, true, true, false},
        {48, true, true, true},
        {std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        // Forces a real download in each row, so that both cache entries exist before the call
        // under test.
        GVL::emptyCache(*context);
        GVL loader(context);
        ASSERT_EQ(waitReady(loader).successes, 1);
        EXPECT_EQ(GVL::emptyCache(*context, c.version), c.answer);
        // The version first: a loader of the cached latest list puts its
        // version back into the cache.
        EXPECT_EQ(GVL(context, 224).getIsReady(), c.versionStaysCached);
        EXPECT_EQ(GVL(context).getIsReady(), c.latestStaysCached);
    }
}

TEST_F(GVLTest, EmptyLanguageCacheTable)
{
    useSampleFiles();
    // No language is cached at this point, so clearing all of them answers false, both for a
    // missing and for a blank code.
    EXPECT_FALSE(GVL::emptyLanguageCache(*context));
    EXPECT_FALSE(GVL::emptyLanguageCache(*context, "  "));

    const auto list = std::shared_ptr<const model::gvl::VendorList>(model::gvl::readVendorList(smallVendorList()));
    struct Case {
        std::optional<std::string> lang;
        bool answer;
        bool englishStays;
    };
    // A blank code acts like a missing one and clears all languages, so English goes with it.
    // Clearing "de" leaves English cached, and the codes "xx" and "e" are refused without touching
    // it.
    const std::vector<Case> cases = {
        {"xx", false, true}, {"e", false, true}, {"de", true, true},
        {"en", true, false}, {" ", true, false}, {std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.lang.value_or("(none)");
        GVL::emptyLanguageCache(*context);
        // Built from a list: its texts are cached under "EN".
        GVL loader(context, list);
        // Leaves both English and German cached, and makes the later switch to "en" a real change
        // of language.
        ASSERT_EQ(switchLanguage(loader, "de").successes, 1) << name;
        EXPECT_EQ(GVL::emptyLanguageCache(*context, c.lang), c.answer) << name;
        // Switching back downloads "en" only when its entry is gone.
        const std::size_t before = requestsTo("/tcf2/en.json");
        EXPECT_EQ(switchLanguage(loader, "en").successes, 1) << name;
        EXPECT_EQ(requestsTo("/tcf2/en.json") == before, c.englishStays) << name;
    }
}

TEST_F(GVLTest, EveryWaitStartsItsOwnDownloadAndGetsItsOwnAnswer)
{
    useSampleFiles();
    GVL gvl(context);
    int first = 0;
    int second = 0;
    // Both waits begin before either is answered, so neither can profit from the other's result.
    gvl.readyPromise([&] { ++first; });
    gvl.readyPromise([&] { ++second; });
    EXPECT_EQ(first + second, 0) << "answered inside the call";
    EXPECT_TRUE(queue.runUntil([&] { return first + second == 2; }, 20000));
    // Runs whatever is still queued, so that a callback called twice would show as a count of 2
    // below.
    queue.runUntilIdle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(requestsTo("/tcf2/en.json"), 2u);
}

TEST_F(GVLTest, TheFileNameIsReadWhenTheLoadStartsAndTheAddressAtConstruction)
{
    GVL::setBaseUrl(*context, tcfUrl());
    GVL gvl(context);
    // Changed after construction and therefore without effect on this loader, whereas the file
    // name set next is still picked up.
    GVL::setBaseUrl(*context, "https://elsewhere.example/");
    GVL::setLatestFilename(*context, "en.json");
    EXPECT_EQ(waitReady(gvl).successes, 1);
    EXPECT_EQ(requestsTo("/tcf2/en.json"), 1u);
}

TEST_F(GVLTest, AFailedLoadReachesTheFailureCallbackAndChangesNothing)
{
    CapturedConsole console;
    useSampleFiles();
    GVL::setLatestFilename(*context, "missing.json");
    GVL gvl(context);

    const Outcome outcome = waitReady(gvl);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_TRUE(outcome.message.starts_with("Error while trying to fetchJson: Error: ")) << outcome.message;
    // The sample backend answers a missing file with 403, and the status has to reach the message.
    EXPECT_NE(outcome.message.find("403"), std::string::npos) << outcome.message;
    EXPECT_FALSE(gvl.getIsReady());
    EXPECT_FALSE(gvl.vendors());
    const auto lines = console.lines();
    // Guards the index below, which would wrap around if fewer than two lines had been printed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("Got error: Error: ")) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "cause: null");

    // The same loader loads once the file is there.
    GVL::setLatestFilename(*context, "en.json");
    // A failure does not stick to the loader: the next wait reads the file name again and starts a
    // new download.
    EXPECT_EQ(waitReady(gvl).successes, 1);
    EXPECT_TRUE(gvl.getIsReady());
}

TEST_F(GVLTest, HostileBackendsEndInTheFailureCallback)
{
    // A short idle limit, so that a stalled answer fails quickly.
    context->transport = std::make_shared<platform::net::CurlTransport>(
        queue, platform::net::CurlTransportOptions{.idleTimeoutMs = 400});
    useSampleFiles();
    const std::string realList = readDataFile("tcf2/en.json");

    struct Case {
        const char* name;
        ScriptedAnswer answer;
        std::string expected;
    };
    // Sends 1000 bytes and then pauses for 3000 ms, well past the 400 ms idle limit, so the
    // transport gives up before the rest arrives.
    ScriptedAnswer stall{.status = 200, .body = realList};
    stall.stallAfterBytes = 1000;
    stall.stallMs = 3000;
    // The expected text may stand anywhere in the message. The huge row is valid JSON of over 5
    // MiB and has to fail in the fetch. The nested row has matching brackets, so it is the depth
    // of 5000 that gets it refused as malformed.
    const std::vector<Case> cases = {
        {"stall", stall, "Error while trying to fetchJson: Error: "},
        {"server error", ScriptedAnswer{.status = 500, .body = "{}"}, "500"},
        {"truncated", ScriptedAnswer{.status = 200, .body = realList.substr(0, realList.size() / 2)}, "Malformed JSON"},
        {"huge", ScriptedAnswer{.status = 200, .body = "{\"pad\":\"" + std::string(5 * 1024 * 1024, 'x') + "\"}"},
         "Error while trying to fetchJson: Error: "},
        {"deeply nested", ScriptedAnswer{.status = 200, .body = std::string(5000, '[') + std::string(5000, ']')},
         "Malformed JSON"},
        {"not a list", ScriptedAnswer{.status = 200, .body = "{\"vendorListVersion\":1}"},
         "Field 'purposes' is required"},
    };
    for (const Case& c : cases) {
        // One capture per row, so the check for printed output cannot be satisfied by the row
        // before.
        CapturedConsole console;
        backend.server().answer("GET", "/tcf2/en.json", c.answer);
        GVL gvl(context);
        const Outcome outcome = waitReady(gvl);
        EXPECT_EQ(outcome.errors, 1) << c.name;
        EXPECT_NE(outcome.message.find(c.expected), std::string::npos) << c.name << ": " << outcome.message;
        EXPECT_FALSE(gvl.getIsReady()) << c.name;
        EXPECT_FALSE(console.lines().empty()) << c.name << " printed nothing";
    }
}

TEST_F(GVLTest, AnAnswerAfterTheLoaderIsGoneDoesNothing)
{
    useSampleFiles();
    int answers = 0;
    {
        GVL gvl(context);
        // Both callbacks raise the same counter, so an answer of either kind would be noticed.
        gvl.readyPromise([&] { ++answers; }, [&](const GVLError&) { ++answers; });
    }
    // The loader is already destroyed here, yet its request still reaches the backend. The extra
    // 300 ms leave time for the answer to come back and be dropped.
    EXPECT_TRUE(queue.runUntil([&] { return requestsTo("/tcf2/en.json") == 1; }, 20000));
    queue.runFor(300);
    EXPECT_EQ(answers, 0);
    // Nothing was cached from it either.
    EXPECT_FALSE(GVL(context).getIsReady());
}

TEST_F(GVLTest, ACallbackThatThrowsIsPrintedAndNotAnsweredTwice)
{
    CapturedConsole console;
    useSampleFiles();
    GVL gvl(context);
    int errors = 0;
    bool ran = false;
    gvl.readyPromise(
        [&] {
            // Set before the throw, since the queue is run until this flag is seen.
            ran = true;
            throw std::runtime_error("host failure");
        },
        [&](const GVLError&) { ++errors; });
    EXPECT_TRUE(queue.runUntil([&] { return ran; }, 20000));
    queue.runUntilIdle();
    // An exception from the success callback is not passed on to the failure callback, and the
    // loader keeps the list it had already loaded.
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(gvl.getIsReady());
    EXPECT_TRUE(console.contains("error: host failure"));
}

TEST_F(GVLTest, LoadersCompareByTheirValuesAndCopiesDecideAnew)
{
    // Enough for the loaders built from a list; the downloading one below needs a real address.
    GVL::setBaseUrl(*context, "");
    const auto list = std::shared_ptr<const model::gvl::VendorList>(model::gvl::readVendorList(smallVendorList()));
    GVL a(context, list);
    GVL b(context, list);
    EXPECT_TRUE(a == b);
    // Both loaders share one list, so their difference comes from the selection alone.
    a.narrowVendorsTo({1});
    EXPECT_FALSE(a == b);

    GVL::setBaseUrl(*context, tcfUrl());
    // The small list used above also has version 48, but building loaders from it does not make
    // this one ready. Its copy looks for the list again and finds none either.
    GVL::Fields latest;
    latest.vendorListVersion = 48;
    GVL downloading(context, latest);
    EXPECT_FALSE(downloading.getIsReady());
    EXPECT_FALSE(downloading.copy()->getIsReady());
    EXPECT_TRUE(*downloading.copy() == downloading);
}

TEST_F(GVLTest, GetJsonSharesTheCurrentMaps)
{
    GVL::setBaseUrl(*context, "");
    GVL gvl(context, std::shared_ptr<const model::gvl::VendorList>(model::gvl::readVendorList(smallVendorList())));
    // The order is deliberately not ascending, to show that the JSON view keeps the order of the
    // narrowing.
    gvl.narrowVendorsTo({7, 1, 2});
    const auto json = gvl.getJson();
    EXPECT_EQ(keysOf(*json->vendors()), (std::vector<std::string>{"7", "1", "2"}));
    EXPECT_EQ(json->purposes(), gvl.purposes());
    EXPECT_EQ(json->stacks(), gvl.stacks());
    EXPECT_EQ(json->vendorListVersion(), 48);
    // Each call makes a new object around the shared maps, so its address cannot serve as an
    // identity.
    EXPECT_NE(json.get(), gvl.getJson().get());
}

}  // namespace
}  // namespace vardenix::services::iabtcf::core::gvltest
