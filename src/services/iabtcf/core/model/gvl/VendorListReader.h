#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "modules/records/Record.h"
#include "services/iabtcf/core/model/gvl/Declarations.h"

namespace vardenix::services::iabtcf::core::model::gvl {

// Reading the vendor-list files. A document is parsed once and then read in
// parts, in this order: the base values, purposes, special purposes,
// features, special features, stacks, vendors. The first part that fails
// decides the error, so a document broken in two places always reports the
// same one; text that is not JSON fails before every part.
//
// Rules of every part and item (a key that no record declares is skipped, at
// every depth, and is never an error):
// - a required key that is missing fails, naming the first such key in the
//   record's field order ("Field 'stacks' is required, but it was missing");
// - a value of the wrong JSON type, or a null where none is allowed, fails;
//   ids and the base integers must be whole JSON numbers within 32 bits;
// - a map keeps the order of the file's keys; an id inside an item is not
//   compared with its key; a key given twice keeps its last value;
// - at most 32 levels of nesting, valid UTF-8 only;
// - every text is cut to modules::helpers::kMaxTextBytes on a character
//   boundary.
// Failures are modules::records::JsonReadError, whose message names the key.

// The base values of a vendor-list document; each may be absent or null.
struct ParsedBaseParams {
    std::optional<std::string> lastUpdated;
    std::optional<std::int32_t> gvlSpecificationVersion;
    std::optional<std::int32_t> vendorListVersion;
    std::optional<std::int32_t> tcfPolicyVersion;
    bool operator==(const ParsedBaseParams&) const = default;
};
VARDENIX_RECORD(ParsedBaseParams, (lastUpdated, gvlSpecificationVersion, vendorListVersion, tcfPolicyVersion))
VARDENIX_RECORD_RULES(ParsedBaseParams, field(&Self::lastUpdated).optional(),
                      field(&Self::gvlSpecificationVersion).optional(), field(&Self::vendorListVersion).optional(),
                      field(&Self::tcfPolicyVersion).optional())

// The largest nesting a vendor-list file may have; the real files need 4.
inline constexpr std::size_t VENDOR_LIST_MAX_DEPTH = 32;

// Reads a whole vendor-list document. Every one of the six maps is required
// and must be a JSON object, so the answer always holds all six; the base
// values may be absent. A value that no TC string could carry is left out
// with one line, and the rest is read: a vendor whose id is not 1 to 65535, a
// list version above 4095, a policy version above 63 (negative ones too).
// Throws modules::records::JsonReadError.
std::shared_ptr<VendorList> readVendorList(std::string_view json);

// Reads a translation file: the five maps of Declarations, each required,
// JSON null reading as an absent map. Throws modules::records::JsonReadError.
std::shared_ptr<Declarations> readDeclarations(std::string_view json);

}  // namespace vardenix::services::iabtcf::core::model::gvl
