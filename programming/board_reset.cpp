#include "programming/board_reset.h"

#include <optional>

#include "port/net_port_name.h"
#include "port/serial_port.h"
#include "programming/clock.h"

namespace {

std::string AdviceFor(const std::string& port, ModemLine line) {
    const std::string name = ModemLineName(line);
    const std::optional<NetPortName> net = ParseNetPortName(port);
    if (net && net->kind == NetPortKind::RawSocket)
        return "A socket:// port is the line's bytes only: reach the same server as rfc2217://, which sets " + name +
               ", or choose no reset.";
    if (net)
        return "The serial server does not set " + name +
               " (one in front of a pseudo-terminal cannot): let it drive a real port, or choose no reset and "
               "reset the board by hand.";
    return "This port cannot drive " + name +
           " (a pseudo-terminal, or an adapter without modem lines): connect the board through an adapter whose " +
           name + " is wired to its reset, or choose no reset and reset the board by hand.";
}

}  // namespace

bool ResetBoard(SerialPort& port, Clock& clock, const ResetSequence& sequence,
                const std::function<bool()>& stopWanted) {
    for (const ResetStep& step : sequence.Steps()) {
        if (step.kind == ResetStep::Kind::Wait) {
            if (!stopWanted) {
                clock.Sleep(step.ms);
                continue;
            }
            for (std::uint32_t left = step.ms; left > 0;) {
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
            throw EBoardReset(std::string("Unable to ") + (step.on ? "raise " : "drop ") + name + " on " + port.Port() +
                                  " for the board's reset: " + e.what(),
                              AdviceFor(port.Port(), step.line));
        }
        if (stopWanted && stopWanted()) return false;
    }
    return true;
}
