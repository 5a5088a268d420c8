#pragma once
// The serial port of this tool on Linux: a tty opened exclusively and driven through termios.
#include "port/port_settings.h"
#include "port/serial_port.h"
#include "port/tty_port.h"

class TermiosPort final : public SerialPort {
public:
    explicit TermiosPort(PortSettings settings = {});
    ~TermiosPort() override;  // closes if open, never throws
    const PortSettings& Settings() const;
    void SetSettings(const PortSettings& settings);  // takes effect at the next PortOpen
    // Asked while a write is held back (port/write_give_up.h).
    void SetWriteGiveUp(const WriteGiveUp& giveUp) { line_.SetWriteGiveUp(giveUp); }

    void PortOpen() override;
    void PortClose() override;
    bool Connected() const override;
    std::string Port() const override;
    // The open line's descriptor, for a front end that waits on it; -1 while closed.
    int Descriptor() const { return line_.Descriptor(); }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override;
    std::size_t PortPendingBytes() override;
    void PortPurgeInput() override;
    void PortSendImmediate(std::uint8_t byte) override;

private:
    TtyPort line_;
};
