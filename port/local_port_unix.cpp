#include <poll.h>

#include <climits>

#include "port/line_port.h"
#include "port/termios_port.h"

namespace {

class TermiosLinePort final : public LinePort {
public:
    explicit TermiosLinePort(const PortSettings& settings) : port_(settings) {}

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
    void SetWriteGiveUp(const WriteGiveUp& giveUp) override { port_.SetWriteGiveUp(giveUp); }

    // poll() on the descriptor, taken afresh at every wait.
    void WaitReadable(std::uint32_t milliseconds) override {
        const int fd = port_.Descriptor();
        if (fd < 0) return;  // closed: the next port operation reports it
        pollfd watched{fd, POLLIN, 0};
        const int timeout = milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
        // EINTR (a stop signal) and POLLHUP (a hang-up) end the wait early, as they should.
        ::poll(&watched, 1, timeout);
    }
    void WaitReadableMicroseconds(std::uint64_t microseconds) override {
        const int fd = port_.Descriptor();
        if (fd < 0) return;
        pollfd watched{fd, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(microseconds / 1000000),
                               static_cast<long>(microseconds % 1000000) * 1000};
        ::ppoll(&watched, 1, &timeout, nullptr);
    }

private:
    TermiosPort port_;
};

}  // namespace

std::unique_ptr<LinePort> MakeLocalPort(const PortSettings& settings) {
    return std::make_unique<TermiosLinePort>(settings);
}
