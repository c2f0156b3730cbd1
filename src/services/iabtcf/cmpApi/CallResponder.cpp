/*
 * Sorts incoming CMP API calls into refused, answered and waiting ones. apiCall makes the
 * decision, answerBuiltIn builds and runs the command, and purgeQueuedCalls sends waiting calls
 * through apiCall again, so that a replayed call meets the same checks against the state of that
 * moment.
 */
#include "services/iabtcf/cmpApi/CallResponder.h"

#include <iterator>
#include <stdexcept>
#include <utility>

#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/command/CommandMap.h"
#include "services/iabtcf/cmpApi/command/TCFCommand.h"

namespace vardenix::services::iabtcf::cmpApi {

// A version given as text is refused, even "2".
bool SupportedVersions::has(const ValidType& version)
{
    const std::int32_t* number = std::get_if<std::int32_t>(&version.value);
    return number != nullptr && (*number == 0 || *number == 2);
}

CallResponder::CallResponder(std::shared_ptr<platform::Context> context, std::optional<CustomCommands> customCommands)
    : context_(std::move(context)), customCommands_(std::move(customCommands))
{
    if (!context_) throw std::invalid_argument("a CallResponder needs a context");
}

bool CallResponder::isCustomCommand(std::string_view commandName) const
{
    if (!customCommands_) return false;
    const auto found = customCommands_->commands.find(commandName);
    // A name registered with an empty function does not count as custom, so the functions fetched
    // later can be called without a further check.
    return found != customCommands_->commands.end() && found->second;
}

bool CallResponder::isBuiltInCommand(std::string_view commandName)
{
    return command::commandNamed(commandName).has_value();
}

void CallResponder::apiCall(const std::optional<std::string>& commandName, std::int32_t version, Callback callback,
                            Values params)
{
    // Comes first because the refusals below are given through the callback.
    if (!callback) throw std::runtime_error("invalid callback function");
    if (!commandName || !SupportedVersions::has(ValidType::Int(version))) {
        callback(refusal());
        return;
    }
    if (CmpApiModel::of(*context_).disabled) return;
    const bool custom = isCustomCommand(*commandName);
    const bool builtIn = isBuiltInCommand(*commandName);
    if (!custom && !builtIn) {
        callback(refusal());
        return;
    }
    if (!builtIn) {
        // One of the two kinds applies by now, so a name that is not built in is a custom one and
        // the lookup succeeds.
        customCommands_->commands.find(*commandName)->second(params);
        return;
    }
    command::CommandMap::throwIfParamInvalid(*commandName, params.empty() ? Value() : params.front());
    if (*commandName == command::label(command::TCFCommand::PING) || CmpApiModel::of(*context_).tcModel) {
        answerBuiltIn(*commandName, std::move(callback), params);
        return;
    }
    callQueue_.push_back(APIArgs{*commandName, version, std::move(callback), std::move(params)});
}

void CallResponder::answerBuiltIn(const std::string& commandName, Callback callback, const Values& params)
{
    Value param = params.empty() ? Value() : params.front();
    std::unique_ptr<command::Command> command;
    if (isCustomCommand(commandName)) {
        command =
            command::CommandMap::getCommand(context_, commandName, customCommands_->commands.find(commandName)->second,
                                            std::move(param), std::nullopt, std::move(callback));
    } else {
        command = command::CommandMap::getCommand(context_, commandName, std::move(callback), std::move(param));
    }
    command->answer();
}

void CallResponder::purgeQueuedCalls()
{
    std::vector<APIArgs> waiting;
    // The queue is emptied first because apiCall may append to it during the replay, which could
    // invalidate iterators into it.
    waiting.swap(callQueue_);
    for (auto call = waiting.begin(); call != waiting.end(); ++call) {
        try {
            apiCall(call->command, call->version, std::move(call->callback), std::move(call->params));
        } catch (...) {
            // Calls that went back to waiting during this replay already stand in the queue, and
            // the rest follow them. If A waits again and B raises, C is added behind A; B itself
            // is dropped.
            callQueue_.insert(callQueue_.end(), std::make_move_iterator(std::next(call)),
                              std::make_move_iterator(waiting.end()));
            throw;
        }
    }
}

}  // namespace vardenix::services::iabtcf::cmpApi
