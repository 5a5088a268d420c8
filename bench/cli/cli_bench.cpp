// The command line's reply collection (waiting on the line) beside the window's
// (continuous polling), on the real port code over a pseudo-terminal against the simulated
// device, in one process:
//
//   cli_bench [RUNS]          device answering 2 ms after each packet, no line timing
//   cli_bench RUNS paced      device pacing both directions at 115200 baud, answering at once
//
// For each way of waiting (the window's, the command line's before and after it learnt to
// wake where a tick begins): wall time per packet beyond the device's reply delay and the
// 10 ms quiet gap, the tool's own time per block (end of one collection to the start of the
// next), and the processor time of the programming thread as a share of its wall time.
// Paced, also the median turnaround (the time from one packet to the next less the line time
// of the packet and its reply: from the reply's last byte to the next packet's first byte)
// and the run's time against the line's limit. The 12 s pause is skipped (and counted as
// its 12 s in the ratio). Prints medians.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programming/waiting_port.h"
#include "bench/run_measures.h"
#include "port/line_port.h"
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

using bench::Median;
using bench::Ms;
using bench::SteadyTime;
using bench::TimingPort;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

class NullView final : public RunView {
public:
    void SetProgress(std::uint32_t) override {}
    void SetAddressText(const std::string&) override {}
    void ProcessPendingEvents() override {}
};

// The ways of waiting compared: the window's, the command line's as it was (a wait of whole
// milliseconds from wherever in a tick the collection looked), and the command line's now
// (a wait to the instant the tick that ends the limit begins).
enum Way { kPolling, kWholeMilliseconds, kToTheTick, kWays };
const char* const kWayNames[kWays] = {"window (continuous polling)", "command line, whole-ms waits (before)",
                                      "command line, waits to the tick (now)"};
const char* const kWayShort[kWays] = {"polling", "whole ms", "to tick"};

class NoPauseClock final : public Clock {
public:
    explicit NoPauseClock(bool toTheTick) : toTheTick_(toTheTick) {}
    std::uint32_t TickCount() override { return ticks_.TickCount(); }
    void Sleep(std::uint32_t) override {}
    std::uint64_t MicrosecondsToTick(std::uint32_t tick) override {
        return toTheTick_ ? ticks_.MicrosecondsToTick(tick) : Clock::MicrosecondsToTick(tick);
    }

private:
    SteadyClock ticks_;
    bool toTheTick_;
};

struct RunResult {
    double perPacketMs;
    double ownMs;
    double cpuShare;
    double turnaroundMs;
    double limitRatio;
};

constexpr std::uint32_t kPacedBaud = 115200;
constexpr double kPauseMs = 12000;

RunResult RunOnce(Way way, bool paced) {
    const bool waiting = way != kPolling;
    devsim::Options options;  // the device's default 2 ms to write a block, no line timing
    if (paced) {
        options.replyDelayMs = 0;
        options.lineRateBaud = kPacedBaud;
    }
    PtyPair pty;
    devsim::DeviceSimulator device(pty, options);
    device.Start();
    PortSettings settings;
    settings.Port = pty.SlavePath();
    const std::unique_ptr<LinePort> line = MakeLinePort(settings);
    line->PortOpen();
    PortWatch watch(*line);
    WaitingPort waitingPort(*line, watch);
    TimingPort port(waiting ? static_cast<SerialPort&>(waitingPort) : *line);
    NoPauseClock clock(way == kToTheTick);
    MemoryLog log;
    NullView view;
    StopFlag = false;
    const SteadyTime began = std::chrono::steady_clock::now();
    const double cpuBefore = ThreadCpuMs();
    ProgramDevice(Station{port, clock, log, view, waiting ? static_cast<InputWait&>(waitingPort) : ContinuousPolling()});
    const double cpu = ThreadCpuMs() - cpuBefore;
    const double total = Ms(std::chrono::steady_clock::now() - began);
    StopFlag = true;
    // Notices of missed replies may come between (a loaded machine); the verdict must not.
    if (log.LineCount() < 2 || log.LineAt(log.LineCount() - 1) != "Программирование успешно завершено.") {
        std::fprintf(stderr, "run did not succeed:\n");
        for (std::size_t i = 0; i < log.LineCount(); ++i) std::fprintf(stderr, "  %s\n", log.LineAt(i).c_str());
        std::exit(1);
    }
    const double packets = static_cast<double>(device.GetRecords().packetsReceived);
    // 10 bits a byte: the packet out, the 8-byte reply back.
    const double lineMs = paced ? (263.0 + 8.0) * 10 * 1000 / kPacedBaud : 0;
    const double limitMs = 992 * (lineMs + 10.0) + kPauseMs;
    // The median exchange: a resend after a missed reply does not move it.
    return {total / packets - options.replyDelayMs - 10.0, Median(port.ownTimes), cpu / total,
            Median(port.WriteIntervals()) - lineMs - options.replyDelayMs, (total + kPauseMs) / limitMs};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool paced = argc > 2 && std::string(argv[2]) == "paced";
    for (std::size_t i = 0; i < ImageCapacity; ++i) ImageBuffer[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    std::vector<double> beyond[kWays], own[kWays], cpu[kWays], turnaround[kWays], ratio[kWays];
    // The ways alternate, so that a change in the machine's load falls on each.
    for (int r = 0; r < runs; ++r) {
        for (int w = 0; w < kWays; ++w) {
            const RunResult result = RunOnce(static_cast<Way>(w), paced);
            beyond[w].push_back(result.perPacketMs);
            own[w].push_back(result.ownMs);
            cpu[w].push_back(result.cpuShare);
            turnaround[w].push_back(result.turnaroundMs);
            ratio[w].push_back(result.limitRatio);
            std::printf("  run %d, %s: %.3f ms a packet beyond delay and gap, own time %.4f ms, cpu %.1f %%", r + 1,
                        kWayShort[w], result.perPacketMs, result.ownMs, result.cpuShare * 100);
            if (paced) std::printf(", turnaround %.3f ms, %.4f x the limit", result.turnaroundMs, result.limitRatio);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    for (int w = 0; w < kWays; ++w) {
        std::printf("%-40s beyond gap %.3f ms, own time per block %.4f ms, cpu share %.1f %%", kWayNames[w],
                    Median(beyond[w]), Median(own[w]), Median(cpu[w]) * 100);
        if (paced) std::printf(", turnaround %.3f ms, %.4f x the limit", Median(turnaround[w]), Median(ratio[w]));
        std::printf("\n");
    }
    std::printf("ratio command line (now) / window: beyond gap %.2f, own time %.2f\n",
                Median(beyond[kToTheTick]) / Median(beyond[kPolling]), Median(own[kToTheTick]) / Median(own[kPolling]));
    return 0;
}
