#include "services/iabtcf/cmpApi/command/AddEventListenerCommand.h"

#include "services/iabtcf/cmpApi/CmpApiModel.h"

namespace vardenix::services::iabtcf::cmpApi::command {

void AddEventListenerCommand::getResponse(const OnFinish& onFinish)
{
    // A listener with a bad vendor list could never be answered: refuse it
    // before it is registered, not after.
    throwIfParamInvalid();
    listenerId = model().eventQueue.add(EventItem{callback, param, next});
    GetTCDataCommand::getResponse(onFinish);
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
