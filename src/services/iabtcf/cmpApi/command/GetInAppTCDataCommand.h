#pragma once

#include "services/iabtcf/cmpApi/command/GetTCDataCommand.h"

namespace vardenix::services::iabtcf::cmpApi::command {

// "getInAppTCData": answers an InAppTCData for the parameter's vendor ids.
class GetInAppTCDataCommand : public GetTCDataCommand {
public:
    using GetTCDataCommand::GetTCDataCommand;
    void getResponse(const OnFinish& onFinish) override;
};

}  // namespace vardenix::services::iabtcf::cmpApi::command
