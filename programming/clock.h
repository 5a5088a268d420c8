#pragma once
#include <cstdint>

// The run's only time base: a 32-bit millisecond tick counter that wraps, and a sleep.
// Tests replace it so that pauses cost nothing and the counter can be made to wrap.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t TickCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// Monotonic milliseconds, truncated to 32 bits.
class SteadyClock final : public Clock {
public:
    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t milliseconds) override;
};
