#pragma once

#include "services/iabtcf/cmpApi/command/Command.h"

namespace vardenix::services::iabtcf::cmpApi::command {

// "getVendorList": answers a vendor list.
// - The parameter is a vendor-list version, or none for the version of the
//   TC model's list. When it equals that version (an integer or its decimal
//   text) and the TC model has a vendor list attached, that list answers.
// - A GVLData parameter answers with a vendor list built from it at once;
//   nothing is downloaded. Building it may raise errors::GVLError.
// - Anything else raises std::logic_error naming "gvl".
class GetVendorListCommand : public Command {
public:
    using Command::Command;
    void getResponse(const OnFinish& onFinish) override;
};

}  // namespace vardenix::services::iabtcf::cmpApi::command
