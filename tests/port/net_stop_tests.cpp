// Waits of a network port that a stop or a limit must end: a write the server does not take,
// the server's confirmation of a reset step, the resolving of several names at once; and the
// reset's steps through a distant server, whose answers to the open's own settings come late.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_serial_server.h"
#include "port/com_port_error.h"
#include "port/net_connect.h"
#include "port/net_port.h"
#include "tools/devsim/serial_server.h"

namespace {

using namespace net_test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

PortSettings SettingsFor(const std::string& port) {
    PortSettings settings;
    settings.Port = port;
    return settings;
}

// A server that takes the connection (answering an RFC 2217 open first) and then reads
// nothing more, with a small receive buffer: the client's writes back up at once.
class DeafServer {
public:
    explicit DeafServer(bool rfc2217)
        : server_([this, rfc2217](int fd) {
              const int small = 4096;
              ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
              if (rfc2217) {
                  RfcLine line(fd, {});
                  line.Until([&line] { return line.settingsDone; });
              }
              while (!leave_) std::this_thread::sleep_for(milliseconds(10));
          }) {}
    ~DeafServer() { leave_ = true; }
    std::string Url(const std::string& scheme) const { return server_.Url(scheme); }

private:
    std::atomic<bool> leave_{false};
    FakeServer server_;
};

// A held write asks the give-up every 100 ms and ends at its word with what went out, well
// before its own time-out (100 ms a byte: days for this buffer), on both kinds of network port.
TEST(NetPortStops, AWriteTheServerDoesNotTakeEndsAtTheGiveUp) {
    for (const char* scheme : {"socket", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        DeafServer server(std::string(scheme) == "rfc2217");
        const auto port = MakeNetPort(SettingsFor(server.Url(scheme)), NetPortTimes{2000, 2000, 50});
        port->PortOpen();
        int asked = 0;
        port->SetWriteGiveUp([&asked] { return ++asked == 3; });
        const std::vector<std::uint8_t> bytes(32u << 20, 0x5A);  // far more than the buffers hold
        const auto began = steady_clock::now();
        const std::size_t written = port->PortWrite(bytes.data(), bytes.size());
        const auto took = steady_clock::now() - began;
        EXPECT_EQ(asked, 3);
        EXPECT_LT(written, bytes.size());
        EXPECT_GE(took, milliseconds(250));
        EXPECT_LT(took, milliseconds(2000));
        port->PortClose();
    }
}

// The reset's step waits for the server's confirmation; a stop ends that wait within a step
// of the give-up, as ECANCELED, instead of after the 3 s a silent server costs.
TEST(NetPortStops, AStopEndsTheWaitForAResetStepsConfirmation) {
    FakeServer server([](int fd) {
        RfcLine line(fd, {});  // answers the line settings, never SET-CONTROL
        line.Until([] { return false; }, 4000);
    });
    const auto port = MakeNetPort(SettingsFor(server.Url("rfc2217")), NetPortTimes{2000, 3000, 50});
    port->PortOpen();
    int asked = 0;
    port->SetWriteGiveUp([&asked] { return ++asked == 2; });
    const auto began = steady_clock::now();
    try {
        port->PortSetModemLine(kLineDtr, true);
        FAIL() << "no failure";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.Error(), ECANCELED) << e.what();
    }
    const auto took = steady_clock::now() - began;
    EXPECT_EQ(asked, 2);
    EXPECT_LT(took, milliseconds(1000));
    port->PortClose();
}

// Forwards a connection to `target` both ways, each chunk held back `delay` (a distant server,
// another site behind a VPN).
class DelayingProxy {
public:
    DelayingProxy(std::uint16_t target, milliseconds delay) : target_(target), delay_(delay) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 1) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~DelayingProxy() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    struct Held {
        steady_clock::time_point due;
        Bytes bytes;
    };

    void Serve() {
        pollfd accept{listen_, POLLIN, 0};
        while (!stop_ && ::poll(&accept, 1, 20) <= 0) {
        }
        if (stop_) return;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(target_);
        if (client < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::deque<Held> toServer, toClient;
        while (!stop_) {
            pollfd watched[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            ::poll(watched, 2, 5);
            const auto now = steady_clock::now();
            const auto take = [&](int from, std::deque<Held>& queue) {
                std::uint8_t chunk[4096];
                const ssize_t n = ::recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) queue.push_back({now + delay_, Bytes(chunk, chunk + n)});
                return n != 0;
            };
            if ((watched[0].revents & POLLIN) != 0 && !take(client, toServer)) break;
            if ((watched[1].revents & POLLIN) != 0 && !take(server, toClient)) break;
            const auto pass = [&](int to, std::deque<Held>& queue) {
                while (!queue.empty() && queue.front().due <= now) {
                    SendBytes(to, queue.front().bytes);
                    queue.pop_front();
                }
            };
            pass(server, toServer);
            pass(client, toClient);
        }
        ::close(client);
        ::close(server);
    }

    std::uint16_t target_;
    milliseconds delay_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// devsim's server, which confirms every control setting, 150 ms away each way: the open goes
// on before its own DTR and RTS settings are confirmed, and each reset step must still take
// its own answer, not a late one of the open's.
TEST(NetPortStops, ResetStepsThroughADistantServerTakeTheirOwnAnswers) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    devsim::ServerOptions options;
    options.rfc2217 = true;
    options.port = "0";
    devsim::SerialServer server(options, fds[1]);
    server.Start();
    {
        const std::string url = server.Url();
        DelayingProxy proxy(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))), milliseconds(150));
        const auto port = MakeNetPort(SettingsFor(proxy.Url()));
        port->PortOpen();
        for (const auto& [line, on] : {std::pair{kLineDtr, true}, std::pair{kLineDtr, false},
                                       std::pair{kLineRts, true}, std::pair{kLineRts, false}})
            EXPECT_NO_THROW(port->PortSetModemLine(line, on)) << ModemLineName(line) << " " << on;
        port->PortClose();
    }
    server.Stop();
    ::close(fds[0]);
    ::close(fds[1]);
}

// Several names are resolved at once: the wait is the slowest one's, not their sum, and a stop
// ends it at once. A name that does not resolve in time stands for itself.
TEST(NetPortStops, NamesResolveTogetherWithinTheDeadlineAndAStop) {
    const NetResolver slow = [](const std::string& host, const std::string& service, std::vector<NetAddress>& found) {
        std::this_thread::sleep_for(milliseconds(host == "never.example" ? 3000 : 400));
        return ResolveAddresses("127.0.0.1", service, found);
    };
    const std::vector<std::string> names = {"rfc2217://a.example:4001", "socket://B.example:4001",
                                            "rfc2217://c.example:4002", "rfc2217://never.example:4001"};
    std::vector<std::string> identities;
    auto began = steady_clock::now();
    ASSERT_EQ(NetLineIdentities(names, began + milliseconds(1000), {}, identities, slow), 0);
    EXPECT_LT(steady_clock::now() - began, milliseconds(1500)) << "four names asked one after the other";
    EXPECT_EQ(identities, (std::vector<std::string>{"127.0.0.1:4001", "127.0.0.1:4001", "127.0.0.1:4002",
                                                    "never.example:4001"}));

    began = steady_clock::now();
    const auto stopAt = began + milliseconds(100);
    EXPECT_EQ(NetLineIdentities(names, began + milliseconds(5000), [&] { return steady_clock::now() >= stopAt; },
                                identities, slow),
              -ECANCELED);
    EXPECT_LT(steady_clock::now() - began, milliseconds(400));
}

}  // namespace
