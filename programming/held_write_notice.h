#pragma once
// A write the line has held back for a second is told in the log once: a device that sends
// XOFF (or holds CTS off) otherwise leaves the operator looking at a silent run.
#include <cstdint>
#include <string>

#include "port/port_settings.h"

class Clock;
class Log;

class HeldWriteNotice {
public:
    HeldWriteNotice(Log& log, Clock& clock, const FlowControlSettings& flow) : log_(log), clock_(clock), flow_(flow) {}
    // Called each time a held write asks whether it is still wanted (every WriteGiveUpStepMs
    // while the line holds it). Asks further apart than a few steps begin a new hold.
    void Asked();
    // The line for the flow control in use.
    static std::string Line(const FlowControlSettings& flow);

    static constexpr std::uint32_t TellAfterMs = 1000;

private:
    Log& log_;
    Clock& clock_;
    FlowControlSettings flow_;
    bool holding_ = false;
    bool told_ = false;
    std::uint32_t since_ = 0;
    std::uint32_t lastAsked_ = 0;
};
