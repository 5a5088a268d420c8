// m256prog-cli programming boards behind ser2net (RFC 2217 and raw TCP) on 127.0.0.1, with
// the simulated device on the pseudo-terminal behind each accepter.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "command_run.h"
#include "ser2net_server.h"
#include "tests/port/fake_serial_server.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"

namespace {

using namespace cli_test;
using net_test::Ser2net;
using Bytes = std::vector<std::uint8_t>;

Bytes MakeImage(std::size_t size, unsigned seed) {
    Bytes data(size);
    // Every 0xFF of it is doubled on an RFC 2217 connection; there are plenty.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
    return data;
}

struct Board {
    PtyPair pty;
    std::unique_ptr<devsim::DeviceSimulator> device;
    explicit Board(devsim::FaultPlan faults = {}) {
        // The start reply 100 ms after the start byte: well after the tool's purge, which
        // over RFC 2217 also empties the server's buffer, however busy the machine.
        device = std::make_unique<devsim::DeviceSimulator>(pty, devsim::Options{5, 100, 0, std::move(faults)});
        device->Start();
    }
    const std::string& Device() const { return pty.SlavePath(); }
    bool FlashHolds(const Bytes& image) const {
        device->Stop();
        const Bytes flash = device->Flash();
        return std::equal(image.begin(), image.end(), flash.begin());
    }
};

// The summary table's rows by port: port, result, seconds, resends.
std::map<std::string, std::vector<std::string>> SummaryRows(const std::vector<std::string>& log) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : log) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        if (words.size() == 4 && words[0].back() != ':' &&
            (words[0].rfind("/dev/", 0) == 0 || words[0].find("://") != std::string::npos))
            rows[words[0]] = words;
    }
    return rows;
}

TEST(CommandLineOverSerialServers, ThreeServerBoardsAndALocalOneInOneCommand) {
    TempFolder folder;
    const Bytes image = MakeImage(200000, 5);
    WriteFile(folder / "image.bin", std::string(image.begin(), image.end()));
    devsim::FaultPlan faults;
    faults.At(0x2000, 1, devsim::Fault::Raw({0xFF, 0xFF, 0x00, 0xFF, 0x13, 0xAA}))
        .At(0x8000, 1, devsim::Fault::Silence())
        .At(0x18000, 1, devsim::Fault::BadCrc());
    Board telnetBoard, rawBoard, faultyBoard(faults), localBoard;
    Ser2net server(folder.Path(), {{telnetBoard.Device(), true}, {rawBoard.Device(), false},
                                   {faultyBoard.Device(), true}});

    const Finished done = RunCommand({"--settings", "/dev/null", "-b", "115200", "-p", server.Url(0), "-p",
                                      server.Url(1), "-p", server.Url(2), "-p", localBoard.Device(),
                                      folder / "image.bin"},
                                     folder.Path());
    ASSERT_EQ(done.status, 0) << done.out << done.err << ReadFile(folder / "ser2net.log");
    const auto rows = SummaryRows(Lines(done.out));
    ASSERT_EQ(rows.size(), 4u) << done.out;
    for (const std::string& port : {server.Url(0), server.Url(1), server.Url(2), localBoard.Device()})
        EXPECT_EQ(rows.at(port)[1], "success") << port;
    // Garbage, silence and a wrong CRC each made the tool send that block again.
    const devsim::Records records = faultyBoard.device->GetRecords();
    for (std::uint32_t address : {0x2000u, 0x8000u, 0x18000u})
        EXPECT_GE(records.perBlock.at(address), 2u) << std::hex << address;
    EXPECT_GE(std::stoi(rows.at(server.Url(2))[3]), 3);
    for (const Board* b : {&telnetBoard, &rawBoard, &faultyBoard, &localBoard})
        EXPECT_TRUE(b->FlashHolds(image)) << b->Device();
}

TEST(CommandLineOverSerialServers, AServerStoppedMidRunEndsTheRunAsAHangUp) {
    TempFolder folder;
    WriteFile(folder / "image.bin", std::string(200000, '\x5A'));
    Board board;
    Ser2net server(folder.Path(), {{board.Device(), true}});
    Command command({"--settings", "/dev/null", "-b", "115200", "-p", server.Url(0), folder / "image.bin"},
                    folder.Path());
    ASSERT_TRUE(board.device->WaitUntil([](const devsim::Records& r) { return r.packetsReceived >= 50; },
                                        std::chrono::seconds(30)));
    server.Stop();
    const auto stopped = std::chrono::steady_clock::now();
    const Finished done = command.Wait();
    // The run ends at the next look at the line, not after a block's resends and time-outs.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));
    EXPECT_EQ(done.status, 3) << done.out << done.err;
    const std::string all = done.out + done.err;
    EXPECT_TRUE(std::regex_search(all, std::regex(R"(function failed \(win error code: (104|32)\))"))) << all;
    EXPECT_NE(all.find("The connection to " + server.Url(0).substr(10) + " dropped"), std::string::npos) << all;
    EXPECT_EQ(all.find("Программирование успешно завершено."), std::string::npos);
}

// A server that takes the connection and never answers the negotiation: a signal ends the
// board as stopped and the time limit as timed out, both at once.
TEST(CommandLineOverSerialServers, AStopOrTheTimeLimitEndsTheOpeningOfAServersLine) {
    TempFolder folder;
    WriteFile(folder / "image.bin", std::string(200000, '\x5A'));
    const auto silentServer = [] {
        return std::make_unique<net_test::FakeServer>([](int fd) {
            net_test::RfcLine line(fd, net_test::Unanswering());
            line.Until([] { return false; }, 6000);
        });
    };
    auto server = silentServer();
    auto began = std::chrono::steady_clock::now();
    const Finished timedOut =
        RunCommand({"--settings", "/dev/null", "--json", "--timeout", "1", "-p", server->Url("rfc2217"), folder / "image.bin"},
                   folder.Path());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2500));
    EXPECT_EQ(timedOut.status, 5) << timedOut.out << timedOut.err;
    EXPECT_NE(timedOut.out.find("\"timeout\""), std::string::npos) << timedOut.out;

    server = silentServer();
    Command command({"--settings", "/dev/null", "-p", server->Url("rfc2217"), folder / "image.bin"}, folder.Path());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    began = std::chrono::steady_clock::now();
    command.Signal(SIGINT);
    const Finished stopped = command.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
    EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
    EXPECT_NE((stopped.out + stopped.err).find("stopped while opening"), std::string::npos) << stopped.out << stopped.err;
}

// A line that has a client already: ser2net says so and closes, and that is what the board's
// error says, over RFC 2217 and over a raw socket alike.
TEST(CommandLineOverSerialServers, ALineInUseByAnotherClientIsSaidSo) {
    TempFolder folder;
    WriteFile(folder / "image.bin", std::string(200000, '\x5A'));
    PtyPair first, second;
    Ser2net server(folder.Path(), {{first.SlavePath(), true}, {second.SlavePath(), false}});
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(server.Url(i));
        // The other client: a connection that holds the line.
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(server.Url(i).substr(server.Url(i).rfind(':') + 1))));
        ASSERT_EQ(::connect(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Finished done = RunCommand({"--settings", "/dev/null", "-p", server.Url(i), folder / "image.bin"}, folder.Path());
        ::close(holder);
        EXPECT_EQ(done.status, 3) << done.out << done.err;
        const std::string all = done.out + done.err;
        // What the server says is lost when its close crosses the client's Telnet options
        // (a reset): then the advice can only guess the same.
        EXPECT_NE(all.find("another client"), std::string::npos) << all;
        if (i == 1) {
            EXPECT_NE(all.find("says the line is in use by another client"), std::string::npos) << all;
        }
        EXPECT_EQ(all.find("still running"), std::string::npos) << all;
    }
}

}  // namespace

