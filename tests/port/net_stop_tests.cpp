// Waits of a network port that a stop or a limit must end: a write the server does not take,
// the server's confirmation of a reset step, the resolving of several names at once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_serial_server.h"
#include "port/com_port_error.h"
#include "port/net_connect.h"
#include "port/net_port.h"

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
        const std::vector<std::uint8_t> bytes(8u << 20, 0x5A);  // more than the buffers hold
        const auto began = steady_clock::now();
        const std::size_t written = port->PortWrite(bytes.data(), bytes.size());
        const auto took = steady_clock::now() - began;
        EXPECT_EQ(asked, 3);
        EXPECT_LT(written, bytes.size());
        EXPECT_GE(took, milliseconds(250));
        EXPECT_LT(took, milliseconds(5000));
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
