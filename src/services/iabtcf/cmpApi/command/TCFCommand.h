#pragma once

#include <optional>
#include <string_view>

#include <boost/describe/enum.hpp>

namespace vardenix::services::iabtcf::cmpApi::command {

// The built-in commands, each known by the label the standard gives it.
BOOST_DEFINE_ENUM_CLASS(TCFCommand, PING, GET_TC_DATA, GET_IN_APP_TC_DATA, GET_VENDOR_LIST, ADD_EVENT_LISTENER,
                        REMOVE_EVENT_LISTENER)

constexpr std::string_view label(TCFCommand command)
{
    switch (command) {
    case TCFCommand::PING: return "ping";
    case TCFCommand::GET_TC_DATA: return "getTCData";
    case TCFCommand::GET_IN_APP_TC_DATA: return "getInAppTCData";
    case TCFCommand::GET_VENDOR_LIST: return "getVendorList";
    case TCFCommand::ADD_EVENT_LISTENER: return "addEventListener";
    case TCFCommand::REMOVE_EVENT_LISTENER: return "removeEventListener";
    }
    return "";
}

// The command whose label is exactly `name` (case matters), or none.
constexpr std::optional<TCFCommand> commandNamed(std::string_view name)
{
    for (TCFCommand command :
         {TCFCommand::PING, TCFCommand::GET_TC_DATA, TCFCommand::GET_IN_APP_TC_DATA, TCFCommand::GET_VENDOR_LIST,
          TCFCommand::ADD_EVENT_LISTENER, TCFCommand::REMOVE_EVENT_LISTENER})
        if (label(command) == name) return command;
    return std::nullopt;
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
