#include "platform/foundation/Crypto.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vardenix::platform {

namespace {
constexpr char HEX_DIGITS[] = "0123456789abcdef";

void appendHex(std::string& out, unsigned char byte)
{
    out.push_back(HEX_DIGITS[byte >> 4]);
    out.push_back(HEX_DIGITS[byte & 0x0f]);
}
}  // namespace

std::string Crypto::sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        throw std::runtime_error("SHA-256 is not available");
    }
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) appendHex(hex, digest[i]);
    return hex;
}

}  // namespace vardenix::platform
