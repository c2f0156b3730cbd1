#pragma once

#include <map>
#include <vector>

#include "services/iabtcf/core/model/Fields.h"
#include "services/iabtcf/core/model/Segment.h"

namespace vardenix::services::iabtcf::core::encoder::sequence {

// The order of the fields inside each segment: `one` the single core list
// of TC string version 1, `two` each segment's list in version 2. The
// segment type is in no list; the segment encoder writes it itself.
struct FieldSequence {
    std::vector<model::Fields> one;
    std::map<model::Segment, std::vector<model::Fields>> two;

    FieldSequence();
    // Built once, never changed.
    static const FieldSequence& shared();
    // `two`'s list for the segment (empty when it has none).
    const std::vector<model::Fields>& forSegment(model::Segment segment) const;
};

}  // namespace vardenix::services::iabtcf::core::encoder::sequence
