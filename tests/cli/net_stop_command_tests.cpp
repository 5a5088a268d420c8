// m256prog-cli's stops and time limit where a network line holds the run: a server that
// stops reading, behind small socket buffers in a network namespace of the test's own, and
// ser2net in front of a pseudo-terminal, which never confirms the reset's DTR.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "command_run.h"
#include "ser2net_server.h"
#include "tests/port/fake_serial_server.h"
#include "tools/devsim/pty_pair.h"

namespace {

using namespace cli_test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs `body` on a thread of its own inside a new network namespace whose loopback is up and
// whose TCP buffers are 4 KiB: servers and commands started there see only that network.
// False when the namespace cannot be made (not root).
bool InSmallBufferNamespace(const std::function<void()>& body) {
    bool made = false;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
        request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        const bool up = fd >= 0 && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        if (fd >= 0) ::close(fd);
        for (const char* name : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"})
            std::ofstream(name) << "4096 4096 4096\n";
        if (!up) return;
        made = true;
        body();
    }).join();
    return made;
}

// The server takes the connection and never reads from it: the tool's packets fill the small
// buffers, and then its write is held. A stop and the time limit each end the run within a
// second, not after the write's own time-out of 27 s a packet.
TEST(CommandLineNetStops, AWriteTheServerDoesNotTakeEndsAtAStopAndAtTheLimit) {
    TempFolder folder;
    WriteFile(folder / "image.bin", std::string(200000, '\x5A'));
    std::atomic<bool> leave{false};
    const auto deaf = [&leave] {
        leave = false;
        return std::make_unique<net_test::FakeServer>([&leave](int fd) {
            const int small = 2048;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            const auto until = steady_clock::now() + std::chrono::seconds(40);
            while (!leave && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(20));
        });
    };
    const bool ran = InSmallBufferNamespace([&] {
        {
            auto server = deaf();
            Command command({"--settings", "/dev/null", "-p", server->Url("socket"), folder / "image.bin"},
                            folder.Path());
            // By then the buffers are full and the write waits on the server.
            std::this_thread::sleep_for(std::chrono::seconds(8));
            const auto stopped = steady_clock::now();
            command.Signal(SIGINT);
            const Finished done = command.Wait();
            EXPECT_LT(steady_clock::now() - stopped, milliseconds(1500)) << done.out << done.err;
            EXPECT_EQ(done.status, 130) << done.out << done.err;
            EXPECT_TRUE(Has(done.out, "stopped at block 0x3DF00")) << done.out;
            leave = true;
        }
        {
            auto server = deaf();
            const auto began = steady_clock::now();
            const Finished done = RunCommand(
                {"--settings", "/dev/null", "--json", "--timeout", "10", "-p", server->Url("socket"), folder / "image.bin"},
                folder.Path());
            const double took = std::chrono::duration<double>(steady_clock::now() - began).count();
            EXPECT_LT(took, 11.5) << done.out << done.err;
            EXPECT_EQ(done.status, 5) << done.out << done.err;
            EXPECT_TRUE(Has(done.out, "timed out after 10.")) << done.out;
            EXPECT_TRUE(Has(done.out, "(limit 10 s) at block 0x3DF00")) << done.out;
            leave = true;
        }
    });
    if (!ran) GTEST_SKIP() << "no network namespace of our own (not root)";
}

// ser2net in front of a pseudo-terminal answers everything but SET-CONTROL: the reset's wait
// for its DTR is ended by a signal as a stop and by the limit as a time-out, not after its
// 3 s as a port error.
TEST(CommandLineNetStops, TheResetsWaitForTheServerEndsAtAStopAndAtTheLimit) {
    TempFolder folder;
    WriteFile(folder / "image.bin", std::string(200000, '\x5A'));
    PtyPair line;
    net_test::Ser2net server(folder.Path(), {{line.SlavePath(), true}});
    const std::vector<std::string> run = {"--settings", "/dev/null", "--json", "--reset", "DTR", "-p", server.Url(0)};

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::vector<std::string> arguments = run;
        arguments.push_back(folder / "image.bin");
        Command command(arguments, folder.Path());
        std::this_thread::sleep_for(milliseconds(1000));  // the open is done, the reset waits
        const auto stopped = steady_clock::now();
        command.Signal(signal);
        const Finished done = command.Wait();
        EXPECT_LT(steady_clock::now() - stopped, milliseconds(1000)) << done.out << done.err;
        EXPECT_EQ(done.status, 130) << done.out << done.err;
        EXPECT_TRUE(Has(done.out, "\"result\": \"stopped\"")) << done.out;
    }

    std::vector<std::string> arguments = run;
    arguments.insert(arguments.end(), {"--timeout", "1", folder / "image.bin"});
    const auto began = steady_clock::now();
    const Finished done = RunCommand(arguments, folder.Path());
    EXPECT_LT(steady_clock::now() - began, milliseconds(2500)) << done.out << done.err;
    EXPECT_EQ(done.status, 5) << done.out << done.err;
    EXPECT_TRUE(Has(done.out, "\"result\": \"timeout\"")) << done.out;
}

}  // namespace
