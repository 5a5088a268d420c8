/*
 * Walks a reset sequence in order, sleeping on the clock for wait steps and setting modem lines
 * for the rest; an optional stop question can end it early with false.
 */
#include "programming/board_reset.h"

#include <optional>

#include "port/reset_advice.h"
#include "port/serial_port.h"
#include "programming/clock.h"

bool ResetBoard(SerialPort& port, Clock& clock, const ResetSequence& sequence,
                const std::function<bool()>& stopWanted) {
    for (const ResetStep& step : sequence.Steps()) {
        if (step.kind == ResetStep::Kind::Wait) {
            // Without a stop question the wait cannot be cut short, so it is slept whole.
            if (!stopWanted) {
                clock.Sleep(step.ms);
                continue;
            }
            for (std::uint32_t left = step.ms; left > 0;) {
                // A 120 ms wait becomes slices of 50, 50 and 20 ms; a zero wait skips the loop and
                // asks nothing.
                const std::uint32_t slice = left < kResetLookMs ? left : kResetLookMs;
                clock.Sleep(slice);
                left -= slice;
                if (stopWanted()) return false;
            }
            continue;
        }
        try {
            port.PortSetModemLine(step.line, step.on);
        } catch (const EComPort& e) {
            // A line that gave up its wait for a stop or a limit (a server slow to confirm the
            // step) has not failed: the reset ends as stopped.
            if (stopWanted && stopWanted()) return false;
            const std::string name = ModemLineName(step.line);
            // Both advice texts are built from the same port, line and system error.
            throw EBoardReset(std::string("Unable to ") + (step.on ? "raise " : "drop ") + name + " on " + port.Port() +
                                  " for the board's reset: " + e.what(),
                              ResetAdvice(port.Port(), step.line, e.what(), e.Error(), Language::English),
                              ResetAdvice(port.Port(), step.line, e.what(), e.Error(), Language::Russian));
        }
        if (stopWanted && stopWanted()) return false;
    }
    return true;
}
