#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/DemoOptions.h"
#include "demo/HostReport.h"
#include "modules/events/Event.h"
#include "tests/support/SampleBackend.h"
#include "tests/support/ScriptedTransport.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::sdk {
class Vardenix;
}

namespace vardenix::demo {

// Something the SDK reported as failed; what() is one line for the user.
class DemoFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The demo host application: what a host does with the SDK, step by step,
// with a report of what it sees at each step.
//
// run() starts the sample backend (unless another one is named), creates the
// SDK on a context of its own (the store folder, the backend's addresses,
// the process's main queue, which run() drives), subscribes to the consent
// event, initialises, applies the decisions of the command line in their
// order, waits for the backend saves, and reports what the device keeps.
// It throws DemoFailure when the SDK reports a failure or does not answer in
// time (after the remaining steps and the report when a session change
// failed), UsageError when a --service id is not one of the publisher's
// services (found after initialize, before any step: nothing is decided),
// std::exception for anything else; either way nothing is left running.
class DemoHost {
public:
    DemoHost(DemoOptions options, std::ostream& out);
    ~DemoHost();
    DemoHost(const DemoHost&) = delete;
    DemoHost& operator=(const DemoHost&) = delete;

    void run();

private:
    void start();
    void initialize();
    void checkServiceIds() const;
    void showScreen();
    void apply(const DemoStep& step);
    void decide(const DemoStep& step);
    void changeSession(const DemoStep& step);
    void decideTCF(const DemoStep& step);
    void showState();
    void showTCF();
    void showNewEvents();
    void showTraffic();
    void waitForRequests();
    void showStoredState();
    StoredState readStoredState() const;
    std::string currentControllerId() const;

    DemoOptions options_;
    std::ostream& out_;
    HostReport report_;

    std::filesystem::path storeDirectory_;
    bool temporaryStore_ = false;
    bool laterRun_ = false;
    // Whether initialize answered the TCF variant.
    bool tcfVariant_ = false;
    std::optional<std::string> previousControllerId_;
    // The first failed --reset or --restore, which ends the run once the
    // remaining steps are done.
    std::optional<std::string> sessionFailure_;
    std::vector<modules::events::Event> events_;
    std::size_t eventsShown_ = 0;

    // Declared so that the SDK goes first, then its context and transport,
    // then the backend it talks to.
    std::unique_ptr<testing::SampleBackend> backend_;
    std::shared_ptr<testing::ScriptedTransport> transport_;
    std::shared_ptr<platform::Context> context_;
    std::unique_ptr<sdk::Vardenix> vardenix_;
};

}  // namespace vardenix::demo
