#pragma once
// A serial port whose reply collection sleeps on the line instead of looking again at once:
// both front ends collect replies through it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <deque>

#include "port/serial_port.h"
#include "port/line_port.h"
#include "programming/clock.h"
#include "programming/input_wait.h"

// Blocks until the line has unread input or `microseconds` have passed. Returning early is
// allowed (a signal, a hang-up); the caller looks at the line again either way.
class LineWatch {
public:
    virtual ~LineWatch() = default;
    virtual void WaitReadable(std::uint64_t microseconds) = 0;
};

// The line's own wait (poll() on a tty's descriptor).
class PortWatch final : public LineWatch {
public:
    explicit PortWatch(LinePort& port) : port_(port) {}
    void WaitReadable(std::uint64_t microseconds) override { port_.WaitReadableMicroseconds(microseconds); }

private:
    LinePort& port_;
};

// Wraps the real port. The wait step takes whatever the kernel holds into a buffer of its
// own, so that the next wait blocks until bytes arrive that are genuinely new: poll() is
// level-triggered, and bytes left unread in the kernel's queue would wake it at once for the
// whole of the quiet gap. The counting, reading and purging the collection does see the
// buffer and the kernel's queue as one receive queue.
class WaitingPort final : public SerialPort, public InputWait {
public:
    WaitingPort(SerialPort& line, LineWatch& watch) : line_(line), watch_(watch) {}

    void PortOpen() override { line_.PortOpen(); }
    void PortClose() override;
    bool Connected() const override { return line_.Connected(); }
    std::string Port() const override { return line_.Port(); }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override;
    std::size_t PortPendingBytes() override;
    void PortPurgeInput() override;
    void PortSendImmediate(std::uint8_t byte) override { line_.PortSendImmediate(byte); }
    void PortSetModemLine(ModemLine line, bool on) override { line_.PortSetModemLine(line, on); }

    // Sleeps on the line until input comes or the instant the clock reaches `endTick`.
    void WaitForInput(Clock& clock, std::uint32_t endTick) override;

    // Packets handed to the line so far (PortWrite calls).
    std::size_t Writes() const { return writes_; }

    // A device that never stops talking must not fill memory: beyond this the buffer stops
    // growing and further bytes are dropped, as a full receive queue would.
    static constexpr std::size_t BufferLimit = 65536;

private:
    void TakeWhatTheKernelHolds();

    SerialPort& line_;
    LineWatch& watch_;
    std::deque<std::uint8_t> held_;  // taken from the kernel, not yet read by the collection
    std::size_t writes_ = 0;
};
