#pragma once

#include <memory>
#include <variant>

#include "services/iabtcf/cmpApi/Value.h"

namespace vardenix::services::iabtcf::cmpApi::command {

// What a command hands on: a response (ping, getTCData, getInAppTCData,
// addEventListener), a vendor list (getVendorList) or a flag
// (removeEventListener).
using CommandRespType =
    std::variant<std::shared_ptr<response::Response>, std::shared_ptr<const core::model::gvl::VendorList>, bool>;

// The value a callback receives for it.
inline Value toValue(const CommandRespType& response)
{
    return std::visit([](const auto& held) { return Value(held); }, response);
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
