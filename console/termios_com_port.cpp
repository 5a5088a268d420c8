/*
 * Wraps TermiosPort in the ComPortDevice interface and forwards every call unchanged; the factory
 * hands it out as that interface, so callers never see the termios type.
 */
#include "console/termios_com_port.h"

#include "port/termios_port.h"

namespace {

class TermiosComPort final : public ComPortDevice {
public:
    void PortOpen() override { port_.PortOpen(); }
    void PortClose() override { port_.PortClose(); }
    bool Connected() const override { return port_.Connected(); }
    std::string Port() const override { return port_.Port(); }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override {
        return port_.PortWrite(bytes, count);
    }
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override {
        return port_.PortRead(buffer, count);
    }
    std::size_t PortPendingBytes() override { return port_.PortPendingBytes(); }
    void PortPurgeInput() override { port_.PortPurgeInput(); }
    void PortSendImmediate(std::uint8_t byte) override { port_.PortSendImmediate(byte); }
    const PortSettings& Settings() const override { return port_.Settings(); }
    void SetSettings(const PortSettings& settings) override { port_.SetSettings(settings); }

private:
    // Held by value, so the underlying port is created and destroyed together with this wrapper.
    TermiosPort port_;
};

}  // namespace

// Each call makes a new wrapper with a port of its own.
std::unique_ptr<ComPortDevice> MakeTermiosComPort() { return std::make_unique<TermiosComPort>(); }
