#pragma once

#include <cstdint>

namespace vardenix::services::iabtcf::core::encoder {

// The fixed widths of the parts of a TC string that are not model fields
// (the fields' own widths are in field/FieldTable.h).
struct BitLength {
    static constexpr std::int32_t encodingType = 1, maxId = 16, numEntries = 12, numRestrictions = 12, purposeId = 6,
                                  restrictionType = 2, segmentType = 3, singleOrRange = 1, vendorId = 16;
};

}  // namespace vardenix::services::iabtcf::core::encoder
