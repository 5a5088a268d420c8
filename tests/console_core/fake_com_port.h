#pragma once
// A serial port for the console's tests: a device on it that answers every block packet with
// a written reply and the start byte with 0xBB, plus the failures a test asks for. Hooks let
// a test act while the run is at a given packet. It cannot wait: a reply collection looks
// again at once, and the test's clock moves on with every reading.
#include <cerrno>
#include <deque>
#include <functional>

#include "port/line_port.h"
#include "port/com_port_error.h"
#include "programming/image.h"

class FakeComPort final : public LinePort {
public:
    // What PortOpen does: open, raise as a missing port does, or return with the port closed.
    enum class OpenResult { Opens, Raises, StaysClosed };
    OpenResult openResult = OpenResult::Opens;
    bool closeRaises = false;
    int writeFailsAtPacket = 0;  // 1-based; 0: never
    // Flow control holds this packet's write (1-based; 0: never): the write asks its give-up
    // after each step of waiting, at most maxHeldLooks times, then ends as its time-out would.
    int holdAtPacket = 0;
    int maxHeldLooks = 1000;
    int heldLooks = 0;
    std::function<void(int packet)> onPacket;
    int packets = 0;
    int startBytes = 0;
    // A reset step the line holds, as a serial server slow to confirm it: the step asks the
    // give-up while it waits, and fails as cancelled at its word, or as unconfirmed after
    // maxHeldLooks looks.
    bool modemLineHolds = false;
    std::function<void()> onModemLine;
    int modemSteps = 0;
    // A line that trickles: one more byte at every look at the count, never a quiet gap.
    bool trickles = false;
    std::function<void(std::size_t trickled)> onTrickle;

    void PortOpen() override {
        if (connected_) return;
        if (openResult == OpenResult::Raises) throw EComPort::WithError("Unable to open com port", 2);
        connected_ = openResult == OpenResult::Opens;
    }
    void PortClose() override {
        if (!connected_) return;
        if (closeRaises) throw EComPort::WithError("PurgeComm function failed", 5);
        connected_ = false;
        armed_.clear();
        received_.clear();
    }
    bool Connected() const override { return connected_; }
    std::string Port() const override { return settings_.Port; }

    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override {
        RequireOpen("WriteFile function failed");
        ++packets;
        if (packets == writeFailsAtPacket) throw EComPort::WithError("WriteFile function failed", 5);
        if (packets == holdAtPacket) {
            if (onPacket) onPacket(packets);
            while (heldLooks < maxHeldLooks) {
                ++heldLooks;
                if (giveUp_ && giveUp_()) break;
            }
            return 0;  // nothing went out: no reply either
        }
        ArmBlockReply(bytes);
        if (onPacket) onPacket(packets);
        return count;
    }
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override {
        RequireOpen("ReadFile function failed");
        std::size_t n = 0;
        for (; n < count && !received_.empty(); ++n) {
            buffer[n] = received_.front();
            received_.pop_front();
        }
        return n;
    }
    std::size_t PortPendingBytes() override {
        RequireOpen("ClearCommError function failed");
        if (trickles) {
            received_.push_back(0x55);
            if (onTrickle) onTrickle(++trickled_);
        }
        return received_.size();
    }
    // The device answers only after the tool has purged, as a real one that needs time to write.
    void PortPurgeInput() override {
        RequireOpen("PurgeComm function failed");
        received_.assign(armed_.begin(), armed_.end());
        armed_.clear();
    }
    void PortSendImmediate(std::uint8_t) override {
        RequireOpen("TransmitCommChar function failed");
        ++startBytes;
        armed_ = {0x00, 0xBB};
    }
    void PortSetModemLine(ModemLine line, bool on) override {
        RequireOpen("EscapeCommFunction function failed");
        ++modemSteps;
        if (!modemLineHolds) LinePort::PortSetModemLine(line, on);  // no modem lines at all
        if (onModemLine) onModemLine();
        while (heldLooks < maxHeldLooks) {
            ++heldLooks;
            if (giveUp_ && giveUp_()) throw EComPort::WithError("EscapeCommFunction function failed", ECANCELED);
        }
        throw EComPort::WithError("EscapeCommFunction function failed: the server did not confirm DTR", ETIMEDOUT);
    }
    const PortSettings& Settings() const override { return settings_; }
    void SetSettings(const PortSettings& settings) override { settings_ = settings; }
    void SetWriteGiveUp(const WriteGiveUp& giveUp) override { giveUp_ = giveUp; }
    bool HasWriteGiveUp() const { return static_cast<bool>(giveUp_); }

private:
    void RequireOpen(const char* what) const {
        if (!connected_) throw EComPort::WithError(what, 6);
    }
    void ArmBlockReply(const std::uint8_t* packet) {
        std::deque<std::uint8_t> reply = {0xAA, 0x00, 0x00, packet[2], packet[3], packet[4]};
        CrcValue = 0xFFFF;
        for (std::size_t i = 1; i < reply.size(); ++i) CrcUpdate(reply[i]);
        reply.push_back(static_cast<std::uint8_t>(CrcValue & 0xFF));
        reply.push_back(static_cast<std::uint8_t>(CrcValue >> 8));
        armed_ = reply;
    }

    PortSettings settings_;
    WriteGiveUp giveUp_;
    bool connected_ = false;
    std::deque<std::uint8_t> armed_;
    std::deque<std::uint8_t> received_;
    std::size_t trickled_ = 0;
};
