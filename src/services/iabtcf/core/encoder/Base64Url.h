#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/iabtcf/core/encoder/BitIO.h"

namespace vardenix::services::iabtcf::core::encoder {

// Bits to TC-string text and back: 6 bits a character of
// "A-Za-z0-9-_", no "=" ever. Table-driven both ways.
class Base64Url {
public:
    static constexpr std::string_view DICT = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static constexpr int BASIS = 6;
    // Encoded bits are padded with zeros to a multiple of this.
    static constexpr int LCM = 24;

    // One or more "0"/"1" characters, else EncodingError "Invalid bitField".
    static std::string encode(std::string_view bits);
    // One or more alphabet characters, else DecodingError
    // "Invalid encoded Base64URL string". 6 bits per character, pad included.
    static std::string decode(std::string_view text);

    // The writer's bits, padded to a multiple of 24; "Invalid bitField" when
    // there are none.
    static std::string encode(const BitWriter& bits);
    // The text as packed bits (6 per character), checked as `decode` does.
    static PackedBits decodeToBits(std::string_view text);
};

}  // namespace vardenix::services::iabtcf::core::encoder
