#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "services/iabtcf/core/model/Vector.h"

namespace vardenix::services::iabtcf::core::model {

// The vendor ids under one publisher restriction: an ordered set of ids.
//
// The operations are those of a search tree (add, remove, contains, the
// ascending list, min and max), but the ids are kept in a bitset: vendor ids
// arrive in ascending runs from a decoder, which would make a plain search
// tree a list as deep as the run, quadratic to fill and deep enough to
// overflow the stack when freed. Every operation here is constant time or
// linear in the id range, and none recurses.
class BinarySearchTree {
public:
    void add(std::int32_t value)
    {
        if (value > 0) ids_.set(value);
    }
    // Adds ids [first, last]; nothing when last < first.
    void addRange(std::int32_t first, std::int32_t last) { ids_.setRange(std::max(first, 1), last); }
    void remove(std::int32_t value)
    {
        if (ids_.has(value)) ids_.unset(value);
    }
    // Removes ids [first, last] / those of them that `other` holds.
    void removeRange(std::int32_t first, std::int32_t last) { ids_.unsetRange(first, last); }
    void removeRangeOf(const BinarySearchTree& other, std::int32_t first, std::int32_t last)
    {
        ids_.unsetRangeOf(other.ids_, first, last);
    }
    bool contains(std::int32_t value) const { return ids_.has(value); }
    // Every value, ascending.
    std::vector<std::int32_t> get() const { return ids_.ids(); }
    template <class F>
    void forEach(F&& visit) const
    {
        ids_.forEachSetId(visit);
    }
    std::optional<std::int32_t> min() const;
    std::optional<std::int32_t> max() const;
    bool isEmpty() const { return ids_.getSize() == 0; }
    std::int32_t size() const { return ids_.getSize(); }

    bool operator==(const BinarySearchTree& other) const { return get() == other.get(); }

private:
    Vector ids_;
};

}  // namespace vardenix::services::iabtcf::core::model
