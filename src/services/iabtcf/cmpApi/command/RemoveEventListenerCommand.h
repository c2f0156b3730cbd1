#pragma once

#include <cstdint>

#include "services/iabtcf/cmpApi/command/Command.h"

namespace vardenix::services::iabtcf::cmpApi::command {

// "removeEventListener": removes the listener whose id is the parameter and
// answers whether there was one. A parameter that is not an integer (none
// included) raises the plain error "Invalid Parameter".
class RemoveEventListenerCommand : public Command {
public:
    using Command::Command;
    void getResponse(const OnFinish& onFinish) override;

    // The listener id `param` names, or "Invalid Parameter".
    static std::int64_t listenerIdOf(const Value& param);
};

}  // namespace vardenix::services::iabtcf::cmpApi::command
