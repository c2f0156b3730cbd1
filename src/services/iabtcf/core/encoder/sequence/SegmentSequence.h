#pragma once

#include <optional>
#include <vector>

#include "services/iabtcf/core/encoder/EncodingOptions.h"
#include "services/iabtcf/core/model/Segment.h"

namespace vardenix::services::iabtcf::core {
class TCModel;
}

namespace vardenix::services::iabtcf::core::encoder::sequence {

// The segments a TC string of the model holds, by version: `one` is always
// the core alone; `two` is core plus the publisher segment for a
// service-specific model, else core plus the disclosed vendors and, for
// vendors, the allowed vendors (out-of-band) and the publisher segment.
struct SegmentSequence {
    std::vector<model::Segment> one{model::Segment::CORE};
    std::vector<model::Segment> two{model::Segment::CORE};

    SegmentSequence(const TCModel& tcModel, const std::optional<EncodingOptions>& options);
};

}  // namespace vardenix::services::iabtcf::core::encoder::sequence
