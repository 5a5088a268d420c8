#pragma once
// The one interface through which the engine and the window reach a serial line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "port/modem_line.h"

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the named port with the current settings; does nothing when it is open already.
    // Raises EComPort ("Unable to open com port", "SetCommState function failed", ...).
    virtual void PortOpen() = 0;
    // Closes the port; does nothing when it is closed. Raises EComPort ("PurgeComm function failed").
    virtual void PortClose() = 0;
    virtual bool Connected() const = 0;
    // The port's name exactly as the settings give it ("ttyUSB0", "/dev/pts/3").
    virtual std::string Port() const = 0;

    // Writes the bytes, waiting until they are sent or the write time-out has passed
    // (100 ms per byte plus 1000 ms). Returns the count written. "WriteFile function failed".
    virtual std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) = 0;
    // Takes at most count bytes that are already waiting; never waits. "ReadFile function failed".
    virtual std::size_t PortRead(std::uint8_t* buffer, std::size_t count) = 0;
    // Bytes waiting in the receive queue, none taken. "ClearCommError function failed".
    virtual std::size_t PortPendingBytes() = 0;
    // Discards every received byte that is waiting. "PurgeComm function failed".
    virtual void PortPurgeInput() = 0;
    // Sends one byte ahead of queued output. "TransmitCommChar function failed".
    virtual void PortSendImmediate(std::uint8_t byte) = 0;
    // Sets one modem line on or off on the open line, for a board's reset. A line that cannot
    // drive it raises EComPort ("EscapeCommFunction function failed") with the system's reason;
    // so does a port that has no such lines at all, which is what this default stands for.
    virtual void PortSetModemLine(ModemLine line, bool on);
};
