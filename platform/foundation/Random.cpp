#include "platform/foundation/Random.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace vardenix::platform {

namespace {
constexpr char HEX_DIGITS[] = "0123456789abcdef";

[[noreturn]] void noRandomness()
{
    throw std::runtime_error("no secure random bytes are available");
}

void drawDirect(unsigned char* out, std::size_t count)
{
    std::size_t filled = 0;
    while (filled < count) {
        const int chunk = static_cast<int>(std::min<std::size_t>(count - filled, INT_MAX));
        if (RAND_bytes(out + filled, chunk) != 1) noRandomness();
        filled += static_cast<std::size_t>(chunk);
    }
}

// Every RAND_bytes call costs a getpid() system call (OpenSSL's fork check),
// which dominated code that draws an id per object. Small requests are
// therefore served from a per-thread pool refilled a page at a time, so no
// locking is needed.
//
// Fork safety: the pool lives in its own anonymous mapping marked
// MADV_WIPEONFORK, so a child of any kind of fork (fork, _Fork, raw clone)
// starts with a zeroed pool - `available` reads 0 - and refills from
// RAND_bytes, which reseeds for the new process. Parent and child can never
// hand out the same bytes. Where the kernel refuses the advice, the pool is
// not used and every request goes straight to RAND_bytes.
//
// Bytes are wiped from the pool as soon as they are handed out, so the pool
// never holds anything a caller has already received.
class ThreadPool {
public:
    ThreadPool() = default;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool()
    {
        if (page_ == nullptr) return;
        OPENSSL_cleanse(page_, sizeof(Page));
        munmap(page_, sizeof(Page));
    }

    // Fills `out` from the pool; false when this thread cannot use a pool.
    bool draw(unsigned char* out, std::size_t count)
    {
        if (count > MAX_POOLED || !ready()) return false;
        if (page_->available < count) refill();
        const std::size_t from = page_->available - count;
        std::copy_n(page_->data + from, count, out);
        OPENSSL_cleanse(page_->data + from, count);
        page_->available = from;
        return true;
    }

private:
    // One page: the fill level sits inside the wiped mapping so that a
    // forked child sees an empty pool.
    struct Page {
        std::size_t available;
        unsigned char data[4096 - sizeof(std::size_t)];
    };
    static_assert(sizeof(Page) == 4096);
    static constexpr std::size_t MAX_POOLED = 256;

    bool ready()
    {
        if (page_ != nullptr) return true;
        if (unusable_) return false;
        void* mapping = mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            unusable_ = true;
            return false;
        }
        if (madvise(mapping, sizeof(Page), MADV_WIPEONFORK) != 0) {
            munmap(mapping, sizeof(Page));
            unusable_ = true;
            return false;
        }
        page_ = static_cast<Page*>(mapping);  // fresh anonymous memory: available == 0
        return true;
    }

    void refill()
    {
        // Marked empty first: a failed refill must not leave stale or
        // partly written bytes counted as available.
        page_->available = 0;
        if (RAND_bytes(page_->data, static_cast<int>(sizeof(page_->data))) != 1) {
            OPENSSL_cleanse(page_->data, sizeof(page_->data));
            noRandomness();
        }
        page_->available = sizeof(page_->data);
    }

    Page* page_ = nullptr;
    bool unusable_ = false;
};

class SecureRandom final : public Random {
public:
    std::string bytes(std::size_t count) override
    {
        std::string out(count, '\0');
        auto* data = reinterpret_cast<unsigned char*>(out.data());
        thread_local ThreadPool pool;
        if (!pool.draw(data, count)) drawDirect(data, count);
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
