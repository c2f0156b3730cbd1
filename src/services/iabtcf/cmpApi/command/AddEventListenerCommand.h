#pragma once

#include "services/iabtcf/cmpApi/command/GetTCDataCommand.h"

namespace vardenix::services::iabtcf::cmpApi::command {

// "addEventListener": registers the command's callback, parameter and `next`
// as a listener of the model's queue, then answers the TCData that carries
// the new listener id. The parameter is checked first: a call refused with
// "Invalid Parameter" registers nothing.
class AddEventListenerCommand : public GetTCDataCommand {
public:
    using GetTCDataCommand::GetTCDataCommand;
    void getResponse(const OnFinish& onFinish) override;
};

}  // namespace vardenix::services::iabtcf::cmpApi::command
