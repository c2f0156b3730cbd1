#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardenix::platform {

class Crypto {
public:
    // SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
    static std::string sha256Hex(std::string_view bytes);
    // A random version-4 UUID in lower-case 8-4-4-4-12 form, from the
    // operating system's secure random source. Throws std::runtime_error
    // when no secure randomness is available.
    static std::string uuidV4();
    // `count` bytes from the secure random source; throws like uuidV4.
    static std::string randomBytes(std::size_t count);
    // Wall-clock time in milliseconds since the Unix epoch.
    static int64_t currentTimeMillis();
};

}  // namespace vardenix::platform
