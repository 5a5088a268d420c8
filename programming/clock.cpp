#include "programming/clock.h"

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

std::uint64_t MicrosecondsFromReadingToTick(std::uint64_t microseconds, std::uint32_t tick) {
    const auto now = static_cast<std::uint32_t>(microseconds / 1000);
    std::uint32_t ahead = 0;
    if (!TicksAhead(now, tick, ahead)) return 0;
    return std::uint64_t{ahead} * 1000 - microseconds % 1000;
}
