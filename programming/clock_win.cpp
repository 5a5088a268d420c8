#include "programming/clock.h"

#include "port/fine_time.h"

namespace {
// Ticks from `now` to `tick`, or nothing when `tick` is not ahead.
bool TicksAhead(std::uint32_t now, std::uint32_t tick, std::uint32_t& ahead) {
    ahead = static_cast<std::uint32_t>(tick - now);  // unsigned: a wrap does not disturb it
    return ahead != 0 && ahead < 0x80000000u;
}
}  // namespace

std::uint64_t Clock::MicrosecondsToTick(std::uint32_t tick) {
    std::uint32_t ahead = 0;
    return TicksAhead(TickCount(), tick, ahead) ? std::uint64_t{ahead} * 1000 : 0;
}

std::uint32_t SteadyClock::TickCount() {
    // From the performance counter, not GetTickCount: the reply's 10 ms quiet gap needs a
    // millisecond that is one.
    return static_cast<std::uint32_t>(PreciseMilliseconds());  // wraps like the device's counter
}

void SteadyClock::Sleep(std::uint32_t milliseconds) { FineSleep(milliseconds); }

std::uint64_t SteadyClock::MicrosecondsToTick(std::uint32_t tick) {
    // One reading of the counter gives both the tick it is in and how far into it it is.
    const std::uint64_t us = PreciseMicroseconds();
    const auto now = static_cast<std::uint32_t>(us / 1000);
    std::uint32_t ahead = 0;
    if (!TicksAhead(now, tick, ahead)) return 0;
    return std::uint64_t{ahead} * 1000 - us % 1000;
}
