/*
 * Converts between packed bits and URL-safe Base64 text in groups of 24 bits, which are three
 * bytes or four characters. Both encoders end in one byte-based routine that pads with zero bits,
 * and both decoders share one that looks characters up in a reverse table. The original bit count
 * is not stored in the text, so decoding returns the padding as well.
 */
#include "services/iabtcf/core/encoder/Base64Url.h"

#include <array>

namespace vardenix::services::iabtcf::core::encoder {

namespace {

constexpr std::array<std::int8_t, 256> reverseTable()
{
    std::array<std::int8_t, 256> table{};
    // 0 is the value of "A", so characters outside the alphabet need -1 to be told apart.
    for (auto& entry : table) entry = -1;
    for (std::size_t i = 0; i < Base64Url::DICT.size(); ++i)
        table[static_cast<unsigned char>(Base64Url::DICT[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kReverse = reverseTable();

std::string encodeBytes(const std::vector<std::uint8_t>& bytes, std::size_t bitCount)
{
    if (bitCount == 0) throw errors::EncodingError("Invalid bitField");
    // Rounds up to whole groups: 25 bits become 48, which gives 8 characters.
    const std::size_t padded = (bitCount + Base64Url::LCM - 1) / Base64Url::LCM * Base64Url::LCM;
    std::string out;
    out.reserve(padded / 6);
    // Bytes past the end read as zero, which supplies the padding of the last group.
    const auto byteAt = [&](std::size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0u; };
    for (std::size_t group = 0; group < padded / 24; ++group) {
        // Bytes 08 00 00 (hex) make the word 080000; its top six bits are 2, so the group becomes
        // "CAAA".
        const unsigned word = byteAt(group * 3) << 16 | byteAt(group * 3 + 1) << 8 | byteAt(group * 3 + 2);
        out.push_back(Base64Url::DICT[word >> 18 & 63]);
        out.push_back(Base64Url::DICT[word >> 12 & 63]);
        out.push_back(Base64Url::DICT[word >> 6 & 63]);
        out.push_back(Base64Url::DICT[word & 63]);
    }
    return out;
}

}  // namespace

std::string Base64Url::encode(std::string_view bits)
{
    // Checked before packing so that bad text raises EncodingError and not the packer's
    // std::invalid_argument.
    if (bits.empty() || bits.find_first_not_of("01") != std::string_view::npos)
        throw errors::EncodingError("Invalid bitField");
    const PackedBits packed = PackedBits::fromBitString(bits);
    return encodeBytes(packed.bytes, packed.size);
}

std::string Base64Url::encode(const BitWriter& bits)
{
    return encodeBytes(bits.bytes(), bits.size());
}

PackedBits Base64Url::decodeToBits(std::string_view text)
{
    if (text.empty()) throw errors::DecodingError("Invalid encoded Base64URL string");
    PackedBits packed;
    packed.size = text.size() * 6;
    // The three spare bytes let the loop store a full group even for a short tail. Five characters
    // are 30 bits, or 4 bytes, yet two groups write 6.
    packed.bytes.assign((packed.size + 7) / 8 + 3, 0);
    std::size_t out = 0;
    std::size_t i = 0;
    const auto valueAt = [&](std::size_t at) {
        const int v = kReverse[static_cast<unsigned char>(text[at])];
        if (v < 0) throw errors::DecodingError("Invalid encoded Base64URL string");
        return static_cast<unsigned>(v);
    };
    // Four characters make three whole bytes; a shorter tail fills part of them.
    for (; i < text.size(); i += 4, out += 3) {
        unsigned word = 0;
        // Missing characters shift in as zeros, so those present keep their high positions: a lone
        // "B" gives the first byte 04 (hex).
        for (std::size_t k = 0; k < 4; ++k) word = word << 6 | (i + k < text.size() ? valueAt(i + k) : 0u);
        packed.bytes[out] = static_cast<std::uint8_t>(word >> 16);
        packed.bytes[out + 1] = static_cast<std::uint8_t>(word >> 8);
        packed.bytes[out + 2] = static_cast<std::uint8_t>(word);
    }
    packed.bytes.resize((packed.size + 7) / 8);
    return packed;
}

// The result has six digits per character, so a round trip can grow: "1" encodes to "gAAA", which
// decodes to "1" and 23 zeros.
std::string Base64Url::decode(std::string_view text)
{
    const PackedBits packed = decodeToBits(text);
    BitWriter writer;
    BitReader reader = packed.reader();
    while (reader.remaining() > 0) writer.writeBit(reader.readBit());
    return writer.toBitString();
}

}  // namespace vardenix::services::iabtcf::core::encoder
