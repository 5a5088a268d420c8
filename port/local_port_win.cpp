#include "port/comm_port.h"
#include "port/line_port.h"

namespace {

class CommLinePort final : public LinePort {
public:
    explicit CommLinePort(const PortSettings& settings) : port_(settings) {}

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
    void PortSendImmediate(std::uint8_t value) override { port_.PortSendImmediate(value); }
    const PortSettings& Settings() const override { return port_.Settings(); }
    void SetSettings(const PortSettings& settings) override { port_.SetSettings(settings); }
    void WaitReadable(std::uint32_t milliseconds) override { port_.WaitReadable(milliseconds); }
    void WaitReadableMicroseconds(std::uint64_t microseconds) override { port_.WaitReadableMicroseconds(microseconds); }

private:
    CommPort port_;
};

}  // namespace

std::unique_ptr<LinePort> MakeLocalPort(const PortSettings& settings) {
    return std::make_unique<CommLinePort>(settings);
}
