// A board's reset on network ports: SET-CONTROL against devsim's own server (which drives its
// simulated reset line) and against one that never confirms, and the raw socket's refusal.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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
