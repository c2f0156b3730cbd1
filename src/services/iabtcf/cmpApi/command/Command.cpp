/*
 * Holds what one call brought and turns the response a subclass builds into a single answer list
 * that both callbacks receive.
 */
#include "services/iabtcf/cmpApi/command/Command.h"

#include <stdexcept>
#include <utility>

#include "services/iabtcf/cmpApi/CmpApiModel.h"

namespace vardenix::services::iabtcf::cmpApi::command {

Command::Command(std::shared_ptr<platform::Context> context, Callback callback_, Value param_,
                 std::optional<std::int32_t> listenerId_, Callback next_)
    : callback(std::move(callback_)),
      param(std::move(param_)),
      listenerId(listenerId_),
      next(std::move(next_)),
      context_(std::move(context))
{
    // Tests the member, because the parameter has already been moved from.
    if (!context_) throw std::invalid_argument("a command needs a context");
}

CmpApiModel& Command::model() const
{
    return CmpApiModel::of(*context_);
}

void Command::answer()
{
    std::optional<Values> reply;
    // The dereferences below rely on getResponse filling the reply before it returns; a subclass
    // that kept onFinish for later would leave it empty.
    getResponse([&](const CommandRespType& response) { reply = cmpApi::answer(toValue(response)); });
    // Both functions are taken first: a callback may drop this command.
    Callback first = callback;
    Callback second = next;
    if (first) first(*reply);
    if (second) second(*reply);
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
