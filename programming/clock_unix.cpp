#include "programming/clock.h"

#include <chrono>
#include <thread>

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
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));  // wraps like the device's counter
}

void SteadyClock::Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t SteadyClock::MicrosecondsToTick(std::uint32_t tick) {
    // One reading of the clock gives both the tick it is in and how far into it it is.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    const auto now = static_cast<std::uint32_t>(us / 1000);
    std::uint32_t ahead = 0;
    if (!TicksAhead(now, tick, ahead)) return 0;
    return std::uint64_t{ahead} * 1000 - us % 1000;
}
