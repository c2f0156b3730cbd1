#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "services/iabtcf/core/errors/Errors.h"

namespace vardenix::services::iabtcf::core::encoder {

// Raised (as errors::DecodingError) when a reader is asked for bits past the
// end of its input: a truncated string or a count that announces more than
// is there.
inline constexpr std::string_view kTruncatedMessage = "Encoded data ends before its last field";

// Appends bits, most significant first, to a byte buffer. The one writer of
// the TC string's hot path; bit-string text is made from it only where the
// exported interface asks for text.
class BitWriter {
public:
    void write(std::uint64_t value, int count)
    {
        for (int shift = count - 1; shift >= 0; --shift) writeBit(((value >> shift) & 1) != 0);
    }
    void writeBit(bool bit)
    {
        if (size_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (size_ % 8));
        ++size_;
    }
    std::size_t size() const { return size_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::string toBitString() const { return toBitString(0, size_); }
    // Bits [from, to) as "0"/"1" text; to <= size().
    std::string toBitString(std::size_t from, std::size_t to) const
    {
        std::string out(to - from, '0');
        for (std::size_t i = from; i < to; ++i)
            if ((bytes_[i / 8] >> (7 - i % 8)) & 1) out[i - from] = '1';
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
};

// Reads bits, most significant first, from a byte buffer of a known bit
// length. Never reads past the end: asking for more raises DecodingError.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t bitCount) : data_(data), size_(bitCount) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    void require(std::size_t count) const
    {
        if (count > size_ - pos_) throw errors::DecodingError(std::string(kTruncatedMessage));
    }
    // count <= 64.
    std::uint64_t read(int count)
    {
        require(static_cast<std::size_t>(count));
        if (count <= 0) return 0;
        // One big-endian load of the eight bytes from the current one when
        // the field lies inside them; the byte loop serves the string's tail.
        const std::size_t first = pos_ / 8;
        const int skip = static_cast<int>(pos_ % 8);
        if (count + skip > 64 && count <= 64) {
            const std::uint64_t high = read(count - 32);
            return high << 32 | read(32);
        }
        if (count + skip <= 64 && first + 8 <= (size_ + 7) / 8) {
            std::uint64_t word;
            std::memcpy(&word, data_ + first, sizeof word);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            pos_ += static_cast<std::size_t>(count);
            return (word << skip) >> (64 - count);
        }
        std::uint64_t out = 0;
        int left = count;
        while (left > 0) {
            const std::size_t byte = pos_ / 8;
            const int offset = static_cast<int>(pos_ % 8);
            const int take = left < 8 - offset ? left : 8 - offset;
            const unsigned bits = (static_cast<unsigned>(data_[byte]) >> (8 - offset - take)) & ((1u << take) - 1);
            out = (out << take) | bits;
            pos_ += static_cast<std::size_t>(take);
            left -= take;
        }
        return out;
    }
    bool readBit() { return read(1) != 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A bit string ("0"/"1" text) packed into bytes for a BitReader. Any other
// character raises std::invalid_argument (the number-format error).
struct PackedBits {
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;

    static PackedBits fromBitString(std::string_view bits)
    {
        PackedBits packed;
        packed.size = bits.size();
        packed.bytes.assign((bits.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits.size(); ++i) {
            if (bits[i] == '1')
                packed.bytes[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
            else if (bits[i] != '0')
                throw std::invalid_argument("For input string: \"" + std::string(bits) + "\"");
        }
        return packed;
    }
    BitReader reader() const { return BitReader(bytes.data(), size); }
};

}  // namespace vardenix::services::iabtcf::core::encoder
