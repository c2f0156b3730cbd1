#include "platform/foundation/Random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace vardenix::platform {

namespace {
constexpr char HEX_DIGITS[] = "0123456789abcdef";

class SecureRandom final : public Random {
public:
    std::string bytes(std::size_t count) override
    {
        std::string out(count, '\0');
        std::size_t filled = 0;
        while (filled < count) {
            const int chunk = static_cast<int>(std::min<std::size_t>(count - filled, INT_MAX));
            if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + filled), chunk) != 1) {
                throw std::runtime_error("no secure random bytes are available");
            }
            filled += static_cast<std::size_t>(chunk);
        }
        return out;
    }
};
}  // namespace

std::string Random::uuidV4()
{
    const std::string raw = bytes(16);
    if (raw.size() < 16) throw std::runtime_error("the random source answered too few bytes");
    unsigned char b[16];
    std::copy_n(raw.begin(), 16, b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // variant 10xx
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(HEX_DIGITS[b[i] >> 4]);
        text.push_back(HEX_DIGITS[b[i] & 0x0f]);
    }
    return text;
}

std::shared_ptr<Random> secureRandom()
{
    static const auto random = std::make_shared<SecureRandom>();
    return random;
}

}  // namespace vardenix::platform
