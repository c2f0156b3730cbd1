#include "platform/foundation/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <climits>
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

std::string Crypto::randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count - filled, INT_MAX));
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data() + filled), chunk) != 1) {
            throw std::runtime_error("no secure random bytes are available");
        }
        filled += static_cast<std::size_t>(chunk);
    }
    return bytes;
}

std::string Crypto::uuidV4()
{
    std::string raw = randomBytes(16);
    auto* b = reinterpret_cast<unsigned char*>(raw.data());
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // variant 10xx (RFC 4122)
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        appendHex(text, b[i]);
    }
    return text;
}

int64_t Crypto::currentTimeMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vardenix::platform
