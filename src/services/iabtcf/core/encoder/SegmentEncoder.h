#pragma once

#include <string>
#include <string_view>

#include "services/iabtcf/core/encoder/BitIO.h"
#include "services/iabtcf/core/encoder/EncodedTCFKeys.h"
#include "services/iabtcf/core/encoder/sequence/FieldSequence.h"
#include "services/iabtcf/core/model/Fields.h"
#include "services/iabtcf/core/model/Segment.h"

namespace vardenix::services::iabtcf::core {
class TCModel;
}

namespace vardenix::services::iabtcf::core::encoder {

// One segment of a TC string: its fields in the order of the field
// sequence, each with the encoder of its kind. Stateless.
class SegmentEncoder {
public:
    static const sequence::FieldSequence& fieldSequence() { return sequence::FieldSequence::shared(); }

    // The segment's Base64url text. errors::EncodingError:
    // "Unable to encode version 1, segment: VENDORS_DISCLOSED" (version 1
    // writes the core only), "Error encoding <SEGMENT>-><field>: <reason>"
    // for a value that cannot be written, "Invalid bitField" when there is
    // nothing to write.
    static std::string encode(TCModel& tcModel, model::Segment segment);
    // The same into a bit writer (segment type included, no padding).
    static void write(BitWriter& out, TCModel& tcModel, model::Segment segment);
    // The same walk also yielding, field by field, what a second walk would
    // otherwise make: with `keys`, the key values of the segment's fields
    // that have an in-app key, as addIabTCFKeys puts them there; with `asRead` (a version-2 model only),
    // each field set into that model as `read` of the written bits would set
    // it, without reading them. Errors as `encode`, before either is touched
    // for the failing field.
    static void write(BitWriter& out, TCModel& tcModel, model::Segment segment, EncodedTCFKeys* keys, TCModel* asRead);

    // Reads one segment's text (segment is the `type` text: "core", ...)
    // into the model and answers it. See TCString::decode for the errors.
    static TCModel& decode(std::string_view encodedString, TCModel& tcModel, std::string_view segment);
    // The same from a reader positioned at the segment's first bit.
    static void read(BitReader& in, TCModel& tcModel, model::Segment segment);

    // One field alone, with its encoder and width (a vendor vector in its
    // version-2 form). Raise as `encode` / `read` do for that field.
    static void writeField(BitWriter& out, TCModel& tcModel, model::Fields field);
    static void readField(BitReader& in, TCModel& tcModel, model::Fields field);

    // Puts the key values of the segment's fields into `keys`, over what
    // earlier segments put there (see EncodedTCFKeys). Errors as `encode`.
    static void addIabTCFKeys(EncodedTCFKeys& keys, TCModel& tcModel, model::Segment segment);
};

}  // namespace vardenix::services::iabtcf::core::encoder
