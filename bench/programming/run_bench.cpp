// Measures the programming run against the simulated device over a pseudo-terminal.
//
//   run_bench checksum [RUNS]  PlantImageChecksum on a full image
//   run_bench fast [RUNS]      device answers at once: the tool's own time per block
//   run_bench paced [RUNS]     device on a 115200 baud line: the whole run against the line's limit
//
// Prints medians. Everything is measured side by side in the one process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/run_measures.h"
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

using bench::Median;
using bench::Ms;
using bench::SteadyTime;
using bench::TimingPort;

// Drops every progress and address update and processes no events, so the measured run drives no
// window at all.
class NullView final : public RunView {
public:
    void SetProgress(std::uint32_t) override {}
    void SetAddressText(const std::string&) override {}
    void ProcessPendingEvents() override {}
};

// Real ticks; the pause is skipped when `pause` is false.
class BenchClock final : public Clock {
public:
    explicit BenchClock(bool pause) : pause_(pause) {}
    std::uint32_t TickCount() override { return ticks_.TickCount(); }
    // Fast mode passes false, so any pause the tool asks for costs nothing and only the device's
    // answers are waited for; paced mode passes true, so its pauses count toward the total.
    void Sleep(std::uint32_t ms) override {
        if (pause_) ticks_.Sleep(ms);
    }
    std::uint64_t MicrosecondsToTick(std::uint32_t tick) override { return ticks_.MicrosecondsToTick(tick); }

private:
    SteadyClock ticks_;
    bool pause_;
};

// Fills every byte of the image with the low byte of a multiplicative hash of its index. For
// example, at i = 1 the product shifted right by 13 is 324027, stored as 187.
void FillImage() {
    for (std::size_t i = 0; i < ImageCapacity; ++i)
        ImageBuffer[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
}

// totalMs is the wall time of one ProgramDevice call, packets is what the simulator counted, and
// ownTimes are TimingPort's purge-minus-read gaps.
struct RunResult {
    double totalMs;
    std::size_t packets;
    std::vector<double> ownTimes;
};

// Each run gets a fresh pseudo-terminal and simulator, and the port is opened on the slave side
// before ProgramDevice is called.
RunResult RunOnce(devsim::Options options, bool pause) {
    PtyPair pty;
    devsim::DeviceSimulator device(pty, std::move(options));
    device.Start();
    PortSettings settings;
    settings.Port = pty.SlavePath();
    TermiosPort real(settings);
    real.PortOpen();
    TimingPort port(real);
    BenchClock clock(pause);
    MemoryLog log;
    NullView view;
    // Cleared so that each run starts without a pending stop.
    StopFlag = false;
    const SteadyTime began = std::chrono::steady_clock::now();
    ProgramDevice(Station{port, clock, log, view});
    const double total = Ms(std::chrono::steady_clock::now() - began);
    // Success means exactly two log lines with the completion message second; anything else ends
    // the whole benchmark with status 1.
    if (log.LineCount() != 2 || log.LineAt(1) != "Программирование успешно завершено.") {
        std::fprintf(stderr, "run did not succeed\n");
        std::exit(1);
    }
    return {total, device.GetRecords().packetsReceived, std::move(port.ownTimes)};
}

void BenchChecksum(int runs) {
    FillImage();
    MemoryLog log;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const SteadyTime t = std::chrono::steady_clock::now();
        PlantImageChecksum(log);
        times.push_back(Ms(std::chrono::steady_clock::now() - t));
    }
    // Bytes per millisecond divided by 1000 gives millions of bytes per second. For example, a 1
    // ms median prints 254.0 MB/s.
    std::printf("PlantImageChecksum, 253950 bytes: median %.3f ms over %d runs (%.1f MB/s)\n", Median(times),
                runs, 253950 / Median(times) / 1000.0);
}

void BenchFast(int runs) {
    FillImage();
    devsim::Options options;  // the device's default 2 ms to write a block, no line timing
    std::vector<double> perBlock, own;
    for (int i = 0; i < runs; ++i) {
        const RunResult r = RunOnce(options, false);
        // The wall time per packet includes the device's reply delay and the 10 ms quiet gap, both
        // of which are subtracted in the next printout.
        perBlock.push_back(r.totalMs / static_cast<double>(r.packets));
        own.push_back(Median(r.ownTimes));
        std::printf("  run %d: %zu packets, %.0f ms, %.3f ms a packet, own time median %.4f ms\n", i + 1,
                    r.packets, r.totalMs, perBlock.back(), own.back());
    }
    const double block = Median(perBlock);
    std::printf("device answers after %u ms, quiet gap 10 ms\n", options.replyDelayMs);
    std::printf("per packet (wall): median %.3f ms; beyond reply delay + quiet gap: %.3f ms\n", block,
                block - options.replyDelayMs - 10.0);
    std::printf("tool's own time per block (collection end to next purge): median %.4f ms\n", Median(own));
}

void BenchPaced(int runs) {
    FillImage();
    const double baud = 115200;
    devsim::Options options;
    options.lineRateBaud = 115200;
    options.replyDelayMs = 0;  // the line's limit counts no time for the device itself
    // For 992 packets of 263 bytes and 992 replies of 8 bytes, each byte is counted as 10 bit
    // times at 115200 baud, plus 10 ms per packet and a fixed 12000 ms. That comes to about 22647
    // + 689 + 9920 + 12000 = 45256 ms.
    const double limitMs = (992 * 263 * 10 / baud + 992 * 8 * 10 / baud) * 1000 + 992 * 10 + 12000;
    std::vector<double> totals;
    for (int i = 0; i < runs; ++i) {
        const RunResult r = RunOnce(options, true);
        totals.push_back(r.totalMs);
        std::printf("  run %d: %zu packets, %.0f ms\n", i + 1, r.packets, r.totalMs);
    }
    const double total = Median(totals);
    std::printf("line limit at 115200 baud: %.0f ms; run median %.0f ms; ratio %.4f (+%.2f %%)\n", limitMs,
                total, total / limitMs, (total / limitMs - 1) * 100);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // A missing, non-numeric or non-positive count becomes 0, which picks each mode's default: 51,
    // 5 or 3 runs.
    const int runs = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "checksum") BenchChecksum(runs > 0 ? runs : 51);
    else if (mode == "fast") BenchFast(runs > 0 ? runs : 5);
    else if (mode == "paced") BenchPaced(runs > 0 ? runs : 3);
    else {
        // Any other mode, including none, exits with status 2.
        std::fprintf(stderr, "usage: run_bench checksum|fast|paced [RUNS]\n");
        return 2;
    }
    return 0;
}
