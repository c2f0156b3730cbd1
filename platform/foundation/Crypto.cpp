#include "platform/foundation/Crypto.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vardenix::platform {

namespace {
constexpr char HEX_DIGITS[] = "0123456789abcdef";

[[noreturn]] void noSha256()
{
    throw std::runtime_error("SHA-256 is not available");
}

// Fetched once: EVP_sha256() makes every digest look the implementation up
// again in the provider store, which cost more than hashing a short text.
const EVP_MD* sha256()
{
    static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) noSha256();
    return md;
}

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A digest context per thread, reused across hashes instead of being
// allocated and freed by every call.
EVP_MD_CTX* threadContext()
{
    thread_local const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context) noSha256();
    return context.get();
}
}  // namespace

std::string Crypto::sha256Hex(std::string_view bytes)
{
    EVP_MD_CTX* context = threadContext();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestInit_ex2(context, sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context, digest, &length) != 1 || length != 32) {
        noSha256();
    }
    std::string hex(2 * length, '\0');
    for (unsigned int i = 0; i < length; ++i) {
        hex[2 * i] = HEX_DIGITS[digest[i] >> 4];
        hex[2 * i + 1] = HEX_DIGITS[digest[i] & 0x0f];
    }
    return hex;
}

}  // namespace vardenix::platform
