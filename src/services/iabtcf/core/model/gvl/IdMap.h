#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vardenix::services::iabtcf::core::model::gvl {

// The map of every vendor-list document: entries keyed by the item's id as
// the decimal text the file used, iterated in the order they were first put.
//
// - `put` of a key that is already present replaces its value in place (the
//   entry keeps its position): a JSON object that repeats a key keeps the
//   last value at the first key's position.
// - `find(std::string_view)` matches the key text exactly; `find(std::int32_t)`
//   looks for the id's canonical decimal text ("12", "-3"), so an entry stored
//   under "012" or "+12" is found only by its text. Both are O(1) on average.
// - The key is never compared with the id inside the item.
//
// A map is a value: copies compare equal and changing one never shows in
// another. Entries are shared between maps until one of them changes an
// entry, so `putFrom` (a narrowed selection, a query's answer) costs no copy
// of the item.
//
// Maps of a loaded list are shared between a loader, its cache entries and
// the lists it answers, as std::shared_ptr<const IdMap<T>>: nobody changes a
// shared map, a change replaces the whole map.
template <class T>
class IdMap {
public:
    using value_type = std::pair<std::string, T>;

private:
    using Entry = std::shared_ptr<value_type>;

public:
    // Iterates the entries in order, as const value_type&.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = IdMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        friend class IdMap;
        explicit const_iterator(typename std::vector<Entry>::const_iterator at) : at_(at) {}
        typename std::vector<Entry>::const_iterator at_;
    };

    IdMap() = default;

    void reserve(std::size_t count) { entries_.reserve(count); }

    T& put(std::string key, T value)
    {
        if (const std::optional<std::size_t> at = positionOf(key)) {
            Entry& entry = ownedAt(*at);
            return entry->second = std::move(value);
        }
        add(std::make_shared<value_type>(std::move(key), std::move(value)));
        return entries_.back()->second;
    }

    // Puts `value` under the decimal text of `id`.
    T& put(std::int32_t id, T value) { return put(std::to_string(id), std::move(value)); }

    // Puts the entry that `other` holds under `id` (its key and item), when it
    // holds one; answers whether it did.
    bool putFrom(const IdMap& other, std::int32_t id)
    {
        const std::optional<std::size_t> from = other.positionOfId(id);
        if (!from) return false;
        const Entry& entry = other.entries_[*from];
        if (const std::optional<std::size_t> at = positionOf(entry->first)) {
            entries_[*at] = entry;
        } else {
            add(entry);
        }
        return true;
    }

    const T* find(std::string_view key) const
    {
        const std::optional<std::size_t> at = positionOf(key);
        return at ? &entries_[*at]->second : nullptr;
    }

    const T* find(std::int32_t id) const
    {
        const std::optional<std::size_t> at = positionOfId(id);
        return at ? &entries_[*at]->second : nullptr;
    }

    T* find(std::string_view key)
    {
        const std::optional<std::size_t> at = positionOf(key);
        return at ? &ownedAt(*at)->second : nullptr;
    }

    T* find(std::int32_t id)
    {
        const std::optional<std::size_t> at = positionOfId(id);
        return at ? &ownedAt(*at)->second : nullptr;
    }

    bool contains(std::string_view key) const { return positionOf(key).has_value(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return const_iterator(entries_.begin()); }
    const_iterator end() const { return const_iterator(entries_.end()); }

    // Same keys with equal values in the same order.
    bool operator==(const IdMap& other) const
    {
        if (entries_.size() != other.entries_.size()) return false;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i] != other.entries_[i] && !(*entries_[i] == *other.entries_[i])) return false;
        }
        return true;
    }

    // The id a key stands for when it is the canonical decimal text of a
    // 32-bit id: an optional '-', then digits without a leading zero ("0"
    // itself is canonical, "-0" is not).
    static std::optional<std::int32_t> canonicalId(std::string_view key)
    {
        if (key.empty() || key.size() > 11) return std::nullopt;
        const bool negative = key.front() == '-';
        const std::string_view digits = negative ? key.substr(1) : key;
        if (digits.empty() || (digits.front() == '0' && (digits.size() > 1 || negative))) return std::nullopt;
        std::int32_t value = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
        if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
        return value;
    }

private:
    std::optional<std::size_t> positionOf(std::string_view key) const
    {
        if (const auto id = canonicalId(key)) return positionOfId(*id);
        for (std::uint32_t index : others_) {
            if (entries_[index]->first == key) return index;
        }
        return std::nullopt;
    }

    std::optional<std::size_t> positionOfId(std::int32_t id) const
    {
        if (id >= 0 && static_cast<std::size_t>(id) < dense_.size() && dense_[static_cast<std::size_t>(id)] != NONE) {
            return dense_[static_cast<std::size_t>(id)];
        }
        if (sparse_.empty()) return std::nullopt;
        const auto found = sparse_.find(id);
        if (found == sparse_.end()) return std::nullopt;
        return found->second;
    }

    void add(Entry entry)
    {
        const auto position = static_cast<std::uint32_t>(entries_.size());
        if (const auto id = canonicalId(entry->first)) {
            // Ids are small and close together in practice: a table indexed
            // by id, as long as it stays within a few times the entry count.
            const auto slot = static_cast<std::size_t>(*id);
            if (*id >= 0 && slot < 16 * (entries_.size() + 16)) {
                if (slot >= dense_.size()) dense_.resize(std::max(slot + 1, 2 * dense_.size()), NONE);
                dense_[slot] = position;
            } else {
                sparse_.emplace(*id, position);
            }
        } else {
            others_.push_back(position);
        }
        entries_.push_back(std::move(entry));
    }

    // The entry at `at`, made this map's own before it is changed.
    Entry& ownedAt(std::size_t at)
    {
        Entry& entry = entries_[at];
        if (entry.use_count() > 1) entry = std::make_shared<value_type>(*entry);
        return entry;
    }

    static constexpr std::uint32_t NONE = UINT32_MAX;

    std::vector<Entry> entries_;
    // Positions of canonical keys by id: small ids in `dense_` (NONE where
    // there is none), the others in `sparse_`. Positions of the keys that are
    // no canonical id, searched in turn.
    std::vector<std::uint32_t> dense_;
    std::unordered_map<std::int32_t, std::uint32_t> sparse_;
    std::vector<std::uint32_t> others_;
};

}  // namespace vardenix::services::iabtcf::core::model::gvl
