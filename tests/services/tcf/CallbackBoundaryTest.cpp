// Where the TCF service, the vendor-list loader and the CMP API listeners
// hand control to a host's callback: a callback that throws, an owner that
// is gone before its answer arrives, and a second answer that must not come.
// One row per call site and case, what the host's callbacks saw and what was
// printed.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Context.h"
#include "services/iabtcf/cmpApi/CmpApi.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/core/GVL.h"
#include "services/tcf/Constants.h"
#include "tests/services/tcf/TCFServiceHarness.h"
#include "tests/support/CapturedConsole.h"

namespace vardenix::services::tcf {
namespace {

using harness::Harness;
using iabtcf::core::GVL;
using iabtcf::core::errors::GVLError;

// Joins the captured lines for the text a failed check prints; the checks themselves ask the
// console directly.
std::string printedLines(const testing::CapturedConsole& console)
{
    std::string out;
    for (const std::string& line : console.lines()) out += line + "\n";
    return out;
}

// What the host's two callbacks saw, once the queue has run dry.
struct Seen {
    int successes = 0;
    int errors = 0;
    // Holds the text of the latest failure, since each one overwrites it; a repeated answer shows
    // in the error count, not here.
    std::string message;
};

// Callbacks that count into `seen` and, when asked, throw after counting.
struct Host {
    // The callbacks copy this pointer, so a copied Host still counts into the same Seen, and a
    // callback that runs after its Host has gone out of scope still has somewhere to write.
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    bool successThrows = false;
    bool errorThrows = false;

    modules::helpers::Done done() const
    {
        // The flag is copied here, so it must be set before done() is called. Counting comes
        // before the throw, so a callback that throws still shows as one success and can be told
        // apart from one that was not called.
        return [seen = seen, raise = successThrows] {
            ++seen->successes;
            if (raise) throw std::runtime_error("host failed");
        };
    }
    modules::helpers::OnError failed() const
    {
        return [seen = seen, raise = errorThrows](const sdk::VXError& error) {
            ++seen->errors;
            seen->message = error.message;
            if (raise) throw std::runtime_error("host failed again");
        };
    }
    // The loader reports a GVLError where the service reports a VXError, so the loader cases need
    // this one; it fills the same counters.
    GVL::OnGVLError gvlFailed() const
    {
        return [seen = seen, raise = errorThrows](const GVLError& error) {
            ++seen->errors;
            seen->message = error.what();
            if (raise) throw std::runtime_error("host failed again");
        };
    }
};

// Points the context's loader settings at the sample backend, as set-up does.
void useBackendList(Harness& h)
{
    // The loader cases build a GVL without running the service's set-up, so these settings must be
    // in the context before the loader is asked for a list.
    GVL::setBaseUrl(*h.context, Constants::GVL_BASE_URL(*h.context));
    GVL::setLatestFilename(*h.context, Constants::GVL_LATEST_FILENAME);
    GVL::setLanguageFilename(*h.context, Constants::GVL_LANGUAGE_FILENAME);
}

struct Case {
    // A constructor, not an aggregate: GCC's optimiser misreads the clean-up
    // of a long aggregate table of nested strings as reading them unset.
    Case(const char* name, std::function<Seen(Harness&)> run, Seen expected, std::string printed)
        : name(name), run(std::move(run)), expected(std::move(expected)), printed(std::move(printed))
    {
    }

    const char* name;
    // Runs the case on a harness with the TCF publisher's settings loaded
    // and answers what the host saw (the queue is then drained).
    std::function<Seen(Harness&)> run;
    // An empty message in here leaves the text unchecked; the two counts are compared for every
    // row.
    Seen expected;
    // A line that must have been printed; empty: no line at all.
    std::string printed;
};

// Set-up comes first because a decision needs the model it loads. The counts are read straight
// after the call with no queue run, so the rows using this also require a decision to answer
// before it returns.
Seen decision(Harness& h, Host host)
{
    EXPECT_EQ(h.initialize().successes, 1);
    h.tcf->acceptAllDisclosed(TCF_DECISION_UI_LAYER::SECOND_LAYER, host.done(), host.failed());
    return *host.seen;
}

// These two must stay above the table: objects at namespace scope in one file are initialised in
// the order they are defined, and rows build their expected texts from them.
const std::string RESET = TCF::RESET_GVL_FAILURE;
const std::string INIT = TCF::INIT_TCF_ERROR;

const std::vector<Case> cases = {
    // ---- a host callback throws ----
    {"decision: the success callback throws",
     [](Harness& h) { return decision(h, Host{.successThrows = true}); },
     {1, 1, "host failed"},
     ""},
    {"decision: both callbacks throw",
     [](Harness& h) { return decision(h, Host{.successThrows = true, .errorThrows = true}); },
     {1, 1, "host failed"},
     "Vardenix: the host's callback of TCF acceptAllDisclosed threw: host failed again"},
    {"screen opened: the success callback throws",
     [](Harness& h) {
         EXPECT_EQ(h.initialize().successes, 1);
         Host host{.successThrows = true};
         // Here the throw is both handed to the failure callback and printed with its type, so
         // this row expects a line where a decision whose success callback throws expects none.
         h.tcf->setUIAsOpen(host.done(), host.failed());
         return *host.seen;
     },
     {1, 1, "host failed"},
     "Something went wrong with TCF setUIAsOpen method: std::runtime_error host failed"},
    {"set-up: the success callback throws after the download",
     [](Harness& h) {
         Host host{.successThrows = true};
         h.tcf->initialize(host.done(), host.failed());
         // Set-up answers from the queue once the download is done, so the queue has to run. The
         // wait is for the error, the later of the two callbacks: the success callback counts and
         // throws, then the failure callback gets the same text behind the RESET prefix.
         h.queue.runUntil([&] { return host.seen->errors > 0; }, 15000);
         return *host.seen;
     },
     {1, 1, RESET + ": host failed"},
     ""},
    {"language switch: the success callback throws",
     [](Harness& h) {
         EXPECT_EQ(h.initialize().successes, 1);
         Host host{.successThrows = true};
         h.tcf->changeLanguage("de", host.done(), host.failed());
         h.queue.runUntil([&] { return host.seen->errors > 0; }, 15000);
         return *host.seen;
     },
     {1, 1, RESET + ": host failed"},
     ""},
    {"loader: the ready callback throws after the download",
     [](Harness& h) {
         useBackendList(h);
         Host host{.successThrows = true};
         auto gvl = std::make_shared<GVL>(h.context);
         gvl->readyPromise(host.done(), host.gvlFailed());
         // This waits for the success, because the loader prints what the ready callback threw and
         // does not turn it into a failure. The error count stays 0, so waiting for it would use
         // up the whole limit.
         h.queue.runUntil([&] { return host.seen->successes > 0; }, 15000);
         return *host.seen;
     },
     {1, 0, ""},
     "error: host failed"},
    {"loader: the failure callback throws",
     [](Harness& h) {
         useBackendList(h);
         Host host{.errorThrows = true};
         GVL gvl(h.context);
         // The refusal of an unsupported language arrives inside the call, so the counts can be
         // read without running the queue.
         gvl.changeLanguage("xx", host.done(), host.gvlFailed());
         return *host.seen;
     },
     {0, 1, "unsupported language xx"},
     "error: host failed again"},
    {"listener: one that throws does not keep the next from hearing",
     [](Harness& h) {
         auto seen = std::make_shared<Seen>();
         auto& listeners = iabtcf::cmpApi::CmpApiModel::of(*h.context).eventQueue;
         // The throwing listener goes in first: it is the listener 0 of the expected line, and the
         // count of 1 from the one behind it shows that the round went on after the throw.
         listeners.add({[](const iabtcf::cmpApi::Values&) { throw std::runtime_error("host failed"); }, {}, {}});
         listeners.add({[seen](const iabtcf::cmpApi::Values&) { ++seen->successes; }, {}, {}});
         iabtcf::cmpApi::CmpApi api(h.context, 314, 1);
         api.update("", false, true);
         return *seen;
     },
     {1, 0, ""},
     "Vardenix: the host's callback of CMP API listener 0 threw: host failed"},

    // ---- the owner is gone before the answer arrives ----
    {"set-up: the service is gone while the list downloads",
     [](Harness& h) {
         Host host;
         h.tcf->initialize(host.done(), host.failed());
         // The service goes before the download settles, so the answer finds no owner. The host
         // must then hear neither a success nor a failure.
         h.tcf.reset();
         // The cast is unchecked and relies on the harness having put a ScriptedTransport into the
         // context.
         EXPECT_TRUE(static_cast<testing::ScriptedTransport&>(*h.context->transport).settle());
         return *host.seen;
     },
     {0, 0, ""},
     ""},
    {"language switch: the service is gone while the texts download",
     [](Harness& h) {
         EXPECT_EQ(h.initialize().successes, 1);
         Host host;
         h.tcf->changeLanguage("de", host.done(), host.failed());
         h.tcf.reset();
         EXPECT_TRUE(static_cast<testing::ScriptedTransport&>(*h.context->transport).settle());
         return *host.seen;
     },
     {0, 0, ""},
     ""},
    {"loader: gone while the list downloads",
     [](Harness& h) {
         useBackendList(h);
         Host host;
         auto gvl = std::make_shared<GVL>(h.context);
         gvl->readyPromise(host.done(), host.gvlFailed());
         // Drops the one reference this case holds while the request is still open; a pending
         // download must not lead to a callback for a loader its owner has let go.
         gvl.reset();
         EXPECT_TRUE(static_cast<testing::ScriptedTransport&>(*h.context->transport).settle());
         return *host.seen;
     },
     {0, 0, ""},
     ""},

    // ---- a second answer must not come ----
    {"set-up: replaced while its list downloads, then the list arrives",
     [](Harness& h) {
         Host first;
         Host second;
         h.tcf->initialize(first.done(), first.failed());
         h.tcf->initialize(second.done(), second.failed());
         // The second host's success shows that the list has arrived. The counts returned are the
         // first host's: one failure saying it was replaced, and no success from the late list.
         EXPECT_TRUE(h.queue.runUntil([&] { return second.seen->successes > 0; }, 15000));
         EXPECT_EQ(second.seen->errors, 0);
         return *first.seen;
     },
     {0, 1, INIT + ": a newer set-up replaced this one"},
     ""},
    {"decision: a success callback that throws is answered through the failure callback once",
     [](Harness& h) {
         EXPECT_EQ(h.initialize().successes, 1);
         Host host{.successThrows = true};
         h.tcf->acceptAllDisclosed(TCF_DECISION_UI_LAYER::SECOND_LAYER, host.done(), host.failed());
         // The queue is drained before the counts are copied, so a second answer posted for later
         // would show as an error count above 1.
         h.queue.runUntilIdle();
         return *host.seen;
     },
     {1, 1, "host failed"},
     ""},
    {"loader: a download that fails answers once, the callback throwing",
     [](Harness& h) {
         GVL::setBaseUrl(*h.context, Constants::GVL_BASE_URL(*h.context));
         // A file the backend does not have makes the download fail. The row leaves the message
         // empty, so what counts is that one failure came and that its throw was printed.
         GVL::setLatestFilename(*h.context, "missing.json");
         Host host{.errorThrows = true};
         auto gvl = std::make_shared<GVL>(h.context);
         gvl->readyPromise(host.done(), host.gvlFailed());
         h.queue.runUntil([&] { return host.seen->errors > 0; }, 15000);
         return *host.seen;
     },
     {0, 1, ""},
     "error: host failed again"},
};

// Each row gets a harness of its own, so no model, listener or stored value carries over. The
// console is captured after the settings are loaded and holds what the case itself prints.
TEST(CallbackBoundary, EachCallSiteAnswersOnceAndNeverLetsAHostThrowThrough)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.loadSettings();
        testing::CapturedConsole console;

        Seen seen;
        // A throw that gets out to the caller fails the row, leaves the counts at zero and lets
        // the loop go on to the next row.
        EXPECT_NO_THROW(seen = c.run(h));
        // Work still queued runs while the console is captured, so a late report reaches the
        // checks below. The counts are a copy made when the case returned and do not change here.
        h.queue.runUntilIdle();

        EXPECT_EQ(seen.successes, c.expected.successes);
        EXPECT_EQ(seen.errors, c.expected.errors);
        if (!c.expected.message.empty()) {
            EXPECT_EQ(seen.message, c.expected.message);
        }
        if (!c.printed.empty()) {
            EXPECT_TRUE(console.contains(c.printed)) << "printed:\n" << printedLines(console);
        }
        // A row that expects no report of this kind fails when one appears. The row expecting
        // "error: host failed", for example, fails if a line with "the host's callback" is printed
        // beside it.
        EXPECT_FALSE(console.contains("the host's callback") &&
                     c.printed.find("the host's callback") == std::string::npos)
            << "an unexpected throw report:\n"
            << printedLines(console);
    }
}

}  // namespace
}  // namespace vardenix::services::tcf
