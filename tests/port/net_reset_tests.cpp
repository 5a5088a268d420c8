// A board's reset on network ports: SET-CONTROL against devsim's own server (which drives its
// simulated reset line), near and through a delaying proxy, and against one that never
// confirms, and the raw socket's refusal.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include "fake_serial_server.h"
#include "port/com_port_error.h"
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

// devsim's server over a socket pair that nothing serves: the line's bytes go nowhere, its
// modem lines are what is looked at.
class Server {
public:
    explicit Server(bool rfc2217) {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
        devsim::ServerOptions options;
        options.rfc2217 = rfc2217;
        options.port = "0";
        server_ = std::make_unique<devsim::SerialServer>(options, fds_[1]);
        server_->Start();
    }
    ~Server() {
        server_->Stop();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    devsim::SerialServer& Get() { return *server_; }

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<devsim::SerialServer> server_;
};

TEST(NetPortReset, EachLineStepIsConfirmedByTheServer) {
    Server server(true);
    const auto port = MakeNetPort(SettingsFor(server.Get().Url()));
    port->PortOpen();
    const std::size_t atOpen = server.Get().Records().controlRequests;  // the open's DTR and RTS off
    port->PortSetModemLine(kLineDtr, true);
    port->PortSetModemLine(kLineRts, true);
    port->PortSetModemLine(kLineDtr, false);
    port->PortSetModemLine(kLineRts, false);
    // Each call has returned on the server's answer: nothing is still on its way.
    const devsim::ServerRecords records = server.Get().Records();
    EXPECT_EQ(records.controlRequests - atOpen, 4u);
    EXPECT_EQ(records.edges, 4u);
    port->PortClose();
}

TEST(NetPortReset, AServerThatNeverConfirmsFailsTheStepWithinItsWait) {
    FakeServer server([](int fd) {
        RfcLine line(fd, {});  // answers the line settings, never SET-CONTROL
        line.Until([] { return false; }, 1500);
    });
    const auto port = MakeNetPort(SettingsFor(server.Url("rfc2217")), NetPortTimes{1000, 300, 50});
    port->PortOpen();
    const auto began = steady_clock::now();
    try {
        port->PortSetModemLine(kLineDtr, true);
        FAIL() << "no failure";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "EscapeCommFunction function failed: the server did not confirm DTR (win error code: 110)");
    }
    const auto took = steady_clock::now() - began;
    EXPECT_GE(took, milliseconds(290));
    EXPECT_LT(took, milliseconds(1200));
}

// Forwards a connection to `target` both ways, each chunk held back `delay` (a distant server,
// another site behind a VPN).
class DelayingProxy {
public:
    DelayingProxy(std::uint16_t target, milliseconds delay) : target_(target), delay_(delay) {
        listen_ = ListenOnLoopback(port_);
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
TEST(NetPortReset, StepsThroughADistantServerTakeTheirOwnAnswers) {
    Server server(true);
    const std::string url = server.Get().Url();
    DelayingProxy proxy(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))), milliseconds(150));
    const auto port = MakeNetPort(SettingsFor(proxy.Url()));
    port->PortOpen();
    for (const auto& [line, on] : {std::pair{kLineDtr, true}, std::pair{kLineDtr, false}, std::pair{kLineRts, true},
                                   std::pair{kLineRts, false}})
        EXPECT_NO_THROW(port->PortSetModemLine(line, on)) << ModemLineName(line) << " " << on;
    port->PortClose();
}

TEST(NetPortReset, ARawSocketHasNoLines) {
    Server server(false);
    const auto port = MakeNetPort(SettingsFor(server.Get().Url()));
    port->PortOpen();
    try {
        port->PortSetModemLine(kLineRts, true);
        FAIL() << "no failure";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "EscapeCommFunction function failed: a socket:// port carries no RTS; an rfc2217:// "
                               "port to the same server drives the lines");
    }
    EXPECT_EQ(server.Get().Records().controlRequests, 0u);
}

}  // namespace
