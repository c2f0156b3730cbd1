/*
 * Builds a fresh snapshot from the model and passes it to onFinish before getResponse returns.
 */
#include "services/iabtcf/cmpApi/command/PingCommand.h"

#include <memory>

#include "services/iabtcf/cmpApi/response/Ping.h"

namespace vardenix::services::iabtcf::cmpApi::command {

void PingCommand::getResponse(const OnFinish& onFinish)
{
    onFinish(std::make_shared<response::Ping>(model()));
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
