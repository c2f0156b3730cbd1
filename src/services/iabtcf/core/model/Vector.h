#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "services/iabtcf/core/errors/Errors.h"

namespace vardenix::services::iabtcf::core::model {

// A set of positive ids (purposes, special features, vendors) of a TC model.
//
// Besides the ids it keeps `maxId`, the highest id that counts for its
// encoding, and `bitLength`, the width its encoded form took when it was last
// decoded. Contract of maxId: `set` raises it to the id; `unset` of exactly
// maxId lowers it to the highest id left (0 when none); any other `unset` and
// `empty` leave it, so an emptied vector still walks 1..maxId, all absent.
// Every single-id `set`/`unset` puts bitLength back to 0; `empty` does not.
//
// Ids up to 65535 (all a TC string can carry) live in a bitset grown on
// demand; larger ids, which only a caller can set, in a sparse set. `has`,
// single-id `set` and `unset` are constant time except `unset` of maxId,
// which scans once. `forEach` and iteration cost maxId steps; walks over the
// present ids alone use `forEachSetId`.
//
// Not thread-safe; a plain value (copies are independent).
class Vector {
public:
    static constexpr std::int32_t kDenseLimit = 65535;

    std::int32_t bitLength = 0;

    // One positive id. Anything else (0, negative) raises TCModelError
    // "invalid value <id> passed for set() must be positive integer array, ...".
    void set(std::int32_t id);
    // A list: elements in order, null ones skipped; a refused element raises
    // at that point and the elements before it stay set.
    void set(std::span<const std::int32_t> ids);
    void set(std::initializer_list<std::int32_t> ids) { set(std::span<const std::int32_t>(ids.begin(), ids.size())); }
    void set(const std::vector<std::optional<std::int32_t>>& ids);
    // A set: all of it or, when an element is not positive, none of it
    // (TCModelError naming the whole set).
    void set(const std::set<std::int32_t>& ids);
    // An id-keyed map (keys are the ids in decimal text, values ignored): the
    // keys in iteration order. A key that is no decimal integer raises
    // std::invalid_argument before anything is set.
    template <class Map>
    void setAll(const Map& map)
    {
        std::vector<std::int32_t> ids;
        for (const auto& entry : map) ids.push_back(parseId(entry.first));
        set(std::span<const std::int32_t>(ids));
    }
    // Ids [first, last], as a decoder reads a range; nothing when last < first.
    void setRange(std::int32_t first, std::int32_t last);

    // Raises maxId to `id` without setting it: a decoded vendor section keeps
    // the highest id it declared, so that it encodes the same way again.
    void raiseMaxId(std::int32_t id) { maxId_ = std::max(maxId_, id); }

    // Any id (no positivity test); bitLength becomes 0 in every case.
    void unset(std::int32_t id);
    void unset(std::span<const std::int32_t> ids);
    void unset(std::initializer_list<std::int32_t> ids)
    {
        unset(std::span<const std::int32_t>(ids.begin(), ids.size()));
    }
    // A set of ids in decimal text (a text that is no decimal integer raises
    // std::invalid_argument before anything is removed).
    void unset(const std::set<std::string>& ids);
    // Ids [first, last] at once, as `unset` of each would (maxId falls to the
    // highest id left when the range holds it); nothing when last < first.
    void unsetRange(std::int32_t first, std::int32_t last);
    // Removes the ids of [first, last] that `other` holds, with the maxId
    // rule of unsetRange.
    void unsetRangeOf(const Vector& other, std::int32_t first, std::int32_t last);
    template <class Map>
    void unsetAll(const Map& map)
    {
        std::vector<std::int32_t> ids;
        for (const auto& entry : map) ids.push_back(parseId(entry.first));
        unset(std::span<const std::int32_t>(ids));
    }

    bool has(std::int32_t id) const;
    // Removes every id; maxId and bitLength stay.
    void empty();
    std::int32_t getSize() const { return static_cast<std::int32_t>(count_); }
    std::int32_t getMaxId() const { return maxId_; }

    // Calls visit(present, id) for id = 1 .. maxId, reading maxId anew before
    // each step (a visit that unsets the highest id ends the walk early).
    template <class F>
    void forEach(F&& visit) const
    {
        for (std::int32_t id = 1; id <= maxId_; ++id) visit(has(id), id);
    }
    // Calls visit(id) for each present id in ascending order. The visit must
    // not change this vector.
    template <class F>
    void forEachSetId(F&& visit) const
    {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            std::uint64_t bits = words_[w];
            while (bits != 0) {
                const int bit = __builtin_ctzll(bits);
                bits &= bits - 1;
                visit(static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(bit) + 1));
            }
        }
        for (std::int32_t id : sparse_) visit(id);
    }
    // The present ids, ascending.
    std::vector<std::int32_t> ids() const;
    // The lowest present id, 0 when none.
    std::int32_t firstSetId() const;

    // The presence of ids first .. first+count-1 (count <= 64) packed with
    // `first` as the most significant of the low `count` bits. For writers.
    std::uint64_t bitsAt(std::int32_t first, int count) const;
    // Sets the ids whose bits are 1 in the low `count` bits of `bits`
    // (`first` is the most significant). For readers; bitLength untouched.
    void setBitsAt(std::int32_t first, std::uint64_t bits, int count);

    // Pairs (id, present) for id = 1 .. maxId, as forEach walks them.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::pair<std::int32_t, bool>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;
        const_iterator(const Vector* vector, std::int32_t id) : vector_(vector), id_(id) {}
        value_type operator*() const { return {id_, vector_->has(id_)}; }
        const_iterator& operator++()
        {
            ++id_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return done() == other.done(); }

    private:
        bool done() const { return vector_ == nullptr || id_ > vector_->maxId_; }
        const Vector* vector_;
        std::int32_t id_;
    };
    const_iterator begin() const { return {this, 1}; }
    const_iterator end() const { return {nullptr, 0}; }

    // Same ids, maxId and bitLength.
    bool operator==(const Vector& other) const;

    static std::int32_t parseId(const std::string& text);

private:
    void add(std::int32_t id);
    void remove(std::int32_t id);
    std::int32_t highestPresent() const;

    std::vector<std::uint64_t> words_;  // bit (id-1) % 64 of word (id-1) / 64
    std::set<std::int32_t> sparse_;     // ids above kDenseLimit
    std::size_t count_ = 0;
    std::int32_t maxId_ = 0;
};

}  // namespace vardenix::services::iabtcf::core::model
