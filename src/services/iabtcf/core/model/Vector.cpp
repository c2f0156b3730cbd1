/*
 * Implements the id set on two stores that split at kDenseLimit: a bitset in words_ and the
 * ordered set sparse_. Single ids go through add and remove, while ranges and packed bits work on
 * whole words with masks; both paths adjust count_ only by bits that really change, so it stays
 * equal to the number of stored ids. maxId_ is kept apart from storage: add and remove leave it
 * alone, and their callers raise it, or recompute it with highestPresent once the removal is done.
 * words_ grows when ids are set and does not shrink on removal, so readers treat a word past its
 * end as absent ids.
 */
#include "services/iabtcf/core/model/Vector.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace vardenix::services::iabtcf::core::model {

namespace {

constexpr std::string_view kSetRefusal = "must be positive integer array, positive integer, Set<number>, or IntMap";

// Renders the refused set for the error message, for example "[-1, 4]".
std::string setText(const std::set<std::int32_t>& ids)
{
    std::string text = "[";
    bool first = true;
    for (std::int32_t id : ids) {
        if (!first) text += ", ";
        first = false;
        text += std::to_string(id);
    }
    return text + "]";
}

}  // namespace

std::int32_t Vector::parseId(const std::string& text)
{
    std::int32_t id = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars accepts no leading plus sign, so it is skipped here and "+12" parses as 12.
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, id);
    // The ptr test refuses trailing text such as "12a", which from_chars would otherwise accept as
    // 12. An id too large for 32 bits arrives as an error in ec.
    if (begin == end || ec != std::errc() || ptr != end)
        throw std::invalid_argument("For input string: \"" + text + "\"");
    return id;
}

// Stores the id and counts it, without touching maxId_ or bitLength. The id must be positive,
// since id - 1 is converted to an unsigned index.
void Vector::add(std::int32_t id)
{
    if (id <= kDenseLimit) {
        const auto index = static_cast<std::size_t>(id - 1);
        const std::size_t word = index / 64;
        if (word >= words_.size()) words_.resize(word + 1, 0);
        const std::uint64_t mask = std::uint64_t{1} << (index % 64);
        // Setting an id twice must not count it twice, so the bit is tested first; the sparse
        // branch gets the same answer from insert.
        if ((words_[word] & mask) == 0) {
            words_[word] |= mask;
            ++count_;
        }
    } else if (sparse_.insert(id).second) {
        ++count_;
    }
}

void Vector::remove(std::int32_t id)
{
    if (id <= 0) return;
    if (id <= kDenseLimit) {
        const auto index = static_cast<std::size_t>(id - 1);
        const std::size_t word = index / 64;
        // An id past the last word was never stored, so there is nothing to clear and no reason to
        // grow the table.
        if (word >= words_.size()) return;
        const std::uint64_t mask = std::uint64_t{1} << (index % 64);
        if ((words_[word] & mask) != 0) {
            words_[word] &= ~mask;
            --count_;
        }
    } else if (sparse_.erase(id) != 0) {
        --count_;
    }
}

std::int32_t Vector::highestPresent() const
{
    // Any sparse id is larger than every dense one, so the bitset is scanned only when sparse_ is
    // empty.
    if (!sparse_.empty()) return *sparse_.rbegin();
    // Scans from the top word down. With bit 5 as the highest in word 1, clz is 58 and the result
    // is 64 + 64 - 58 = 70, the id at index 69.
    for (std::size_t w = words_.size(); w-- > 0;)
        if (words_[w] != 0)
            return static_cast<std::int32_t>(w * 64 + 64 - static_cast<std::size_t>(__builtin_clzll(words_[w])));
    return 0;
}

void Vector::set(std::int32_t id)
{
    if (id <= 0) throw errors::TCModelError("set()", id, kSetRefusal);
    add(id);
    maxId_ = std::max(maxId_, id);
    bitLength = 0;
}

void Vector::set(std::span<const std::int32_t> ids)
{
    for (std::int32_t id : ids) set(id);
}

void Vector::set(const std::vector<std::optional<std::int32_t>>& ids)
{
    for (const auto& id : ids)
        if (id) set(*id);
}

void Vector::set(const std::set<std::int32_t>& ids)
{
    // The set is ordered, so checking its smallest element covers the whole set before anything is
    // stored.
    if (!ids.empty() && *ids.begin() <= 0) throw errors::TCModelError("set()", setText(ids), kSetRefusal);
    for (std::int32_t id : ids) set(id);
}

void Vector::setRange(std::int32_t first, std::int32_t last)
{
    if (last < first || last <= 0) return;
    first = std::max(first, 1);
    const std::int32_t denseLast = std::min(last, kDenseLimit);
    if (first <= denseLast) {
        const auto lo = static_cast<std::size_t>(first - 1);
        const auto hi = static_cast<std::size_t>(denseLast - 1);
        if (hi / 64 >= words_.size()) words_.resize(hi / 64 + 1, 0);
        for (std::size_t w = lo / 64; w <= hi / 64; ++w) {
            // The mask keeps only the range's bits in this word: ids 3 to 5 give lo 2 and hi 4,
            // hence binary 11100. The upper trim is skipped when hi ends a word, because a shift
            // by 64 is undefined.
            std::uint64_t mask = ~std::uint64_t{0};
            if (w == lo / 64) mask &= ~std::uint64_t{0} << (lo % 64);
            if (w == hi / 64 && hi % 64 != 63) mask &= (std::uint64_t{1} << (hi % 64 + 1)) - 1;
            // Counts the newly set bits, so it must run before the word is updated.
            count_ += static_cast<std::size_t>(__builtin_popcountll(mask & ~words_[w]));
            words_[w] |= mask;
        }
    }
    // The 64-bit counter lets the loop end when last is the largest 32-bit value, where a 32-bit
    // one would overflow.
    for (std::int64_t id = std::max<std::int64_t>(first, std::int64_t{kDenseLimit} + 1); id <= last; ++id)
        add(static_cast<std::int32_t>(id));
    maxId_ = std::max(maxId_, last);
    bitLength = 0;
}

void Vector::unset(std::int32_t id)
{
    remove(id);
    bitLength = 0;
    // Runs after the removal so that the scan no longer sees the id. It also lowers a maximum that
    // raiseMaxId set without storing its id.
    if (id == maxId_) maxId_ = highestPresent();
}

void Vector::unset(std::span<const std::int32_t> ids)
{
    for (std::int32_t id : ids) unset(id);
}

void Vector::unset(const std::set<std::string>& ids)
{
    std::vector<std::int32_t> parsed;
    for (const std::string& text : ids) parsed.push_back(parseId(text));
    unset(std::span<const std::int32_t>(parsed));
}

namespace {

// The bits of word `w` that fall into the zero-based indexes [lo, hi].
std::uint64_t wordMask(std::size_t w, std::size_t lo, std::size_t hi)
{
    std::uint64_t mask = ~std::uint64_t{0};
    if (w == lo / 64) mask &= ~std::uint64_t{0} << (lo % 64);
    if (w == hi / 64 && hi % 64 != 63) mask &= (std::uint64_t{1} << (hi % 64 + 1)) - 1;
    return mask;
}

}  // namespace

void Vector::unsetRange(std::int32_t first, std::int32_t last)
{
    unsetRangeOf(*this, first, last);
}

void Vector::unsetRangeOf(const Vector& other, std::int32_t first, std::int32_t last)
{
    if (last < first || last <= 0) return;
    first = std::max(first, 1);
    // Capping at the table's length keeps the loop inside words_; with no words the cap is 0 and
    // the dense part is skipped.
    const std::int32_t denseLast = std::min({last, kDenseLimit, static_cast<std::int32_t>(words_.size() * 64)});
    if (first <= denseLast) {
        const auto lo = static_cast<std::size_t>(first - 1);
        const auto hi = static_cast<std::size_t>(denseLast - 1);
        for (std::size_t w = lo / 64; w <= hi / 64; ++w) {
            const std::uint64_t theirs = w < other.words_.size() ? other.words_[w] : 0;
            // Only ids present in both vectors and inside the range are cleared. When other is
            // this same vector, as unsetRange passes it, that is every stored id of the range.
            const std::uint64_t gone = words_[w] & theirs & wordMask(w, lo, hi);
            count_ -= static_cast<std::size_t>(__builtin_popcountll(gone));
            words_[w] &= ~gone;
        }
    }
    if (last > kDenseLimit) {
        // Ids are collected first because erasing from sparse_ during the walk would invalidate
        // the iterator.
        std::vector<std::int32_t> gone;
        for (auto it = sparse_.lower_bound(std::max(first, kDenseLimit + 1)); it != sparse_.end() && *it <= last; ++it)
            if (other.has(*it)) gone.push_back(*it);
        for (const std::int32_t id : gone) remove(id);
    }
    bitLength = 0;
    if (maxId_ >= first && maxId_ <= last) maxId_ = highestPresent();
}

bool Vector::has(std::int32_t id) const
{
    if (id <= 0) return false;
    if (id <= kDenseLimit) {
        const auto index = static_cast<std::size_t>(id - 1);
        const std::size_t word = index / 64;
        return word < words_.size() && (words_[word] >> (index % 64) & 1) != 0;
    }
    return sparse_.count(id) != 0;
}

void Vector::empty()
{
    words_.clear();
    sparse_.clear();
    count_ = 0;
}

std::vector<std::int32_t> Vector::ids() const
{
    std::vector<std::int32_t> out;
    out.reserve(count_);
    forEachSetId([&](std::int32_t id) { out.push_back(id); });
    return out;
}

std::int32_t Vector::firstSetId() const
{
    // Dense ids are lower than any sparse id, so the words are searched first.
    for (std::size_t w = 0; w < words_.size(); ++w)
        if (words_[w] != 0)
            return static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(words_[w])) + 1);
    return sparse_.empty() ? 0 : *sparse_.begin();
}

std::uint64_t Vector::bitsAt(std::int32_t first, int count) const
{
    std::uint64_t out = 0;
    int i = 0;
    while (i < count) {
        const std::int64_t id = std::int64_t{first} + i;
        if (id > kDenseLimit) {
            out = (out << 1) | (has(static_cast<std::int32_t>(id)) ? 1 : 0);
            ++i;
            continue;
        }
        const auto index = static_cast<std::size_t>(id - 1);
        const std::size_t word = index / 64;
        const int offset = static_cast<int>(index % 64);
        // One step stops at the requested count, the end of the word or the dense limit, whichever
        // comes first.
        const int take = std::min({count - i, 64 - offset, static_cast<int>(kDenseLimit - id + 1)});
        std::uint64_t bits = word < words_.size() ? words_[word] >> offset : 0;
        if (take < 64) bits &= (std::uint64_t{1} << take) - 1;
        // Stored least-significant first; the caller wants `first` on top.
        std::uint64_t reversed = 0;
        // With ids 1 and 3 present, first 1 and count 4, the stored bits 0101 become 1010.
        for (int b = 0; b < take; ++b) reversed = (reversed << 1) | ((bits >> b) & 1);
        // A full 64-bit chunk fills the result on its own, and shifting out by 64 would be
        // undefined.
        out = take == 64 ? reversed : (out << take) | reversed;
        i += take;
    }
    return out;
}

namespace {

// Mirrors all 64 bits by swapping neighbours, then pairs, then nibbles, and finally the bytes.
std::uint64_t reverseBits(std::uint64_t v)
{
    v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
    v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return __builtin_bswap64(v);
}

}  // namespace

void Vector::setBitsAt(std::int32_t first, std::uint64_t bits, int count)
{
    if (bits == 0 || count <= 0) return;
    if (count < 64) bits &= (std::uint64_t{1} << count) - 1;
    const std::int64_t last = std::int64_t{first} + count - 1;
    // Ids above the dense limit belong in sparse_, so such a run is stored bit by bit through add.
    if (first < 1 || last > kDenseLimit) {
        for (int bit = 0; bit < count; ++bit)
            if ((bits >> (count - 1 - bit)) & 1) {
                add(first + bit);
                maxId_ = std::max(maxId_, first + bit);
            }
        return;
    }
    // Id `first` to the lowest bit, then into the words at its offset.
    const std::uint64_t lowFirst = reverseBits(bits) >> (64 - count);
    const auto index = static_cast<std::size_t>(first - 1);
    const std::size_t word = index / 64;
    const int offset = static_cast<int>(index % 64);
    const std::size_t lastWord = static_cast<std::size_t>(last - 1) / 64;
    if (lastWord >= words_.size()) words_.resize(lastWord + 1, 0);
    const std::uint64_t low = lowFirst << offset;
    count_ += static_cast<std::size_t>(__builtin_popcountll(low & ~words_[word]));
    words_[word] |= low;
    // A run crossing a word boundary has its remaining bits put in the next word. For first 63 and
    // bits 101, offset 62 leaves id 63 in word 0, and the shift by 2 puts id 65 in bit 0 of word
    // 1. Offset 0 is excluded because it would shift by 64.
    if (offset != 0 && lastWord != word) {
        const std::uint64_t high = lowFirst >> (64 - offset);
        count_ += static_cast<std::size_t>(__builtin_popcountll(high & ~words_[word + 1]));
        words_[word + 1] |= high;
    }
    // maxId_ follows the highest id set, not the end of the run: bits 100 at first 10 raise it to
    // 10, not 12.
    const int top = 63 - __builtin_clzll(lowFirst);
    maxId_ = std::max(maxId_, first + top);
}

bool Vector::operator==(const Vector& other) const
{
    // The cheap fields are compared first. Ids are compared as lists because removals can leave
    // trailing zero words, so equal sets may have words_ of different lengths.
    return count_ == other.count_ && maxId_ == other.maxId_ && bitLength == other.bitLength && ids() == other.ids();
}

}  // namespace vardenix::services::iabtcf::core::model
