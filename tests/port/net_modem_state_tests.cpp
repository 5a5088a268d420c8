// A serial server's modem lines: asked for once with SET-MODEMSTATE-MASK, then followed as
// the server tells them (NOTIFY-MODEMSTATE); a server that tells nothing, and a raw socket,
// fail with the reason.
#include <gtest/gtest.h>

#include <atomic>

#include "port/com_port_error.h"
#include "port/modem_status.h"
#include "port/net_port.h"
#include "tests/port/fake_serial_server.h"

namespace {

using namespace net_test;
using namespace telnet;
using namespace std::chrono;

PortSettings At(const std::string& port) {
    PortSettings settings;
    settings.Port = port;
    settings.BaudRate = br115200;
    return settings;
}

bool MaskAsked(const RfcLine& line) {
    for (const Command& c : line.commands)
        if (c.verb == kSb && c.option == kOptionComPort && c.parameters == Bytes{kComSetModemStateMask, 0xF0}) return true;
    return false;
}

TEST(NetModemState, FollowsTheLinesTheServerTells) {
    std::atomic<int> step{0};
    FakeServer server([&](int fd) {
        RfcLine line(fd, {});
        ASSERT_TRUE(line.Until([&] { return MaskAsked(line); }));
        // DSR on with its change bit, and CTS, which the mask did ask for too.
        SendBytes(fd, Subnegotiation(kOptionComPort, {107, 0x32}));
        line.Until([&] { return step.load() == 1; });
        SendBytes(fd, Subnegotiation(kOptionComPort, {107, 0x02}));  // DSR off
        line.Until([&] { return step.load() == 2; });
    });
    const auto port = MakeNetPort(At(server.Url("rfc2217")));
    port->PortOpen();
    EXPECT_EQ(port->PortModemStatus(), kStatusDsr | kStatusCts) << "the change bits are not lines";
    step = 1;
    unsigned int lines = kStatusDsr;
    const auto until = steady_clock::now() + seconds(3);
    while (lines != 0 && steady_clock::now() < until) {
        port->WaitReadable(20);
        lines = port->PortModemStatus();
    }
    EXPECT_EQ(lines, 0u);
    step = 2;
}

TEST(NetModemState, AServerThatTellsNoStateAndARawSocketSayWhy) {
    FakeServer server([&](int fd) {
        RfcLine line(fd, {});  // answers the line settings, not the mask
        line.Until([] { return false; }, 2000);
    });
    NetPortTimes times;
    times.answerMs = 300;
    const auto port = MakeNetPort(At(server.Url("rfc2217")), times);
    port->PortOpen();
    const auto began = steady_clock::now();
    try {
        port->PortModemStatus();
        ADD_FAILURE() << "no modem state was told";
    } catch (const EComPort& e) {
        EXPECT_NE(std::string(e.what()).find("GetCommModemStatus function failed: the server did not answer "
                                             "SET-MODEMSTATE-MASK within 1 s; it does not report its modem lines"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_LT(steady_clock::now() - began, milliseconds(2000));
    port->PortClose();

    FakeServer raw([&](int fd) { RfcLine(fd, {}).Until([] { return false; }, 500); });
    const auto socket = MakeNetPort(At(raw.Url("socket")));
    socket->PortOpen();
    EXPECT_THROW(socket->PortModemStatus(), EComPort);
}

}  // namespace
