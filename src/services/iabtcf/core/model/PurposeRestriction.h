#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/iabtcf/core/model/RestrictionType.h"

namespace vardenix::services::iabtcf::core::model {

// One publisher restriction without its vendors: a purpose and the legal
// basis imposed on it. Its identity inside a PurposeRestrictionVector is its
// hash text "<purposeId>-<type value>" ("2-1").
class PurposeRestriction {
public:
    static constexpr std::string_view hashSeparator = "-";

    PurposeRestriction() = default;
    PurposeRestriction(std::optional<std::int32_t> purposeId, std::optional<RestrictionType> restrictionType)
        : purposeId_(purposeId), restrictionType_(restrictionType)
    {
    }

    std::optional<std::int32_t> getPurposeId() const { return purposeId_; }
    void setPurposeId(std::int32_t id) { purposeId_ = id; }
    // Reading an unset type raises std::logic_error naming "restrictionType".
    RestrictionType restrictionType() const;
    void setRestrictionType(RestrictionType type) { restrictionType_ = type; }

    // A purpose id above 0 and a type. The id is tested first: an invalid id
    // answers false without reading the type.
    bool isValid() const;
    // "<purposeId>-<type value>"; std::runtime_error
    // "cannot hash invalid PurposeRestriction" when not valid.
    std::string getHash() const;
    bool isSameAs(const PurposeRestriction& other) const;

    // The restriction a hash text names. A text that does not split into two
    // pieces raises TCModelError ("hash"); a piece that is no decimal integer
    // std::invalid_argument; a type other than 0..2 the error of
    // getRestrictionTypeByValue.
    static PurposeRestriction unHash(std::string_view hash);

    bool operator==(const PurposeRestriction&) const = default;

private:
    std::optional<std::int32_t> purposeId_;
    std::optional<RestrictionType> restrictionType_;
};

}  // namespace vardenix::services::iabtcf::core::model
