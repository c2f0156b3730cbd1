/*
 * Maps a command name to its class in one switch and to that class's parameter check in another,
 * both over the same enum. getCommand builds the object without looking at the parameter, while
 * throwIfParamInvalid lets a caller have a bad one refused without building a command. A new
 * command needs a case in both.
 */
#include "services/iabtcf/cmpApi/command/CommandMap.h"

#include <utility>

#include "services/iabtcf/cmpApi/command/AddEventListenerCommand.h"
#include "services/iabtcf/cmpApi/command/GetInAppTCDataCommand.h"
#include "services/iabtcf/cmpApi/command/GetTCDataCommand.h"
#include "services/iabtcf/cmpApi/command/GetVendorListCommand.h"
#include "services/iabtcf/cmpApi/command/PingCommand.h"
#include "services/iabtcf/cmpApi/command/RemoveEventListenerCommand.h"
#include "services/iabtcf/cmpApi/command/TCFCommand.h"

namespace vardenix::services::iabtcf::cmpApi::command {

std::unique_ptr<Command> CommandMap::getCommand(const std::shared_ptr<platform::Context>& context,
                                                std::string_view commandName, Callback callback, Value param,
                                                std::optional<std::int32_t> listenerId, Callback next)
{
    if (!callback) return nullptr;
    const std::optional<TCFCommand> command = commandNamed(commandName);
    if (!command) return nullptr;
    // The moves empty callback, param and next, so this may run only once per call. Each class
    // must accept these five arguments in this order.
    auto make = [&]<class C>() -> std::unique_ptr<Command> {
        return std::make_unique<C>(context, std::move(callback), std::move(param), listenerId, std::move(next));
    };
    switch (*command) {
    case TCFCommand::PING: return make.operator()<PingCommand>();
    case TCFCommand::GET_TC_DATA: return make.operator()<GetTCDataCommand>();
    case TCFCommand::GET_IN_APP_TC_DATA: return make.operator()<GetInAppTCDataCommand>();
    case TCFCommand::GET_VENDOR_LIST: return make.operator()<GetVendorListCommand>();
    case TCFCommand::ADD_EVENT_LISTENER: return make.operator()<AddEventListenerCommand>();
    case TCFCommand::REMOVE_EVENT_LISTENER: return make.operator()<RemoveEventListenerCommand>();
    }
    // Reached only by an enum value without a case above, which callers then see as an unknown
    // name.
    return nullptr;
}

void CommandMap::throwIfParamInvalid(std::string_view commandName, const Value& param)
{
    const std::optional<TCFCommand> command = commandNamed(commandName);
    if (!command) return;
    switch (*command) {
    case TCFCommand::GET_TC_DATA:
    case TCFCommand::GET_IN_APP_TC_DATA:
    // The parsed ids are dropped, as only the throw matters: none and [1, 2] pass, an empty list
    // does not.
    case TCFCommand::ADD_EVENT_LISTENER: GetTCDataCommand::vendorIdsOf(param); return;
    case TCFCommand::REMOVE_EVENT_LISTENER: RemoveEventListenerCommand::listenerIdOf(param); return;
    case TCFCommand::PING:
    // Whatever these two are given passes here; a version that getVendorList cannot serve raises
    // its error later, in getResponse.
    case TCFCommand::GET_VENDOR_LIST: return;
    }
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
