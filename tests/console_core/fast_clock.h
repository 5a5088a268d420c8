#pragma once
// A clock for runs in the console's tests: every Sleep moves the counter on at once, every
// reading moves it on by 1 ms, so that a reply collection on a silent line still comes to
// its end and the final pause costs nothing.
#include <functional>

#include "programming/clock.h"

class FastClock final : public Clock {
public:
    std::function<void(int sleeps)> onSleep;
    int sleeps = 0;
    std::uint32_t TickCount() override { return ticks_++; }
    void Sleep(std::uint32_t milliseconds) override {
        ticks_ += milliseconds;
        ++sleeps;
        if (onSleep) onSleep(sleeps);
    }

private:
    std::uint32_t ticks_ = 0;
};
