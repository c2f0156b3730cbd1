#pragma once

#include "services/iabtcf/cmpApi/command/Command.h"

namespace vardenix::services::iabtcf::cmpApi::command {

// "ping": answers a Ping; needs no TC model and ignores its parameter.
class PingCommand : public Command {
public:
    using Command::Command;
    void getResponse(const OnFinish& onFinish) override;
};

}  // namespace vardenix::services::iabtcf::cmpApi::command
