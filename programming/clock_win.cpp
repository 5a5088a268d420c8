#include "programming/clock.h"

#include "system/fine_time.h"

std::uint32_t SteadyClock::TickCount() {
    // From the performance counter, not GetTickCount: the reply's 10 ms quiet gap needs a
    // millisecond that is one.
    return static_cast<std::uint32_t>(PreciseMilliseconds());  // wraps like the device's counter
}

void SteadyClock::Sleep(std::uint32_t milliseconds) { FineSleep(milliseconds); }

std::uint64_t SteadyClock::MicrosecondsToTick(std::uint32_t tick) {
    // One reading of the counter gives both the tick it is in and how far into it it is.
    const std::uint64_t us = PreciseMicroseconds();
    return MicrosecondsFromReadingToTick(us, tick);
}
