#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/iabtcf/core/model/BinarySearchTree.h"
#include "services/iabtcf/core/model/PurposeRestriction.h"

namespace vardenix::services::iabtcf::core {
class GVL;
}

namespace vardenix::services::iabtcf::core::model {

// All publisher restrictions of one TC model, each with its vendors.
//
// Restrictions are kept in the order they were first created (a deleted one
// that comes back goes to the end); the TC string lists them in that order.
// A vendor is under at most one restriction per purpose: adding it under a
// new type for a purpose moves it there. With a vendor list attached, a
// restriction stays with a vendor only when the vendor's declarations allow
// it (NOT_ALLOWED: the purpose is declared at all; REQUIRE_CONSENT: declared
// flexible and legitimate interest; REQUIRE_LI: flexible and consent); the
// first `setGvl` also removes what the list does not allow, keeping emptied
// restrictions (they are still counted and written, with no vendors).
//
// A copy is independent. `clone` shares the vendor sets of the restrictions
// both hold, as the exported interface promises.
class PurposeRestrictionVector {
public:
    // Length in bits of the section this vector was decoded from; 0 once a
    // restriction is created or deleted.
    std::int32_t bitLength = 0;

    PurposeRestrictionVector() = default;
    PurposeRestrictionVector(const PurposeRestrictionVector& other);
    PurposeRestrictionVector& operator=(const PurposeRestrictionVector& other);
    PurposeRestrictionVector(PurposeRestrictionVector&&) noexcept = default;
    PurposeRestrictionVector& operator=(PurposeRestrictionVector&&) noexcept = default;

    // Adds the vendor under the restriction when allowed (silently nothing
    // otherwise). Raises for an invalid restriction or an unset type.
    void add(std::int32_t vendorId, const PurposeRestriction& restriction);
    // Adds vendors [first, last] at once, with the effect of `add` for each.
    void addRange(std::int32_t first, std::int32_t last, const PurposeRestriction& restriction);
    void remove(std::int32_t vendorId, const PurposeRestriction& restriction);

    // The restriction's vendors ascending; without one, every vendor once in
    // order of first appearance over the restrictions.
    std::vector<std::int32_t> getVendors(const std::optional<PurposeRestriction>& restriction = std::nullopt) const;
    // The restrictions holding the vendor (all, empty ones included, when
    // none is given), in creation order.
    std::vector<PurposeRestriction> getRestrictions(std::optional<std::int32_t> vendorId = std::nullopt) const;
    std::vector<std::int32_t> getPurposes() const;
    // The lowest-valued type the vendor has for the purpose, if any.
    std::optional<RestrictionType> getRestrictionType(std::int32_t vendorId, std::int32_t purposeId) const;
    bool vendorHasRestriction(std::int32_t vendorId, const PurposeRestriction& restriction) const;
    std::int32_t getMaxVendorId() const;
    std::int32_t getNumRestrictions() const { return static_cast<std::int32_t>(map_.size()); }
    bool isEmpty() const { return map_.empty(); }

    // Attaches the vendor list once (a later call does nothing) and removes
    // what it does not allow.
    void setGvl(std::shared_ptr<GVL> gvl);
    const std::shared_ptr<GVL>& getGVL() const { return gvl_; }

    PurposeRestrictionVector clone() const;

    bool has(const std::string& hash) const { return find(hash) != nullptr; }
    bool isOkToHave(RestrictionType type, std::int32_t purposeId, std::int32_t vendorId) const;

    // Restrictions with their vendor sets, in creation order.
    const std::vector<std::pair<std::string, std::shared_ptr<BinarySearchTree>>>& entries() const { return map_; }

    // Same restrictions in the same order with the same vendors, same list.
    bool operator==(const PurposeRestrictionVector& other) const;

private:
    BinarySearchTree* find(const std::string& hash) const;
    BinarySearchTree& findOrCreate(const std::string& hash);
    void erase(const std::string& hash);

    std::vector<std::pair<std::string, std::shared_ptr<BinarySearchTree>>> map_;
    std::shared_ptr<GVL> gvl_;
};

}  // namespace vardenix::services::iabtcf::core::model
