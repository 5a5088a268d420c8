#pragma once
// What the run benchmarks measure with: milliseconds, medians, and the tool's own work per
// block, the time from the end of one reply collection (its read) to the start of the next
// (its purge), with the packet write in between and nothing of the waiting.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port/serial_port.h"

namespace bench {

using SteadyTime = std::chrono::steady_clock::time_point;
inline double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Passes every call to the real port and notes where the tool's own work starts and ends.
class TimingPort final : public SerialPort {
public:
    explicit TimingPort(SerialPort& port) : port_(port) {}
    void PortOpen() override { port_.PortOpen(); }
    void PortClose() override { port_.PortClose(); }
    bool Connected() const override { return port_.Connected(); }
    std::string Port() const override { return port_.Port(); }
    std::size_t PortWrite(const std::uint8_t* b, std::size_t n) override {
        writeTimes.push_back(std::chrono::steady_clock::now());
        return port_.PortWrite(b, n);
    }
    std::size_t PortRead(std::uint8_t* b, std::size_t n) override {
        const std::size_t got = port_.PortRead(b, n);
        collectionEnd_ = std::chrono::steady_clock::now();
        return got;
    }
    std::size_t PortPendingBytes() override { return port_.PortPendingBytes(); }
    void PortPurgeInput() override {
        const SteadyTime now = std::chrono::steady_clock::now();
        if (collectionEnd_ != SteadyTime{}) ownTimes.push_back(Ms(now - collectionEnd_));
        port_.PortPurgeInput();
    }
    void PortSendImmediate(std::uint8_t b) override { port_.PortSendImmediate(b); }
    void PortSetModemLine(ModemLine line, bool on) override { port_.PortSetModemLine(line, on); }
    std::vector<double> ownTimes;
    std::vector<SteadyTime> writeTimes;  // when each packet was handed to the port

    // Milliseconds from each packet to the next: one whole exchange of the protocol each.
    std::vector<double> WriteIntervals() const {
        std::vector<double> intervals;
        for (std::size_t i = 1; i < writeTimes.size(); ++i) intervals.push_back(Ms(writeTimes[i] - writeTimes[i - 1]));
        return intervals;
    }

private:
    SerialPort& port_;
    SteadyTime collectionEnd_{};
};

}  // namespace bench
