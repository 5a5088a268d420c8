#include "port/line_port.h"

#include <cerrno>
#include <utility>

#include "port/com_port_error.h"
#include "port/net_port.h"
#include "port/net_port_name.h"

namespace {

// The line behind a port that keeps its object while its settings change (the window's
// ComPort1): each PortOpen takes the line the name then current leads to.
class ChosenLinePort final : public LinePort {
public:
    explicit ChosenLinePort(PortSettings settings) : settings_(std::move(settings)) {}

    void PortOpen() override {
        if (line_ && line_->Connected()) return;
        line_.reset();
        line_ = IsNetPortName(settings_.Port) ? MakeNetPort(settings_) : MakeLocalPort(settings_);
        line_->SetOpenCut(cut_);
        line_->SetWriteGiveUp(giveUp_);
        line_->PortOpen();
    }
    void PortClose() override {
        if (line_) line_->PortClose();
    }
    bool Connected() const override { return line_ && line_->Connected(); }
    std::string Port() const override { return settings_.Port; }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override {
        return Line(kWriteFailed).PortWrite(bytes, count);
    }
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override {
        return Line(kReadFailed).PortRead(buffer, count);
    }
    std::size_t PortPendingBytes() override { return Line(kCountFailed).PortPendingBytes(); }
    void PortPurgeInput() override { Line(kPurgeFailed).PortPurgeInput(); }
    void PortSendImmediate(std::uint8_t byte) override { Line(kTransmitFailed).PortSendImmediate(byte); }
    void PortSetModemLine(ModemLine line, bool on) override { Line(kEscapeFailed).PortSetModemLine(line, on); }
    unsigned int PortModemStatus() override { return Line(kModemStatusFailed).PortModemStatus(); }
    const PortSettings& Settings() const override { return settings_; }
    void SetSettings(const PortSettings& settings) override {
        settings_ = settings;
        if (line_) line_->SetSettings(settings);
    }
    void SetOpenCut(const std::function<bool()>& cut) override { cut_ = cut; }
    void SetWriteGiveUp(const WriteGiveUp& giveUp) override {
        giveUp_ = giveUp;
        if (line_) line_->SetWriteGiveUp(giveUp_);
    }
    void WaitReadable(std::uint32_t milliseconds) override {
        if (line_) line_->WaitReadable(milliseconds);
    }
    // Passed on as it is: rounded up to whole milliseconds here, a collection that sleeps to
    // the tick ending its quiet gap would wake up to a millisecond late.
    void WaitReadableMicroseconds(std::uint64_t microseconds) override {
        if (line_) line_->WaitReadableMicroseconds(microseconds);
    }

private:
    // The line, open or not; before the first open there is none, and a use fails as on a
    // closed port.
    LinePort& Line(const char* failureText) {
        if (!line_) throw EComPort::WithError(failureText, EBADF);
        return *line_;
    }

    PortSettings settings_;
    std::function<bool()> cut_;
    WriteGiveUp giveUp_;
    std::unique_ptr<LinePort> line_;
};

}  // namespace

unsigned int LinePort::PortModemStatus() {
    throw EComPort(std::string(kModemStatusFailed) + ": the line reports no modem lines");
}

std::unique_ptr<LinePort> MakeLinePort(const PortSettings& settings) {
    return std::make_unique<ChosenLinePort>(settings);
}
