// Whole programming runs over a real pseudo-terminal, with the simulated bootloader on the
// far side: what the device receives, and what the operator sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "fakes.h"
#include "port/com_port_error.h"
#include "port/termios_port.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/program_device.h"
#include "programming/run_state.h"
#include "programming/station.h"
#include "tests/tools/devsim_program.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"

namespace {

// The log without the lines of damaged replies: on a crowded machine a device held off the
// processor answers a packet and its resend back to back, and that collection is told as
// damaged (the run's tests on the injected clock say exactly when).
std::vector<std::string> RunLines(const MemoryLog& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
        if (line.rfind("Повреждённый ответ на блок 0x", 0) == 0) continue;
        if (line.rfind("Блок 0x", 0) == 0 && line.find(" записан, повреждённых ответов: ") != std::string::npos) continue;
        lines.push_back(line);
    }
    return lines;
}

// Real ticks, so reply collection meets real line timing; the 12 s pause is skipped.
class RealTicksNoPause final : public Clock {
public:
    std::uint32_t TickCount() override { return ticks_.TickCount(); }
    void Sleep(std::uint32_t ms) override { sleeps.push_back(ms); }
    std::vector<std::uint32_t> sleeps;

private:
    SteadyClock ticks_;
};

// Real ticks, and each second of the pause cut to 50 ms: as in the real twelve seconds,
// whatever the device still has on its way lands, and is purged, before the start byte.
class RealTicksShortPause final : public Clock {
public:
    std::uint32_t TickCount() override { return ticks_.TickCount(); }
    void Sleep(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 20)); }

private:
    SteadyClock ticks_;
};

void FillKnownImage() {
    for (std::size_t i = 0; i < ImageCapacity; ++i)
        ImageBuffer[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
}

// The device's time to write a block before it answers. The tool purges its input after the
// packet is out, so a reply that beats the purge is lost and the block is sent again. On two
// busy cores the tool can be held off the processor for several milliseconds right after a
// write; where exact packet counts are checked the device takes a generous 20 ms.
constexpr std::uint32_t kReplyDelayMs = 5;
constexpr std::uint32_t kUnhurriedReplyDelayMs = 20;
// A faulty answer whose line the log must show: later still, yet well inside the 300 ms.
constexpr std::uint32_t kFaultReplyDelayMs = 100;

struct Line {
    PtyPair pty;
    devsim::DeviceSimulator device;
    TermiosPort port;

    explicit Line(devsim::Options options = WithReplyDelay(kReplyDelayMs)) : device(pty, std::move(options)) {
        device.Start();
        PortSettings settings;
        settings.Port = pty.SlavePath();
        port.SetSettings(settings);
        port.PortOpen();
        StopFlag = false;
    }
    static devsim::Options WithReplyDelay(std::uint32_t ms) {
        devsim::Options options;
        options.replyDelayMs = ms;
        // The start reply well after the tool's purge, however busy the machine: a lost one
        // is no verdict, and nothing is sent again.
        options.startSilenceMs = 100;
        return options;
    }
};

void ExpectDeviceHoldsTheImage(const devsim::DeviceSimulator& device) {
    const std::vector<std::uint8_t> flash = device.Flash();
    ASSERT_GE(flash.size(), AppAreaSize);
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + AppAreaSize, ImageBuffer));
    EXPECT_EQ(ModbusCrc(flash.data(), AppAreaSize), 0) << "the planted CRC arrived";
}

TEST(WholeRun, KnownImageArrivesTopDownAndEndsWithOneVerdict) {
    FillKnownImage();
    Line line(Line::WithReplyDelay(kUnhurriedReplyDelayMs));
    RealTicksNoPause clock;
    MemoryLog log;
    RecordingView view;
    ProgramDevice(Station{line.port, clock, log, view});

    // A reply that beats the purge (the tool held off the processor right after a write) is
    // lost and costs a resend; every block still arrives, in order, once at least.
    const devsim::Records records = line.device.GetRecords();
    EXPECT_GE(records.packetsReceived, 992u);
    EXPECT_EQ(records.packetsRefused, 0u);
    ASSERT_EQ(records.firstArrival.size(), 992u);
    for (std::size_t n = 0; n < 992; ++n) ASSERT_EQ(records.firstArrival[n], 0x3DF00 - 0x100 * n);
    EXPECT_EQ(records.startBytes, 1u);
    ExpectDeviceHoldsTheImage(line.device);

    ASSERT_EQ(view.progress.size(), 992u);
    for (std::size_t n = 0; n < 992; ++n) ASSERT_EQ(view.progress[n], 256 * (n + 1));
    EXPECT_EQ(view.addresses.front(), "Адрес: 0x3DF00");
    EXPECT_EQ(view.addresses.back(), "Адрес: 0x0000");
    EXPECT_EQ(clock.sleeps.size(), 120u) << "the pause in slices of 100 ms";
    const std::vector<std::string> lines = RunLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("CRC=0x", 0), 0u);
    EXPECT_EQ(lines[1], "Программирование успешно завершено.");
}

// Faults on the top block that the run must ride out, by reading through them or by sending
// the block again. The run is stopped once three blocks are written; whole runs are shown
// above. On a busy machine the tool can be held off the processor long enough to split a
// reply or to miss one, and each such miss costs a resend of its own: what holds however
// busy the cores are is the flash, the progress, the fault's own line, and a resend where
// the fault leaves no other way. The exact counts (a split reply read as one, a late one
// as none) are the collection's and the run's tests on the injected clock.
TEST(WholeRun, RidesOutFaultsOnTheLine) {
    using devsim::Fault;
    const struct {
        const char* name;
        Fault fault;
        const char* line;  // what the log shows for the fault, or nullptr
        bool resent;       // the top block must be sent again
    } cases[] = {
        {"reply in pieces with short gaps", Fault::Split({1, 5, 8}), nullptr, false},
        // Well past the limit: a tool held off the processor at the end of the 300 ms still
        // takes what has arrived by its last look.
        {"reply after the first-byte limit", Fault::Late(600), nullptr, true},
        // Purged when it lands before the collection starts; else it is read as a short
        // reply, and the late reply then answers the resend.
        {"noise before the reply is asked for", Fault::Early({0x00, 0xAA, 0x13}, 30), nullptr, false},
        {"reply larger than the buffer", Fault::Oversized(6000), nullptr, true},
        {"wrong lead byte", Fault::WrongLead(0x55), "Неверный ответ", true},
        {"failed block", Fault::Failed(0x07, 12), "Сбой блока памяти с адреса: 0x3DF00 до 0x3DFFF (12)", true},
        {"damaged reply", Fault::BadCrc(), nullptr, true},
    };
    FillKnownImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::Options options = Line::WithReplyDelay(kUnhurriedReplyDelayMs);
        // The faulty answer comes well after the purge, so that a tool held off the
        // processor does not lose it (and its line) there.
        devsim::Fault fault = c.fault;
        if (!fault.delayMs) fault.delayMs = kFaultReplyDelayMs;
        options.faults.At(0x3DF00, 1, fault);
        Line line(options);
        RealTicksNoPause clock;
        MemoryLog log;
        RecordingView view;
        view.onEvents = [&](int) {
            if (view.progress.size() == 3) StopFlag = true;
        };
        ProgramDevice(Station{line.port, clock, log, view});

        const devsim::Records records = line.device.GetRecords();
        const std::vector<std::uint8_t> flash = line.device.Flash();
        EXPECT_GE(records.perBlock.at(0x3DF00), c.resent ? 2u : 1u);
        EXPECT_EQ(view.progress, (std::vector<std::uint32_t>{256, 512, 768}));
        EXPECT_TRUE(std::equal(ImageBuffer + 0x3DD00, ImageBuffer + 0x3E000, flash.begin() + 0x3DD00));
        const std::vector<std::string>& lines = log.Lines();
        if (c.line) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
        }
        // The device reports no failure it was not told to, whatever the timing.
        const bool failureLine = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("Сбой блока памяти", 0) == 0;
        });
        EXPECT_EQ(failureLine, c.fault.shape == devsim::ReplyShape::Failed);
    }
}

// A reply carries nothing that names its packet. One reply that misses the first-byte limit
// by less than the device's time to answer lands after the resend's purge and is taken as the
// resend's answer; with a device that answers after more than the 10 ms quiet gap, every
// collection from then on reads the answer to the packet before. The failed reply of the
// second block is blamed on the third, the second is never sent again, and every reply the
// tool saw was valid: only the device's check of the planted CRC before it answers the start
// byte can tell.
//
// The device takes 200 ms on the top four blocks, so that the late reply (400 ms) and every
// shifted one land about 90 ms clear of the purges and quiet gaps around them, however busy
// the cores; from 0x3DB00 on it answers in 5 ms, and two replies meet in one collection,
// which ends the shift (the blocks it then costs are sent again).
TEST(WholeRun, ReplyTakenForTheWrongPacketEndsInTheDevicesFailure) {
    FillKnownImage();
    using devsim::Fault;
    devsim::Options options = Line::WithReplyDelay(kReplyDelayMs);
    Fault failed = Fault::Failed(0x07, 12);
    failed.delayMs = 200;
    options.faults.At(0x3DF00, 1, Fault::Late(400))
        .At(0x3DE00, 1, failed)
        .SetRule([](std::uint32_t address, std::uint32_t) -> std::optional<Fault> {
            if (address >= 0x3DC00) return Fault::Late(200);
            return std::nullopt;
        });
    Line line(options);
    RealTicksShortPause clock;
    MemoryLog log;
    RecordingView view;
    ProgramDevice(Station{line.port, clock, log, view});

    // On an idle machine the shift plays out as told above. A tool held off the processor
    // for longer than the margins may end it sooner, or merge the failed reply with another
    // into one corrupt collection; what holds however busy the cores: whenever the failed
    // block was never sent again, the device's check calls the run a failure, and the
    // verdict is always the device's own.
    const std::vector<std::uint8_t> flash = line.device.Flash();
    const devsim::Records records = line.device.GetRecords();
    EXPECT_EQ(view.progress.size(), 992u);
    const std::vector<std::string>& lines = log.Lines();
    std::string shown;
    for (const std::string& l : lines) shown += l + "\n";
    ASSERT_GE(lines.size(), 2u);
    ASSERT_TRUE(records.flashCheck.has_value());
    const bool imageWhole = std::equal(ImageBuffer, ImageBuffer + AppAreaSize, flash.begin());
    EXPECT_EQ(records.flashCheck->Passed(), imageWhole);
    EXPECT_EQ(lines.back(), imageWhole ? "Программирование успешно завершено." : "Ошибка программирования!!!!!")
        << shown;
    if (records.perBlock.at(0x3DE00) == 1) {
        EXPECT_FALSE(std::equal(ImageBuffer + 0x3DE00, ImageBuffer + 0x3DF00, flash.begin() + 0x3DE00));
        EXPECT_EQ(lines.back(), "Ошибка программирования!!!!!") << shown;
        // The failed reply, where it was read on its own, was blamed on the next block.
        for (const std::string& l : lines) {
            if (l.rfind("Сбой блока памяти", 0) == 0) {
                EXPECT_EQ(l, "Сбой блока памяти с адреса: 0x3DD00 до 0x3DDFF (12)") << shown;
            }
        }
    }
}

// The simulator as an operator starts it beside the tool, serving one run: the tool reads
// the verdict, not a hang-up, however soon the program goes after it.
TEST(WholeRun, AgainstTheSimulatorProgramServingOneRun) {
    FillKnownImage();
    devsim_test::DevsimProcess devsim({"--once", "--reply-delay", std::to_string(kReplyDelayMs)});
    PortSettings settings;
    settings.Port = devsim.PortPath();
    TermiosPort port(settings);
    port.PortOpen();
    StopFlag = false;
    RealTicksNoPause clock;
    MemoryLog log;
    RecordingView view;
    try {
        ProgramDevice(Station{port, clock, log, view});
    } catch (const EComPort& e) {
        ADD_FAILURE() << e.what();
    }
    port.PortClose();
    const std::vector<std::string> lines = RunLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Программирование успешно завершено.");
    const std::string summary = devsim.Finish();
    EXPECT_EQ(devsim.ExitStatus(), 0);
    EXPECT_NE(summary.find("flash check: passed"), std::string::npos) << summary;
    EXPECT_NE(summary.find("start reply: success\n"), std::string::npos) << summary;
}

// One run exactly as the program makes it, the twelve real seconds of the pause included.
TEST(WholeRun, WithTheRealClock) {
    FillKnownImage();
    Line line;
    SteadyClock clock;
    MemoryLog log;
    RecordingView view;
    const auto began = std::chrono::steady_clock::now();
    ProgramDevice(Station{line.port, clock, log, view});
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_GE(took, std::chrono::seconds(12) + std::chrono::milliseconds(992 * (10 + kReplyDelayMs)));
    EXPECT_GE(line.device.GetRecords().packetsReceived, 992u) << "a reply that beat the purge costs a resend";
    ExpectDeviceHoldsTheImage(line.device);
    const std::vector<std::string> lines = RunLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Программирование успешно завершено.");
}

}  // namespace
