/*
 * Checks the parameter's type first, then passes the result of the event queue's remove to
 * onFinish.
 */
#include "services/iabtcf/cmpApi/command/RemoveEventListenerCommand.h"

#include <stdexcept>

#include "services/iabtcf/cmpApi/CmpApiModel.h"

namespace vardenix::services::iabtcf::cmpApi::command {

std::int64_t RemoveEventListenerCommand::listenerIdOf(const Value& param)
{
    const std::int64_t* id = param.getIf<std::int64_t>();
    if (id == nullptr) throw std::runtime_error("Invalid Parameter");
    return *id;
}

void RemoveEventListenerCommand::getResponse(const OnFinish& onFinish)
{
    // Throws on a bad parameter before the queue is touched, so onFinish is not called.
    const std::int64_t id = listenerIdOf(param);
    onFinish(model().eventQueue.remove(id));
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
