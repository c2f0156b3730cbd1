#include "platform/foundation/Clock.h"

#include <chrono>

namespace vardenix::platform {

namespace {
class SteadyClock final : public Clock {
public:
    int64_t nowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};
}  // namespace

std::shared_ptr<Clock> systemClock()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

}  // namespace vardenix::platform
