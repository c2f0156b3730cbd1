#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/iabtcf/core/IABTCF_KEYS.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/encoder/EncodingOptions.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::services::iabtcf::core {

// The TC string codec: a TC model to an IAB TCF 2.0 TC string and back, and
// the IAB in-app key values of a model. Stateless; call on the thread that
// owns the model.
class TCString {
public:
    // The model's segments, Base64url each, joined by ".". Without options: the
    // core and the disclosed vendors (the publisher segment instead when the
    // model is service-specific). Pre-encodes the model in place first: its
    // consent language, vendor-list and policy versions come from the vendor
    // list; purpose 1 leaves the purpose legitimate interests; vendor bits of
    // vendors the list lacks, or that declare no purposes for that basis, are
    // cleared; every listed vendor is disclosed. Raises errors::EncodingError
    // (no vendor list, list not ready, a value that does not fit its field);
    // pre-encoding changes stay when a later step fails.
    static std::string encode(TCModel& tcModel, const std::optional<encoder::EncodingOptions>& options = std::nullopt);

    // Reads the string into `tcModel` field by field and answers it. Any
    // malformed, truncated or oversized input raises errors::DecodingError
    // (or the model's TCModelError for a value a setter refuses); fields read
    // before the failure stay set. Never reads past the input, allocates in
    // proportion to it and does not recurse.
    static TCModel& decode(std::string_view encodedTCString, TCModel& tcModel);
    // The same into a new model without a vendor list.
    static TCModel decode(std::string_view encodedTCString, platform::Context& context);

    // The in-app key values of the model, after the same pre-encoding as
    // `encode` (the model changes the same way). IABTCF_gdprApplies and
    // IABTCF_TCString stay absent: the caller sets them.
    static IABTCF_KEYS encodeIabTCFKeys(TCModel& tcModel,
                                        const std::optional<encoder::EncodingOptions>& options = std::nullopt);

    // What one encoding of a model gives those who publish it.
    struct Encoded {
        // As `encode` answers it.
        std::string tcString;
        // As `encodeIabTCFKeys` answers it (from the model after `encode`).
        IABTCF_KEYS keys;
        // The model that `decode(tcString, context)` would give, without the
        // decode (the model's clock and consent languages, no vendor list).
        // A version-1 string, which the device never writes, is decoded;
        // none when that fails (or there is no string).
        std::shared_ptr<TCModel> decoded;
    };
    // `encode`, `encodeIabTCFKeys` and `decode` of the string in one
    // pre-encoding and one walk of the segments. Raises what `encode` raises.
    static Encoded encodeAll(TCModel& tcModel, const std::optional<encoder::EncodingOptions>& options = std::nullopt);

    // How many times this thread has pre-encoded a model (each of `encode`,
    // `encodeIabTCFKeys` and `encodeAll` once) and decoded a string. For
    // tests and benchmarks that count the codec's work.
    struct Counts {
        std::uint64_t encodes = 0;
        std::uint64_t decodes = 0;
    };
    static Counts counts();
};

}  // namespace vardenix::services::iabtcf::core
