// A programming run on the real port over a pty: against the simulated bootloader, a line
// that hangs up mid-run must end the run with EComPort, not look like a silent device; and a
// line that returns what it is sent (a TX/RX loop) must never pass for a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <string>

#include "port/com_port_error.h"
#include "port/termios_port.h"
#include "programming/clock.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/program_device.h"
#include "programming/run_state.h"
#include "programming/run_view.h"
#include "programming/station.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"

namespace {

// Counts the points where the run lets the window breathe; past a limit it asks the run to
// stop, so a hang-up that went unnoticed fails the test instead of retrying for ever.
class CountingView final : public RunView {
public:
    explicit CountingView(int stopAfter) : stopAfter_(stopAfter) {}
    void SetProgress(std::uint32_t) override { ++progress; }
    void SetAddressText(const std::string& text) override { lastAddress = text; }
    void ProcessPendingEvents() override {
        if (++calls >= stopAfter_) StopFlag = true;
    }
    int calls = 0;
    int progress = 0;
    std::string lastAddress;

private:
    int stopAfter_;
};

// A run of an image of 0x5A bytes over the termios port on the pty's tool side.
struct PtyRun {
    PtyRun(const PtyPair& pty, int stopAfter) : port(Settings(pty)), view(stopAfter) {
        port.PortOpen();
        std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0x5A});
    }
    static PortSettings Settings(const PtyPair& pty) {
        PortSettings settings;
        settings.Port = pty.SlavePath();
        return settings;
    }
    void Program() {
        StopFlag = false;
        ProgramDevice(Station{port, clock, log, view});
    }
    TermiosPort port;
    SteadyClock clock;
    MemoryLog log;
    CountingView view;
};

TEST(RunOverPty, LineThatHangsUpMidRunEndsTheRunWithinOneBlock) {
    PtyPair pty;
    devsim::Options options;
    options.faults.HangUpAfter(3);
    devsim::DeviceSimulator device(pty, options);
    device.Start();

    PtyRun run(pty, 20);

    std::string error = "(no EComPort)";
    try {
        run.Program();
    } catch (const EComPort& e) {
        error = e.what();
    }
    StopFlag = true;

    // Whichever operation meets the hung-up line first (the purge or the count of the reply
    // collection, or the next write) reports EIO.
    EXPECT_NE(error.find(" function failed (win error code: 5)"), std::string::npos) << error;
    EXPECT_LE(run.view.calls, 4);  // three packets written, at most one more attempt
    EXPECT_EQ(device.GetRecords().packetsReceived, 3u);
    EXPECT_TRUE(device.GetRecords().hungUp);
}

// The far end of a TX/RX loop: whatever the tool writes comes straight back.
class EchoPeer {
public:
    explicit EchoPeer(int master) : thread_([this, master] { Run(master); }) {}
    ~EchoPeer() {
        done_ = true;
        thread_.join();
    }
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

private:
    void Run(int master) const {
        while (!done_) {
            pollfd in{master, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0) continue;
            std::uint8_t bytes[512];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const ssize_t put = ::write(master, bytes + at, static_cast<std::size_t>(got - at));
                if (put > 0) at += put;
            }
        }
    }
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Each echoed packet has the lead byte, a zero status and a good CRC; it is still no answer.
// What holds on a busy machine: nothing is written, the echo is said once, silence is told.
TEST(RunOverPty, ALineThatEchoesIsNoDevice) {
    PtyPair pty;
    const EchoPeer peer(pty.MasterFd());
    PtyRun run(pty, 30);
    run.Program();
    StopFlag = true;

    const std::vector<std::string>& lines = run.log.Lines();
    EXPECT_EQ(run.view.progress, 0) << "no block counts as written";
    EXPECT_EQ(run.view.lastAddress, "Адрес: 0x3DF00");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(EchoNotice)), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Нет ответа"), lines.end());
}

// An RS-485 adapter with its echo on, between the tool's pty and the device's: what the tool
// sends comes back to it a few milliseconds later (once the tool has purged its input), and
// only then reaches the device, whose reply follows the echo.
class EchoingAdapter {
public:
    EchoingAdapter(int toolMaster, const std::string& devicePort)
        : device_(::open(devicePort.c_str(), O_RDWR | O_NOCTTY)), thread_([this, toolMaster] { Run(toolMaster); }) {}
    ~EchoingAdapter() {
        done_ = true;
        thread_.join();
        if (device_ >= 0) ::close(device_);
    }
    EchoingAdapter(const EchoingAdapter&) = delete;
    EchoingAdapter& operator=(const EchoingAdapter&) = delete;

private:
    static void WriteAll(int fd, const std::uint8_t* bytes, ssize_t count) {
        for (ssize_t at = 0; at < count;) {
            const ssize_t put = ::write(fd, bytes + at, static_cast<std::size_t>(count - at));
            if (put > 0) at += put;
            else if (put < 0 && errno != EAGAIN && errno != EINTR) return;
        }
    }
    void Run(int toolMaster) const {
        termios raw{};
        if (device_ >= 0 && ::tcgetattr(device_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(device_, TCSANOW, &raw);
        }
        while (!done_) {
            pollfd in[2] = {{toolMaster, POLLIN, 0}, {device_, POLLIN, 0}};
            if (::poll(in, 2, 20) <= 0) continue;
            std::uint8_t bytes[1024];
            if ((in[0].revents & POLLIN) != 0) {
                const ssize_t got = ::read(toolMaster, bytes, sizeof bytes);
                if (got > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    WriteAll(toolMaster, bytes, got);  // the echo
                    WriteAll(device_, bytes, got);     // then on to the device
                }
            }
            if ((in[1].revents & POLLIN) != 0) {
                const ssize_t got = ::read(device_, bytes, sizeof bytes);
                if (got > 0) WriteAll(toolMaster, bytes, got);
            }
        }
    }
    int device_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Behind the echo the device's replies are judged: blocks are written without resends, and
// the echo is told once. What holds on a busy machine: most blocks go through at the first
// packet (a device held off the processor past the wait behind the echo costs a resend).
TEST(RunOverPty, AnEchoingAdapterWithADeviceBehindItWorks) {
    for (const std::uint32_t replyDelayMs : {2u, 40u}) {  // behind the echo, or after it fell quiet
        SCOPED_TRACE(replyDelayMs);
        PtyPair toolSide;
        PtyPair deviceSide;
        devsim::Options options;
        options.replyDelayMs = replyDelayMs;
        devsim::DeviceSimulator device(deviceSide, options);
        device.Start();
        const EchoingAdapter adapter(toolSide.MasterFd(), deviceSide.SlavePath());
        PtyRun run(toolSide, 41);
        run.Program();
        StopFlag = true;

        const std::vector<std::string>& lines = run.log.Lines();
        EXPECT_GE(run.view.progress, 30) << "blocks written at their first packet";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(EchoBehindNotice)), 1);
        device.Stop();
    }
}

}  // namespace
