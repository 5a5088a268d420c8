#pragma once
// A serial line on a serial server, reached over TCP: "rfc2217://HOST:PORT" has the server
// set the line up as the settings say (Telnet COM-PORT-OPTION), "socket://HOST:PORT" is the
// raw byte stream of a line the server has set up itself. Counts, time-outs and the pending
// count are in bytes of the serial line, never in bytes of the connection.
#include <cstdint>
#include <memory>

#include "port/line_port.h"

struct NetPortTimes {
    // Connecting, address by address: a host that does not answer is given up after this.
    int connectMs = 5000;
    // Each answer the open waits for: the Telnet options, the rate and the framing.
    int answerMs = 3000;
    // The answers to the control settings (flow control, DTR, RTS). Some servers never give
    // them (one in front of a pseudo-terminal, which has no modem lines), so the open goes on
    // without them after this.
    int controlAnswerMs = 100;
};

std::unique_ptr<LinePort> MakeNetPort(const PortSettings& settings, const NetPortTimes& times = {});
