// A programming run on the real port, against the simulated bootloader on a pty: a line
// that hangs up mid-run must end the run with EComPort, not look like a silent device.
#include <gtest/gtest.h>

#include <algorithm>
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
    void SetProgress(std::uint32_t) override {}
    void SetAddressText(const std::string& text) override { lastAddress = text; }
    void ProcessPendingEvents() override {
        if (++calls >= stopAfter_) StopFlag = true;
    }
    int calls = 0;
    std::string lastAddress;

private:
    int stopAfter_;
};

TEST(RunOverPty, LineThatHangsUpMidRunEndsTheRunWithinOneBlock) {
    PtyPair pty;
    devsim::Options options;
    options.faults.HangUpAfter(3);
    devsim::DeviceSimulator device(pty, options);
    device.Start();

    PortSettings settings;
    settings.Port = pty.SlavePath();
    TermiosPort port(settings);
    port.PortOpen();
    std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0x5A});
    SteadyClock clock;
    MemoryLog log;
    CountingView view(20);
    StopFlag = false;

    std::string error = "(no EComPort)";
    try {
        ProgramDevice(Station{port, clock, log, view});
    } catch (const EComPort& e) {
        error = e.what();
    }
    StopFlag = true;

    // Whichever operation meets the hung-up line first (the purge or the count of the reply
    // collection, or the next write) reports EIO.
    EXPECT_NE(error.find(" function failed (win error code: 5)"), std::string::npos) << error;
    EXPECT_LE(view.calls, 4);  // three packets written, at most one more attempt
    EXPECT_EQ(device.GetRecords().packetsReceived, 3u);
    EXPECT_TRUE(device.GetRecords().hungUp);
}

}  // namespace
