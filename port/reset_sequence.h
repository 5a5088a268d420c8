#pragma once
// How a board is reset into its bootloader through DTR and RTS: a list of steps, each a line
// set on or off or a wait. Four named sequences cover the common wirings; a custom one is
// written as steps joined by "|": D1 / D0 (DTR on / off), R1 / R0 (RTS on / off), W<ms>.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "port/modem_line.h"

struct ResetStep {
    enum class Kind { Line, Wait };
    Kind kind = Kind::Wait;
    ModemLine line = kLineDtr;  // Line only
    bool on = false;            // Line only
    std::uint32_t ms = 0;       // Wait only

    bool operator==(const ResetStep&) const = default;
};

// A sequence too long, or a step that is no step; the text names the step and the fault.
class ResetSequenceError : public std::invalid_argument {
public:
    explicit ResetSequenceError(const std::string& text) : std::invalid_argument(text) {}
};

inline constexpr std::size_t kMaxResetSteps = 32;
inline constexpr std::uint32_t kMaxResetMs = 10000;  // all waits together
// How long the line is held on in the named sequences, and how long the bootloader is then
// given to start: an AVR's slowest start-up delay is 65 ms, and a bootloader that is not
// ready yet only costs a resend of the first block.
inline constexpr std::uint32_t kResetPulseMs = 100;
inline constexpr std::uint32_t kBootloaderStartMs = 100;

class ResetSequence {
public:
    // "none": no step at all, the line as the port's settings leave it.
    ResetSequence() = default;
    // A named sequence ("none", "dtr", "rts", "dtr-rts", in any letter case; "DTR-RTS" is the
    // stored form) or a custom one. Raises ResetSequenceError.
    static ResetSequence Parse(const std::string& text);

    const std::vector<ResetStep>& Steps() const { return steps_; }
    bool None() const { return steps_.empty(); }
    // The text it was read from, in the form stored and passed on: a named sequence by the
    // stored name, a custom one as it was given.
    const std::string& Text() const { return text_; }
    // The sum of the waits.
    std::uint32_t WaitMs() const;

private:
    std::vector<ResetStep> steps_;
    std::string text_ = "None";
};

// A stored text as a run takes it: a named sequence by its stored name, a custom sequence as
// it is; an empty (missing) text, or one that is no sequence, reads as "None".
std::string StoredResetText(const std::string& text);

// The stored names of the named sequences in the order the setup dialog lists them:
// "None", "DTR", "RTS", "DTR-RTS".
const std::vector<std::string>& ResetPresetNames();
