#pragma once
// The limits a board's run is held to on the command line: the whole run's time and the
// resends of one block. Both are off unless asked for, as the protocol itself retries a
// block for as long as it takes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "port/serial_port.h"

struct RunLimits {
    std::optional<std::chrono::milliseconds> time;
    std::optional<std::size_t> resendsPerBlock;
};

// Stands between the run and the line. At the first packet a limit forbids it sends nothing
// and ends the run through the stop flag, as a stop would; Check() does the same for the
// time at the run's event points, so that the device's pause ends at the time limit too.
// After the start byte no limit applies while the device's verdict is waited for: it comes
// within 300 ms, so after kVerdictWait a line that is still sending (a trickle, noise) is held
// to the limits and the stop again, and the run ends without a verdict.
class LimitedPort final : public SerialPort {
public:
    using Time = std::chrono::steady_clock::time_point;
    LimitedPort(SerialPort& line, RunLimits limits, Time began) : line_(line), limits_(limits), began_(began) {}

    void PortOpen() override { line_.PortOpen(); }
    void PortClose() override { line_.PortClose(); }
    bool Connected() const override { return line_.Connected(); }
    std::string Port() const override { return line_.Port(); }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override { return line_.PortRead(buffer, count); }
    std::size_t PortPendingBytes() override { return line_.PortPendingBytes(); }
    void PortPurgeInput() override { line_.PortPurgeInput(); }
    void PortSendImmediate(std::uint8_t byte) override;
    // The reset comes before the first packet and counts against no limit.
    void PortSetModemLine(ModemLine line, bool on) override { line_.PortSetModemLine(line, on); }

    // Ends the run when its time is up; true when a limit has ended it.
    bool Check(Time now);

    enum class Reached { None, Time, Resends };
    Reached Limit() const { return reached_; }
    // The address of the block whose packet was held back by the resend limit.
    std::uint32_t HeldBackAddress() const { return address_; }
    bool StartByteSent() const { return startByteSent_; }
    // True from the start byte until kVerdictWait after it: a stop then waits for the verdict.
    bool AwaitingVerdict(Time now) const { return startByteSent_ && now - startSentAt_ < kVerdictWait; }
    static constexpr std::chrono::milliseconds kVerdictWait{1000};
    // Packets of the current block sent so far, its first one included.
    std::size_t SendsOfBlock() const { return sendsOfBlock_; }

private:
    void End(Reached why);

    SerialPort& line_;
    RunLimits limits_;
    Time began_;
    Reached reached_ = Reached::None;
    std::optional<std::uint32_t> lastAddress_;
    std::size_t sendsOfBlock_ = 0;
    std::uint32_t address_ = 0;
    bool startByteSent_ = false;
    Time startSentAt_{};
};
