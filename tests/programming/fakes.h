#pragma once
// Test doubles for the engine: a clock that moves only when looked at, a port whose bytes
// arrive at given ticks, a device that answers each packet, and a view that records.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/com_port_error.h"
#include "port/serial_port.h"
#include "programming/clock.h"
#include "programming/run_view.h"

using Bytes = std::vector<std::uint8_t>;

// Every look at the counter moves it by `step` ms, so a busy loop sees time pass.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::uint32_t start = 0, std::uint32_t step = 1) : now_(start), step_(step) {}
    std::uint32_t TickCount() override {
        const std::uint32_t t = now_;
        now_ += step_;
        return t;
    }
    void Sleep(std::uint32_t ms) override {
        now_ += ms;
        sleeps.push_back(ms);
    }
    // Looks at the counter without moving it: only the collection's own looks count.
    std::uint64_t MicrosecondsToTick(std::uint32_t tick) override {
        const auto ahead = static_cast<std::uint32_t>(tick - now_);
        if (ahead == 0 || ahead >= 0x80000000u) return 0;
        return std::uint64_t{ahead} * 1000 - intoTickUs;
    }
    // How far into the current tick the clock is, as MicrosecondsToTick tells it.
    std::uint32_t intoTickUs = 0;
    std::uint32_t Now() const { return now_; }
    // Time that passes outside the run (an event handler that takes long).
    void Advance(std::uint32_t ms) { now_ += ms; }
    std::vector<std::uint32_t> sleeps;

private:
    std::uint32_t now_;
    std::uint32_t step_;
};

// Bytes scheduled to arrive at ticks of the fake clock; answers come from `onPacket` and
// `onStartByte`, which return bytes with their arrival delays after the write.
class FakePort final : public SerialPort {
public:
    struct Arrival {
        std::uint32_t delay;  // ms after the write (or after Schedule)
        Bytes bytes;
    };
    using Responder = std::function<std::vector<Arrival>(const Bytes& written)>;

    explicit FakePort(FakeClock& clock) : clock_(clock) {}

    void PortOpen() override { open_ = true; }
    void PortClose() override { open_ = false; }
    bool Connected() const override { return open_; }
    std::string Port() const override { return "fake"; }

    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override {
        Fail("WriteFile function failed");
        Bytes packet(bytes, bytes + count);
        writes.push_back(packet);
        if (onPacket) Schedule(onPacket(packet));
        return count;
    }
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override {
        Fail("ReadFile function failed");
        Deliver();
        std::size_t n = 0;
        while (n < count && !queue_.empty()) {
            buffer[n++] = queue_.front();
            queue_.pop_front();
        }
        return n;
    }
    std::size_t PortPendingBytes() override {
        Fail("ClearCommError function failed");
        Deliver();
        ++pendingPolls;
        return std::min(queue_.size(), pendingCap);
    }
    void PortPurgeInput() override {
        Fail("PurgeComm function failed");
        Deliver();
        purged += queue_.size();
        queue_.clear();
    }
    void PortSendImmediate(std::uint8_t byte) override {
        Fail("TransmitCommChar function failed");
        startBytes.push_back(byte);
        if (onStartByte) Schedule(onStartByte());
    }

    // Bytes that arrive `delay` ms from now.
    void Schedule(const std::vector<Arrival>& arrivals) {
        const std::uint32_t now = clock_.Now();
        for (const Arrival& a : arrivals) scheduled_.push_back({now + a.delay, a.bytes});
    }
    // The tick at which the next scheduled bytes arrive, if any are still to come.
    std::optional<std::uint32_t> NextArrival() const {
        std::optional<std::uint32_t> next;
        for (const Scheduled& s : scheduled_)
            if (!next || static_cast<std::int32_t>(s.at - *next) < 0) next = s.at;
        return next;
    }
    // Every port operation raises EComPort once `hangUp` is set (an unplugged adapter).
    bool hangUp = false;
    std::size_t pendingCap = SIZE_MAX;  // a pseudo-terminal stops counting at 4095

    Responder onPacket;
    std::function<std::vector<Arrival>()> onStartByte;
    std::vector<Bytes> writes;
    std::vector<std::uint8_t> startBytes;
    std::size_t purged = 0;
    std::size_t pendingPolls = 0;

private:
    struct Scheduled {
        std::uint32_t at;
        Bytes bytes;
    };
    void Fail(const char* text) const {
        if (hangUp) throw EComPort::WithError(text, 5);
    }
    void Deliver() {
        const std::uint32_t now = clock_.Now();
        for (auto it = scheduled_.begin(); it != scheduled_.end();) {
            if (static_cast<std::int32_t>(now - it->at) >= 0) {
                queue_.insert(queue_.end(), it->bytes.begin(), it->bytes.end());
                it = scheduled_.erase(it);
            } else {
                ++it;
            }
        }
    }
    FakeClock& clock_;
    bool open_ = true;
    std::deque<std::uint8_t> queue_;
    std::vector<Scheduled> scheduled_;
};

class RecordingView final : public RunView {
public:
    void SetProgress(std::uint32_t value) override { progress.push_back(value); }
    void SetAddressText(const std::string& text) override { addresses.push_back(text); }
    void ProcessPendingEvents() override {
        ++eventPoints;
        if (onEvents) onEvents(eventPoints);
    }
    void LookInsideCollection() override {
        ++looks;
        if (onLook) onLook();
    }
    std::vector<std::uint32_t> progress;
    std::vector<std::string> addresses;
    int eventPoints = 0;
    std::function<void(int)> onEvents;  // a nested handler, given the running count
    int looks = 0;                       // looks at the stop inside collections
    std::function<void()> onLook;
};

// CRC-16/MODBUS written out separately from the engine's, so the tests check it independently.
inline std::uint16_t ModbusCrc(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i]);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<std::uint16_t>((crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1);
    }
    return crc;
}

// A block reply: lead, status, code, `filler` extra bytes, CRC over bytes 1.. low byte first.
inline Bytes MakeBlockReply(std::uint8_t status = 0, std::uint8_t code = 0, std::size_t filler = 3,
                            std::uint8_t lead = 0xAA) {
    Bytes r{lead, status, code};
    for (std::size_t i = 0; i < filler; ++i) r.push_back(static_cast<std::uint8_t>(0x10 + i));
    const std::uint16_t crc = ModbusCrc(r.data() + 1, r.size() - 1);
    r.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    r.push_back(static_cast<std::uint8_t>(crc >> 8));
    return r;
}
