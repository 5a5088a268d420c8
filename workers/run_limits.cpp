#include "workers/run_limits.h"

#include "programming/run_state.h"

namespace {
// A block packet carries its address in bytes 2 to 4, high byte first.
constexpr std::size_t kAddressEnd = 5;
std::uint32_t PacketAddress(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 8) | bytes[4];
}
}  // namespace

void LimitedPort::End(Reached why) {
    if (reached_ == Reached::None) reached_ = why;
    StopFlag = true;
}

bool LimitedPort::Check(Time now) {
    // Once the device has been started its verdict is waited for: it comes within 300 ms, and
    // a started device must not be reported as timed out.
    if (reached_ == Reached::None && !AwaitingVerdict(now) && limits_.time && now - began_ >= *limits_.time)
        End(Reached::Time);
    return reached_ != Reached::None;
}

std::size_t LimitedPort::PortWrite(const std::uint8_t* bytes, std::size_t count) {
    if (Check(std::chrono::steady_clock::now())) return 0;
    if (count >= kAddressEnd) {
        const std::uint32_t address = PacketAddress(bytes);
        sendsOfBlock_ = lastAddress_ == address ? sendsOfBlock_ + 1 : 1;
        lastAddress_ = address;
        // The first packet of a block is no resend.
        if (limits_.resendsPerBlock && sendsOfBlock_ > *limits_.resendsPerBlock + 1) {
            address_ = address;
            End(Reached::Resends);
            return 0;
        }
    }
    return line_.PortWrite(bytes, count);
}

void LimitedPort::PortSendImmediate(std::uint8_t byte) {
    const Time now = std::chrono::steady_clock::now();
    if (Check(now)) return;
    startByteSent_ = true;
    startSentAt_ = now;
    line_.PortSendImmediate(byte);
}
