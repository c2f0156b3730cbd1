#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vardenix::platform {

// Where random identifiers come from. Tests replace it to get known ids.
class Random {
public:
    virtual ~Random() = default;

    // `count` random bytes. Throws std::runtime_error when no randomness is
    // available; never answers fewer bytes than asked.
    virtual std::string bytes(std::size_t count) = 0;

    // A version-4 UUID (RFC 4122 variant) in lower-case 8-4-4-4-12 form, made
    // from 16 bytes of `bytes`; throws like `bytes`.
    std::string uuidV4();
};

// The operating system's secure random source (OpenSSL's RAND_bytes). One
// shared instance, safe to use from any thread.
std::shared_ptr<Random> secureRandom();

}  // namespace vardenix::platform
