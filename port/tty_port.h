#pragma once
// A serial line on a Linux tty, driven through TtyOps. TermiosPort gives it the kernel;
// tests give it a stand-in.
#include <optional>

#include "port/line_port.h"
#include "port/port_settings.h"
#include "port/tty_ops.h"
#include "port/write_give_up.h"
#include "system/unique_fd.h"

class TtyPort : public LinePort {
public:
    TtyPort(PortSettings settings, TtyOps& ops);
    ~TtyPort() override;  // closes if open, never throws
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    const PortSettings& Settings() const override { return settings_; }
    void SetSettings(const PortSettings& settings) override { settings_ = settings; }
    // Asked while a write is held back (port/write_give_up.h).
    void SetWriteGiveUp(const WriteGiveUp& giveUp) override { giveUp_ = giveUp; }

    void PortOpen() override;
    void PortClose() override;
    bool Connected() const override { return static_cast<bool>(fd_); }
    std::string Port() const override { return settings_.Port; }
    // The open line's descriptor, for a front end that waits on it; -1 while closed.
    int Descriptor() const { return fd_ ? fd_.Get() : -1; }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override;
    std::size_t PortPendingBytes() override;
    void PortPurgeInput() override;
    void PortSendImmediate(std::uint8_t byte) override;
    void PortSetModemLine(ModemLine line, bool on) override;
    // TIOCMGET; a line without modem lines (a pseudo-terminal) may have them played through
    // the seam of port/modem_line_seam.h.
    unsigned int PortModemStatus() override;
    // Waits on the descriptor taken afresh at every wait; at once while closed (the next port
    // operation reports that).
    void WaitReadable(std::uint32_t milliseconds) override;
    void WaitReadableMicroseconds(std::uint64_t microseconds) override;

private:
    void ApplyLineSettings(int fd);
    void DriveModemLines(int fd);
    void AskForLowLatency(int fd);
    int OpenFd(const char* failureText) const;
    struct Written {
        std::size_t count;
        bool givenUp;  // the write was no longer wanted
    };
    Written WriteBounded(const std::uint8_t* bytes, std::size_t count, const char* failureText);
    void ReleaseLine() noexcept;

    PortSettings settings_;
    TtyOps& ops_;
    UniqueFd fd_;
    WriteGiveUp giveUp_;
    bool modemLines_ = false;
    std::optional<int> flagsBeforeLowLatency_;  // set while this port changed the driver's flags
};

// "/dev/<name>" for a bare name, the name itself when it holds a slash, "" for "".
std::string DevicePath(const std::string& name);
