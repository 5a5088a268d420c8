#pragma once
// The board's reset into its bootloader: the reset sequence's steps on the open line, its
// waits on the run's clock. A run makes it once, right before its first packet.
#include <cstdint>
#include <functional>
#include <string>

#include "port/com_port_error.h"
#include "port/message_language.h"
#include "port/reset_sequence.h"

class SerialPort;
class Clock;

// A line that would not take a step of the reset. The text names the port, the line and the
// system's reason; the advice says what the operator can do, in English (the command line)
// and in Russian (the window).
class EBoardReset : public EComPort {
public:
    EBoardReset(const std::string& text, std::string advice, std::string russianAdvice)
        : EComPort(text), advice_(std::move(advice)), russianAdvice_(std::move(russianAdvice)) {}
    const std::string& Advice(Language language = Language::English) const {
        return language == Language::Russian ? russianAdvice_ : advice_;
    }

private:
    std::string advice_;
    std::string russianAdvice_;
};

// Runs every step in order. Raises EBoardReset when the line refuses one; the steps before it
// have been made. With `stopWanted`, a sequence's waits (up to 10 s) are slept in slices of
// kResetLookMs and the question is asked after each slice and each line step, so a stop or
// a time limit ends the reset at once; the answer true ends it there and ResetBoard returns
// false; a step the line failed once the question says true counts as stopped too (a line
// whose own wait for the step obeys the same stop ends it with a failure). Without it every
// wait is one sleep.
constexpr std::uint32_t kResetLookMs = 50;
bool ResetBoard(SerialPort& port, Clock& clock, const ResetSequence& sequence,
                const std::function<bool()>& stopWanted = {});
