#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/iabtcf/cmpApi/Value.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::services::iabtcf::cmpApi {

// One call waiting for a TC model.
struct APIArgs {
    std::string command;
    std::int32_t version = 0;
    Callback callback;
    Values params;
};

// Commands that host code adds, or puts in front of a built-in command. A
// command function receives one list of values, like a callback.
struct CustomCommands {
    std::map<std::string, Callback, std::less<>> commands;
};

// A version as a caller may give it.
struct ValidType {
    std::variant<std::int32_t, std::string> value;
    static ValidType Int(std::int32_t v) { return {v}; }
    static ValidType String(std::string v) { return {std::move(v)}; }
};

// The versions of the CMP API this one answers: 0 and 2, as integers only.
class SupportedVersions {
public:
    static bool has(const ValidType& version);
};

// Receives the calls of the CMP API, checks them, and answers, queues or
// refuses each. Every responder of a context shares the context's
// CmpApiModel; each keeps its own queue.
//
// `apiCall` decides by the first of these that applies:
//  1. no callback: raises the plain error "invalid callback function";
//  2. no command name, 3. a version other than 0 or 2: the refusal;
//  4. the CMP API is disabled: no answer at all;
//  5. a name that is neither a custom nor a built-in command: the refusal;
//  6. a custom command only: its function receives the whole `params` list
//     and answering is its business (`callback` is not called);
//  7. a parameter that the built-in command refuses (see
//     CommandMap::throwIfParamInvalid): raises "Invalid Parameter", so a
//     call that could never be answered is never queued;
//  8. "ping": answered at once, with or without a TC model;
//  9. no TC model yet: the call waits in this responder's queue;
// 10. otherwise the built-in command answers, built from the first element of
//     `params` (none when empty).
// A custom command registered under a built-in name overrides it: the
// built-in command answers the custom function first, then `callback`, with
// the same response object, which the custom function may adjust. An error
// raised while a response is built (the "gvl" error of getVendorList) reaches
// the caller, and no callback is called.
//
// `purgeQueuedCalls` replays the waiting calls, oldest first, through
// `apiCall`: without a TC model they wait again, while disabled they end
// unanswered. An error raised by a replayed call stops the replay and
// reaches the caller; the calls behind it wait again, in their order, for
// the next `purgeQueuedCalls`.
//
// Main thread only. A callback must not destroy the responder that calls it.
class CallResponder {
public:
    // Raises std::invalid_argument without a context.
    explicit CallResponder(std::shared_ptr<platform::Context> context,
                           std::optional<CustomCommands> customCommands = std::nullopt);

    void apiCall(const std::optional<std::string>& commandName, std::int32_t version, Callback callback,
                 Values params = {});
    void purgeQueuedCalls();

    const std::vector<APIArgs>& callQueue() const { return callQueue_; }

private:
    bool isCustomCommand(std::string_view commandName) const;
    static bool isBuiltInCommand(std::string_view commandName);
    void answerBuiltIn(const std::string& commandName, Callback callback, const Values& params);

    std::shared_ptr<platform::Context> context_;
    std::optional<CustomCommands> customCommands_;
    std::vector<APIArgs> callQueue_;
};

}  // namespace vardenix::services::iabtcf::cmpApi
