#pragma once
// The tool's end of the simulated line, driven by hand: raw writes and timed reads on the
// slave side of the pty.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/devsim/crc16_modbus.h"

namespace devsim_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline double ElapsedMs(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Received {
    std::vector<std::uint8_t> bytes;
    std::vector<Clock::time_point> arrivals;  // one per byte: when its read returned

    double MsBetween(std::size_t from, std::size_t to) const {
        return ElapsedMs(arrivals.at(from), arrivals.at(to));
    }
};

class SlaveLine {
public:
    explicit SlaveLine(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        termios raw{};
        tcgetattr(fd_, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd_, TCSANOW, &raw);
    }
    ~SlaveLine() { close(fd_); }
    SlaveLine(const SlaveLine&) = delete;
    SlaveLine& operator=(const SlaveLine&) = delete;

    int Fd() const { return fd_; }

    void Write(std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("write to the slave failed");
            done += static_cast<std::size_t>(n);
        }
    }

    // Collects what the device sends: waits up to `firstLimit` for a first byte, then until
    // `quiet` passes without a new one.
    Received Read(milliseconds firstLimit = milliseconds(500), milliseconds quiet = milliseconds(40)) {
        Received got;
        Clock::time_point deadline = Clock::now() + firstLimit;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return got;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            std::uint8_t buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return got;  // hung up
            const Clock::time_point now = Clock::now();
            for (ssize_t i = 0; i < n; ++i) {
                got.bytes.push_back(buffer[i]);
                got.arrivals.push_back(now);
            }
            deadline = now + quiet;
        }
    }

    // Reads exactly `count` bytes, or what has come when `limit` passes.
    std::vector<std::uint8_t> ReadCount(std::size_t count, milliseconds limit = milliseconds(1000)) {
        std::vector<std::uint8_t> got(count);
        std::size_t have = 0;
        const Clock::time_point deadline = Clock::now() + limit;
        while (have < count) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) break;
            const ssize_t n = read(fd_, got.data() + have, count - have);
            if (n <= 0) break;  // hung up
            have += static_cast<std::size_t>(n);
        }
        got.resize(have);
        return got;
    }

private:
    int fd_;
};

inline bool CrcCheckPasses(std::span<const std::uint8_t> reply) {
    return reply.size() >= 3 && devsim::Crc16Modbus(reply.subspan(1)) == 0;
}

// Recomputes the CRC of a packet after a test has changed bytes 1..260.
inline void Seal(std::vector<std::uint8_t>& packet) {
    const std::uint16_t crc = devsim::Crc16Modbus(std::span(packet).subspan(1, 260));
    packet[261] = static_cast<std::uint8_t>(crc & 0xFF);
    packet[262] = static_cast<std::uint8_t>(crc >> 8);
}

// A packet as the tool builds it, for the 256 bytes of `image` at `address`.
inline std::vector<std::uint8_t> MakePacket(std::uint32_t address, std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> packet(263);
    packet[0] = 0xAA;
    packet[1] = 0x00;
    packet[2] = static_cast<std::uint8_t>(address >> 16);
    packet[3] = static_cast<std::uint8_t>(address >> 8);
    packet[4] = static_cast<std::uint8_t>(address);
    std::copy_n(image.begin() + address, 256, packet.begin() + 5);
    Seal(packet);
    return packet;
}

// A packet as the tool builds it, with data that differs from block to block.
inline std::vector<std::uint8_t> MakePacket(std::uint32_t address) {
    std::vector<std::uint8_t> data(256);
    for (std::size_t i = 0; i < 256; ++i) data[i] = static_cast<std::uint8_t>((address >> 8) + i * 7);
    std::vector<std::uint8_t> packet = MakePacket(0, data);
    packet[2] = static_cast<std::uint8_t>(address >> 16);
    packet[3] = static_cast<std::uint8_t>(address >> 8);
    packet[4] = static_cast<std::uint8_t>(address);
    Seal(packet);
    return packet;
}

}  // namespace devsim_test
