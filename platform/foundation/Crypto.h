#pragma once

#include <string>
#include <string_view>

namespace vardenix::platform {

// Pure functions only: randomness and time come from the context.
class Crypto {
public:
    // SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
    static std::string sha256Hex(std::string_view bytes);
};

}  // namespace vardenix::platform
