/*
 * Keeps the vendors of each restriction in an ordered list of pairs keyed by hash text, so methods
 * hash a restriction to reach its vendor set and unhash the key to report it. Additions go through
 * addRange, which asks isOkToHave, creates the set on demand, settles conflicts between types of
 * one purpose and drops emptied sets. setGvl applies the same test to sets filled before the
 * vendor list was attached. The sets sit behind shared pointers, which is what lets clone share
 * them while a copy duplicates them.
 */
#include "services/iabtcf/core/model/PurposeRestrictionVector.h"

#include <algorithm>

#include "services/iabtcf/core/GVL.h"

namespace vardenix::services::iabtcf::core::model {

namespace {

bool contains(const std::vector<std::int32_t>& ids, std::int32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

PurposeRestrictionVector::PurposeRestrictionVector(const PurposeRestrictionVector& other)
    : bitLength(other.bitLength), gvl_(other.gvl_)
{
    map_.reserve(other.map_.size());
    for (const auto& [hash, tree] : other.map_) map_.emplace_back(hash, std::make_shared<BinarySearchTree>(*tree));
}

PurposeRestrictionVector& PurposeRestrictionVector::operator=(const PurposeRestrictionVector& other)
{
    // The copy is complete before the move assignment replaces anything, so a failed allocation
    // leaves this object as it was.
    if (this != &other) *this = PurposeRestrictionVector(other);
    return *this;
}

// A linear search, since the list is kept in creation order. The pointer stays good while other
// entries come and go, because each set has its own heap allocation.
BinarySearchTree* PurposeRestrictionVector::find(const std::string& hash) const
{
    for (const auto& [key, tree] : map_)
        if (key == hash) return tree.get();
    return nullptr;
}

BinarySearchTree& PurposeRestrictionVector::findOrCreate(const std::string& hash)
{
    if (BinarySearchTree* tree = find(hash)) return *tree;
    map_.emplace_back(hash, std::make_shared<BinarySearchTree>());
    bitLength = 0;
    return *map_.back().second;
}

void PurposeRestrictionVector::erase(const std::string& hash)
{
    const auto it = std::find_if(map_.begin(), map_.end(), [&](const auto& entry) { return entry.first == hash; });
    if (it == map_.end()) return;
    map_.erase(it);
    bitLength = 0;
}

bool PurposeRestrictionVector::isOkToHave(RestrictionType type, std::int32_t purposeId, std::int32_t vendorId) const
{
    // With no list, or one without vendors, there is nothing to check against and everything is
    // allowed. Once there are vendors, an unknown one is refused.
    if (!gvl_ || !gvl_->vendors() || gvl_->vendors()->empty()) return true;
    const auto* vendor = gvl_->vendors()->find(vendorId);
    if (vendor == nullptr) return false;
    switch (type) {
    case RestrictionType::NOT_ALLOWED:
        return contains(vendor->legIntPurposes, purposeId) || contains(vendor->purposes, purposeId);
    case RestrictionType::REQUIRE_CONSENT:
        // A vendor with purpose 2 flexible and under legitimate interest passes here, but fails
        // REQUIRE_LI for it unless it also declares 2 under consent.
        return contains(vendor->flexiblePurposes, purposeId) && contains(vendor->legIntPurposes, purposeId);
    case RestrictionType::REQUIRE_LI:
        return contains(vendor->flexiblePurposes, purposeId) && contains(vendor->purposes, purposeId);
    }
    return false;
}

void PurposeRestrictionVector::add(std::int32_t vendorId, const PurposeRestriction& restriction)
{
    addRange(vendorId, vendorId, restriction);
}

void PurposeRestrictionVector::addRange(std::int32_t first, std::int32_t last, const PurposeRestriction& restriction)
{
    const RestrictionType type = restriction.restrictionType();
    const auto purposeId = restriction.getPurposeId();
    if (!purposeId) throw std::logic_error("purposeId is null");
    if (last < first) return;
    const bool filtered = gvl_ && gvl_->vendors() && !gvl_->vendors()->empty();
    if (filtered && first != last) {
        // Declarations differ by vendor, so each id is tested alone; the equal bounds passed by
        // add end the recursion after one level. The 64-bit counter lets the loop finish when last
        // is the largest 32-bit value.
        for (std::int64_t id = first; id <= last; ++id) add(static_cast<std::int32_t>(id), restriction);
        return;
    }
    // Testing first is enough: either the range is one id, or no vendors are listed and every id
    // passes.
    if (!isOkToHave(type, *purposeId, first)) return;
    // Raises for a purpose id of 0 or below, before the map is changed.
    const std::string hash = restriction.getHash();
    BinarySearchTree& tree = findOrCreate(hash);
    // One type per vendor and purpose. A publisher's ban never weakens: ids
    // already not allowed for the purpose stay so, and "not allowed" takes
    // the ids from the other types. Between the other two the later wins.
    // Whole ranges move at once, so the work follows the words, not the ids.
    BinarySearchTree* notAllowed = nullptr;
    for (const auto& [key, other] : map_) {
        if (key == hash) continue;
        const PurposeRestriction held = PurposeRestriction::unHash(key);
        if (held.getPurposeId() != purposeId) continue;
        if (held.restrictionType() == RestrictionType::NOT_ALLOWED) notAllowed = other.get();
    }
    tree.addRange(first, last);
    // Say vendor 4 is not allowed for purpose 2 and 3 to 5 are added as REQUIRE_CONSENT: the set
    // receives 3, 4 and 5, then gives 4 back. The loop below takes 3 and 5 from REQUIRE_LI.
    if (notAllowed && type != RestrictionType::NOT_ALLOWED) tree.removeRangeOf(*notAllowed, first, last);
    std::vector<std::string> emptied;
    for (const auto& [key, other] : map_) {
        if (key == hash || PurposeRestriction::unHash(key).getPurposeId() != purposeId) continue;
        // Must follow the step above, as it removes only ids that the target set really kept.
        if (other.get() != notAllowed || type == RestrictionType::NOT_ALLOWED) other->removeRangeOf(tree, first, last);
        // Also catches sets of this purpose that were already empty, such as those setGvl leaves.
        if (other->isEmpty()) emptied.push_back(key);
    }
    // A restriction left without vendors is not kept: the string it would
    // write could not bring it back.
    if (tree.isEmpty()) emptied.push_back(hash);
    // Erasing inside the loop would invalidate its iterators, so the keys are copied first and
    // erased here.
    for (const std::string& key : emptied) erase(key);
}

void PurposeRestrictionVector::remove(std::int32_t vendorId, const PurposeRestriction& restriction)
{
    const std::string hash = restriction.getHash();
    BinarySearchTree* tree = find(hash);
    if (tree == nullptr) return;
    tree->remove(vendorId);
    if (tree->isEmpty()) erase(hash);
}

std::vector<std::int32_t> PurposeRestrictionVector::getVendors(
    const std::optional<PurposeRestriction>& restriction) const
{
    if (restriction) {
        const BinarySearchTree* tree = find(restriction->getHash());
        return tree != nullptr ? tree->get() : std::vector<std::int32_t>{};
    }
    std::vector<std::int32_t> out;
    Vector seen;
    for (const auto& [hash, tree] : map_) {
        tree->forEach([&](std::int32_t id) {
            // Sets {5, 9} and {1, 5}, in that order, give 5, 9, 1.
            if (!seen.has(id)) {
                seen.set(id);
                out.push_back(id);
            }
        });
    }
    return out;
}

std::vector<PurposeRestriction> PurposeRestrictionVector::getRestrictions(std::optional<std::int32_t> vendorId) const
{
    std::vector<PurposeRestriction> out;
    for (const auto& [hash, tree] : map_)
        if (!vendorId || tree->contains(*vendorId)) out.push_back(PurposeRestriction::unHash(hash));
    return out;
}

std::vector<std::int32_t> PurposeRestrictionVector::getPurposes() const
{
    std::vector<std::int32_t> out;
    for (const auto& [hash, tree] : map_) {
        // The dereference holds because unHash always sets the id.
        const std::int32_t purposeId = *PurposeRestriction::unHash(hash).getPurposeId();
        if (std::find(out.begin(), out.end(), purposeId) == out.end()) out.push_back(purposeId);
    }
    return out;
}

std::optional<RestrictionType> PurposeRestrictionVector::getRestrictionType(std::int32_t vendorId,
                                                                            std::int32_t purposeId) const
{
    std::optional<RestrictionType> lowest;
    for (const PurposeRestriction& restriction : getRestrictions(vendorId)) {
        if (restriction.getPurposeId() != purposeId) continue;
        // A vendor added through addRange has one type per purpose; the comparison settles the
        // answer should several sets hold it.
        if (!lowest || value(restriction.restrictionType()) < value(*lowest)) lowest = restriction.restrictionType();
    }
    return lowest;
}

bool PurposeRestrictionVector::vendorHasRestriction(std::int32_t vendorId, const PurposeRestriction& restriction) const
{
    for (const PurposeRestriction& held : getRestrictions(vendorId))
        if (held.isSameAs(restriction)) return true;
    return false;
}

std::int32_t PurposeRestrictionVector::getMaxVendorId() const
{
    // Stays 0 when there are no restrictions or all sets are empty, since max() then has no value.
    std::int32_t highest = 0;
    for (const auto& [hash, tree] : map_)
        if (auto top = tree->max()) highest = std::max(highest, *top);
    return highest;
}

void PurposeRestrictionVector::setGvl(std::shared_ptr<GVL> gvl)
{
    // A null argument attaches nothing, so a later call can still supply the list.
    if (gvl_) return;
    gvl_ = std::move(gvl);
    if (!gvl_) return;
    for (const auto& [hash, tree] : map_) {
        const PurposeRestriction restriction = PurposeRestriction::unHash(hash);
        // get() returns a separate vector, so removing from the set does not disturb the loop.
        for (std::int32_t vendorId : tree->get())
            if (!isOkToHave(restriction.restrictionType(), *restriction.getPurposeId(), vendorId))
                tree->remove(vendorId);
    }
}

PurposeRestrictionVector PurposeRestrictionVector::clone() const
{
    PurposeRestrictionVector copy;
    copy.bitLength = bitLength;
    // Copies the pointers, not the sets: a vendor added to an existing restriction shows up in
    // both objects. The list itself is separate, so creating or erasing a restriction affects one
    // side only.
    copy.map_ = map_;
    copy.gvl_ = gvl_;
    return copy;
}

bool PurposeRestrictionVector::operator==(const PurposeRestrictionVector& other) const
{
    // Vendor lists are compared by pointer, so two equal lists loaded separately count as
    // different. bitLength takes no part.
    if (map_.size() != other.map_.size() || gvl_ != other.gvl_) return false;
    for (std::size_t i = 0; i < map_.size(); ++i)
        if (map_[i].first != other.map_[i].first || !(*map_[i].second == *other.map_[i].second)) return false;
    return true;
}

}  // namespace vardenix::services::iabtcf::core::model
