#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "services/iabtcf/cmpApi/Value.h"
#include "services/iabtcf/cmpApi/command/CommandRespType.h"

namespace vardenix::platform {
class Context;
}
namespace vardenix::services::iabtcf::cmpApi {
class CmpApiModel;
}

namespace vardenix::services::iabtcf::cmpApi::command {

// One built-in command, built for one call (or one listener) by
// CommandMap::getCommand. It reads the context's CmpApiModel when asked for
// its response, not before.
//
// `callback` receives the answer; `next`, when set, is the caller's own
// callback behind a custom command that overrides this one, and is answered
// after `callback` (see CallResponder). Commands are plain objects.
class Command {
public:
    using OnFinish = std::function<void(const CommandRespType&)>;

    // Raises std::invalid_argument without a context.
    Command(std::shared_ptr<platform::Context> context, Callback callback, Value param,
            std::optional<std::int32_t> listenerId, Callback next);
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Calls `onFinish` exactly once, before it returns, with the response; or
    // raises an error and does not call it.
    virtual void getResponse(const OnFinish& onFinish) = 0;

    // Asks for the response and hands the answer to `callback`, then to
    // `next`. An error raised while the response is built reaches the caller
    // and neither function is called.
    void answer();

    Callback callback;
    Value param;
    std::optional<std::int32_t> listenerId;
    Callback next;

protected:
    const std::shared_ptr<platform::Context>& context() const { return context_; }
    CmpApiModel& model() const;

private:
    std::shared_ptr<platform::Context> context_;
};

}  // namespace vardenix::services::iabtcf::cmpApi::command
