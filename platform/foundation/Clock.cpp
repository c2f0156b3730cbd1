/*
 * Reads the standard steady and system clocks, each cut down to whole milliseconds, through one
 * stateless object that all callers share.
 */
#include "platform/foundation/Clock.h"

#include <chrono>

namespace vardenix::platform {

namespace {
class SystemClock final : public Clock {
public:
    int64_t nowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    int64_t wallMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};
}  // namespace

std::shared_ptr<Clock> systemClock()
{
    // Built on the first call; concurrent first calls still make just one.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace vardenix::platform
