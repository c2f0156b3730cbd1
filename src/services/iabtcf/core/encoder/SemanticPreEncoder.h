#pragma once

#include <optional>

#include "services/iabtcf/core/encoder/EncodingOptions.h"

namespace vardenix::services::iabtcf::core {
class TCModel;
}

namespace vardenix::services::iabtcf::core::encoder {

// Prepares a model for encoding against its vendor list, in place.
//
// Always: errors::EncodingError "Unable to encode TCModel without a GVL" or
// "Unable to encode TCModel tcModel.gvl.readyPromise is not resolved"; then
// the consent language becomes the list's language (upper case) and the
// vendor-list and policy versions the list's numbers (when it has them); the
// options' version, when given, becomes the model's. Version 2 then attaches
// the list to the publisher restrictions, clears purpose 1 from the purpose
// legitimate interests, clears the consent (legitimate-interest) bit of every
// vendor the list lacks or that declares no consent (legitimate-interest)
// purpose, and discloses every vendor of the list. Version 1 changes nothing
// more; any other version raises "Invalid version <n>".
class SemanticPreEncoder {
public:
    static TCModel& process(TCModel& tcModel, const std::optional<EncodingOptions>& options = std::nullopt);
};

}  // namespace vardenix::services::iabtcf::core::encoder
