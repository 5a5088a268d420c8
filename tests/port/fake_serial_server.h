#pragma once
// A serial server played in the test: it listens on 127.0.0.1 at a free port, takes one
// connection and hands it to the test's session on a thread of its own. RfcLine is the
// server's side of an RFC 2217 connection, answering as far as the test wants it to.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "port/telnet_codec.h"

namespace net_test {

using Bytes = std::vector<std::uint8_t>;

// A socket listening on 127.0.0.1 at a free port, which `port` is set to.
inline int ListenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

class FakeServer {
public:
    explicit FakeServer(std::function<void(int)> session) : session_(std::move(session)) {
        listen_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::string Url(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }
    // Set once the session has returned and its connection is closed.
    bool Done() const { return done_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd watched{listen_, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0) continue;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            session_(fd);
            ::close(fd);
            done_ = true;
            return;
        }
    }

    std::function<void(int)> session_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

inline void SendBytes(int fd, const Bytes& bytes) {
    if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The server's side of an RFC 2217 connection.
class RfcLine {
public:
    struct Behaviour {
        bool answerOptions = true;                // DO / WILL for what the client asks
        bool refuseComPort = false;               // DONT COM-PORT-OPTION instead
        std::optional<std::uint32_t> rateAnswer;  // the rate the server says it runs at
        bool answerControl = false;               // a server in front of a pty gives none
        bool refuseBinary = false;                // WONT BINARY to the client's DO
        std::optional<std::uint8_t> dataSizeAnswer;  // the data size the server says it runs at
        bool answerStopSize = true;               // no answer at all to SET-STOPSIZE
    };

    RfcLine(int fd, Behaviour behaviour) : fd_(fd), behaviour_(behaviour) {}

    // Takes and answers what comes until `done` holds or the time runs out; false then, or
    // when the client has closed.
    bool Until(const std::function<bool()>& done, int ms = 3000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd watched{fd_, POLLIN, 0};
            // In slices, so a condition the test sets from outside is seen soon.
            if (::poll(&watched, 1, left < 20 ? static_cast<int>(left) : 20) <= 0) continue;
            std::uint8_t chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            wire.insert(wire.end(), chunk, chunk + n);
            std::vector<telnet::Command> arrived;
            decoder_.Feed(chunk, static_cast<std::size_t>(n), data, arrived);
            for (const auto& c : arrived) Answer(c);
        }
        return true;
    }
    bool UntilData(std::size_t count, int ms = 3000) {
        return Until([&] { return data.size() >= count; }, ms);
    }

    Bytes wire;                             // everything the client sent
    Bytes data;                             // its line bytes
    std::vector<telnet::Command> commands;  // its commands
    bool settingsDone = false;              // rate, data size, parity and stop size answered

private:
    void Answer(const telnet::Command& c) {
        using namespace telnet;
        commands.push_back(c);
        if (c.verb == kWill || c.verb == kDo) {
            if (!behaviour_.answerOptions) return;
            std::uint8_t reply = c.verb == kWill ? (c.option == kOptionComPort && behaviour_.refuseComPort ? kDont : kDo)
                                                : kWill;
            if (c.verb == kDo && c.option == kOptionBinary && behaviour_.refuseBinary) reply = kWont;
            SendBytes(fd_, {kIac, reply, c.option});
            return;
        }
        if (c.verb != kSb || c.option != kOptionComPort || c.parameters.empty()) return;
        Bytes answer = c.parameters;
        answer[0] = static_cast<std::uint8_t>(answer[0] + 100);
        if (c.parameters[0] == 1 && behaviour_.rateAnswer) {
            const std::uint32_t r = *behaviour_.rateAnswer;
            answer = {101, static_cast<std::uint8_t>(r >> 24), static_cast<std::uint8_t>(r >> 16),
                      static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r)};
        }
        if (c.parameters[0] == 2 && behaviour_.dataSizeAnswer) answer[1] = *behaviour_.dataSizeAnswer;
        if (c.parameters[0] == 4 && !behaviour_.answerStopSize) return;
        if (c.parameters[0] == 5 && !behaviour_.answerControl) return;
        if (c.parameters[0] <= 5 || c.parameters[0] == 12) SendBytes(fd_, Subnegotiation(kOptionComPort, answer));
        if (c.parameters[0] == 4) settingsDone = true;
    }

    int fd_;
    Behaviour behaviour_;
    telnet::Decoder decoder_;
};

// A server that takes the connection and answers nothing.
inline RfcLine::Behaviour Unanswering() {
    RfcLine::Behaviour behaviour;
    behaviour.answerOptions = false;
    return behaviour;
}

}  // namespace net_test
