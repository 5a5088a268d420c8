#include "programming/clock.h"

#include <chrono>
#include <thread>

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
    return MicrosecondsFromReadingToTick(us, tick);
}
