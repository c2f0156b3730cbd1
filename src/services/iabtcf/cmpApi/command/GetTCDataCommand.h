#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "services/iabtcf/cmpApi/command/Command.h"

namespace vardenix::services::iabtcf::cmpApi::command {

// "getTCData": answers a TCData for the parameter's vendor ids and the
// command's listener id.
class GetTCDataCommand : public Command {
public:
    using Command::Command;
    void getResponse(const OnFinish& onFinish) override;

    // Raises the plain error "Invalid Parameter" unless `param` is none or a
    // non-empty list of integers.
    void throwIfParamInvalid() const;
    // The vendor ids `param` names: none for none; "Invalid Parameter" as
    // throwIfParamInvalid for anything else.
    static std::optional<std::vector<std::int64_t>> vendorIdsOf(const Value& param);
};

}  // namespace vardenix::services::iabtcf::cmpApi::command
