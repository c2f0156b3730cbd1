/*
 * Answers an InAppTCData built from the model as it stands at the call, once the inherited
 * vendor-id check has passed.
 */
#include "services/iabtcf/cmpApi/command/GetInAppTCDataCommand.h"

#include <memory>

#include "services/iabtcf/cmpApi/response/InAppTCData.h"

namespace vardenix::services::iabtcf::cmpApi::command {

void GetInAppTCDataCommand::getResponse(const OnFinish& onFinish)
{
    const auto vendorIds = vendorIdsOf(param);
    onFinish(std::make_shared<response::InAppTCData>(model(), vendorIds));
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
