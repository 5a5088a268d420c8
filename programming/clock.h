#pragma once
#include <cstdint>

// The run's only time base: a 32-bit millisecond tick counter that wraps, and a sleep.
// Tests replace it so that pauses cost nothing and the counter can be made to wrap.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t TickCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // Microseconds from now until the counter reads `tick`: the instant that tick begins.
    // 0 when it reads `tick` already or has passed it (a tick more than half the counter's
    // range ahead counts as passed). A clock that knows no more than its ticks answers in
    // whole milliseconds.
    virtual std::uint64_t MicrosecondsToTick(std::uint32_t tick);
};

// From one reading of a microsecond clock whose thousandths are the ticks: the microseconds
// until the counter reads `tick`, as Clock::MicrosecondsToTick answers.
std::uint64_t MicrosecondsFromReadingToTick(std::uint64_t microseconds, std::uint32_t tick);

// Monotonic milliseconds, truncated to 32 bits.
class SteadyClock final : public Clock {
public:
    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t milliseconds) override;
    std::uint64_t MicrosecondsToTick(std::uint32_t tick) override;
};
