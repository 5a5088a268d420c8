#pragma once
// A serial line as the front ends hold it: the line operations, the settings it opens with,
// and a wait on the line for input. What stands behind it is chosen by the port's name.
#include <cstdint>
#include <functional>
#include <memory>

#include "port/port_settings.h"
#include "port/serial_port.h"
#include "port/write_give_up.h"

class LinePort : public SerialPort {
public:
    virtual const PortSettings& Settings() const = 0;
    // Takes effect at the next PortOpen.
    virtual void SetSettings(const PortSettings& settings) = 0;
    // Asked while a write is held back (port/write_give_up.h); kept across opens. A line that
    // never holds a write back ignores it.
    virtual void SetWriteGiveUp(const WriteGiveUp& giveUp) { (void)giveUp; }
    // The modem lines on now (port/modem_status.h bits) on the open line; never waits longer
    // than a look at what has arrived, except at the first call on a serial server, which
    // asks the server to report them. A line that cannot report them raises EComPort
    // ("GetCommModemStatus function failed") with the reason; so does this default.
    virtual unsigned int PortModemStatus();
    // Blocks until the line has unread input or `milliseconds` have passed. Returning early
    // is always allowed (a signal, a hang-up, a closed port), so a line that cannot wait
    // returns at once and its reader looks again.
    virtual void WaitReadable(std::uint32_t milliseconds) { (void)milliseconds; }
    // What may cut a long open short (a serial server's name, connection and negotiation
    // take seconds when the far side is slow): looked at every few milliseconds while the
    // open waits; once it holds, PortOpen raises "Unable to open com port" with ECANCELED.
    // A local line opens at once and never looks.
    virtual void SetOpenCut(const std::function<bool()>& cut) { (void)cut; }
    // The same to the microsecond where the line's wait can; by default rounded up to whole
    // milliseconds.
    virtual void WaitReadableMicroseconds(std::uint64_t microseconds) {
        const std::uint64_t ms = (microseconds + 999) / 1000;
        WaitReadable(ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms));
    }
};

// The line the settings' "Port" names, chosen afresh at each PortOpen from the name then
// current: "rfc2217://HOST:PORT" and "socket://HOST:PORT" lead to a serial server
// (port/net_port.h), any other name to MakeLocalPort.
std::unique_ptr<LinePort> MakeLinePort(const PortSettings& settings = {});

// This system's own serial port (a tty through termios on Linux, a COM port on Windows).
std::unique_ptr<LinePort> MakeLocalPort(const PortSettings& settings = {});
