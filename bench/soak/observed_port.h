#pragma once
// The window's port with a watcher in front of it: counts reply collections (each one starts
// with a purge), times what the run does between port calls, and lets the soak act on every
// packet as the operator would. Times are the thread's CPU time, so that other work on the
// machine's cores does not show up as a slow window.
#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "port/line_port.h"

class ObservedPort final : public LinePort {
public:
    // The calling thread's CPU time.
    struct CpuClock {
        using duration = std::chrono::nanoseconds;
        using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;
        static time_point now() {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return time_point(duration(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
        }
    };

    // `line` carries the bytes. Settings come from `owned` when given, else are kept here.
    explicit ObservedPort(SerialPort& line) : line_(line) {}
    explicit ObservedPort(std::unique_ptr<LinePort> owned) : line_(*owned), owned_(std::move(owned)) {}

    std::function<void()> afterWrite;  // runs before the run processes the window's events
    std::function<void()> onClose;

    std::size_t collections = 0;
    // From the end of one collection to the next packet: checking the reply and logging it.
    CpuClock::duration logTime{};
    // From the packet's write to the next purge: the window handling its pending events.
    CpuClock::duration eventTime{};
    std::size_t timedAttempts = 0;

    void PortOpen() override { line_.PortOpen(); }
    void PortClose() override {
        if (onClose && line_.Connected()) onClose();
        line_.PortClose();
    }
    bool Connected() const override { return line_.Connected(); }
    std::string Port() const override { return owned_ ? owned_->Port() : settings_.Port; }

    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override {
        const auto start = CpuClock::now();
        if (collectionEnd_) {
            logTime += start - *collectionEnd_;
            ++timedAttempts;
        }
        const std::size_t written = line_.PortWrite(bytes, count);
        if (afterWrite) afterWrite();
        written_ = CpuClock::now();
        return written;
    }
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override {
        const std::size_t got = line_.PortRead(buffer, count);
        collectionEnd_ = CpuClock::now();
        return got;
    }
    std::size_t PortPendingBytes() override { return line_.PortPendingBytes(); }
    void PortPurgeInput() override {
        if (written_) {
            eventTime += CpuClock::now() - *written_;
            written_.reset();
        }
        ++collections;
        line_.PortPurgeInput();
    }
    void PortSendImmediate(std::uint8_t byte) override { line_.PortSendImmediate(byte); }
    void PortSetModemLine(ModemLine line, bool on) override { line_.PortSetModemLine(line, on); }
    // The window's collections sleep on the line it owns; a borrowed line cannot wait.
    void WaitReadableMicroseconds(std::uint64_t microseconds) override {
        if (owned_) owned_->WaitReadableMicroseconds(microseconds);
    }

    const PortSettings& Settings() const override { return owned_ ? owned_->Settings() : settings_; }
    void SetSettings(const PortSettings& settings) override {
        if (owned_) owned_->SetSettings(settings);
        else settings_ = settings;
    }

    // Starts a new interval of the timing sums.
    void ResetTimes() {
        logTime = eventTime = {};
        timedAttempts = 0;
    }

private:
    SerialPort& line_;
    std::unique_ptr<LinePort> owned_;
    PortSettings settings_;
    std::optional<CpuClock::time_point> collectionEnd_;
    std::optional<CpuClock::time_point> written_;
};
