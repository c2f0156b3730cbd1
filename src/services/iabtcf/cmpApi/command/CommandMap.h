#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "services/iabtcf/cmpApi/Value.h"
#include "services/iabtcf/cmpApi/command/Command.h"

namespace vardenix::services::iabtcf::cmpApi::command {

// Builds the built-in command of a name.
class CommandMap {
public:
    // A new command of the class whose label is exactly `commandName`, made
    // from the other arguments; null for any other name or without a
    // callback.
    static std::unique_ptr<Command> getCommand(const std::shared_ptr<platform::Context>& context,
                                               std::string_view commandName, Callback callback, Value param,
                                               std::optional<std::int32_t> listenerId = std::nullopt,
                                               Callback next = {});

    // Raises the plain error "Invalid Parameter" when the command of that
    // name would refuse `param` (getTCData, getInAppTCData and
    // addEventListener: a non-empty list of integers or none;
    // removeEventListener: an integer). Other names pass.
    static void throwIfParamInvalid(std::string_view commandName, const Value& param);
};

}  // namespace vardenix::services::iabtcf::cmpApi::command
