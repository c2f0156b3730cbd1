/*
 * Turns a restriction into its hash text and back, so that the text can serve as a key. getHash
 * accepts what isValid passes, and unHash rebuilds an equal restriction from the result.
 */
#include "services/iabtcf/core/model/PurposeRestriction.h"

#include <stdexcept>

#include "services/iabtcf/core/errors/Errors.h"
#include "services/iabtcf/core/model/Vector.h"

namespace vardenix::services::iabtcf::core::model {

RestrictionType PurposeRestriction::restrictionType() const
{
    if (!restrictionType_) throw std::logic_error("lateinit property restrictionType has not been initialized");
    return *restrictionType_;
}

bool PurposeRestriction::isValid() const
{
    if (!purposeId_ || *purposeId_ <= 0) return false;
    // Called for its exception: a good id with an unset type raises std::logic_error here instead
    // of answering false, and getHash passes that on.
    restrictionType();
    return true;
}

std::string PurposeRestriction::getHash() const
{
    if (!isValid()) throw std::runtime_error("cannot hash invalid PurposeRestriction");
    return std::to_string(*purposeId_) + std::string(hashSeparator) + std::to_string(value(*restrictionType_));
}

bool PurposeRestriction::isSameAs(const PurposeRestriction& other) const
{
    // Types are read only when the ids match, so an unset type goes unnoticed between different
    // purposes.
    if (purposeId_ != other.purposeId_) return false;
    return restrictionType() == other.restrictionType();
}

PurposeRestriction PurposeRestriction::unHash(std::string_view hash)
{
    const std::size_t cut = hash.find(hashSeparator);
    // Exactly one separator is accepted: "2-1" splits into 2 and 1, while "21" and "2-1-0" are
    // refused.
    if (cut == std::string_view::npos || hash.find(hashSeparator, cut + hashSeparator.size()) != std::string_view::npos)
        throw errors::TCModelError("hash", hash, "");
    const std::int32_t purposeId = Vector::parseId(std::string(hash.substr(0, cut)));
    const std::int32_t typeValue = Vector::parseId(std::string(hash.substr(cut + hashSeparator.size())));
    return PurposeRestriction(purposeId, getRestrictionTypeByValue(typeValue));
}

}  // namespace vardenix::services::iabtcf::core::model
