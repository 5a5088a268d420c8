// What a board's reset costs on an RFC 2217 port: the DTR sequence alone (each line step
// waits for the server's confirmation), and whole runs with and without it, side by side,
// against devsim's own server with the simulated device behind it.
//
//   reset_bench sequence ROUNDS   the "dtr" sequence on an open port, ROUNDS times
//   reset_bench run ROUNDS        ROUNDS pairs of whole runs, without and with "dtr"
//
// Whole runs skip the device's 12 s pause; every other wait is real, the reset's among them.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_measures.h"
#include "port/net_port.h"
#include "port/reset_sequence.h"
#include "programming/board_reset.h"
#include "programming/clock.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/program_device.h"
#include "programming/run_state.h"
#include "programming/run_view.h"
#include "programming/station.h"
#include "programming/waiting_port.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/serial_server.h"

namespace {

using bench::Median;
using bench::Ms;

// Real waits, except the device's pause before the start byte: every sleep once the last
// block is written.
class PauseSkippingClock final : public Clock {
public:
    std::uint32_t TickCount() override { return steady_.TickCount(); }
    void Sleep(std::uint32_t ms) override {
        if (!inPause) steady_.Sleep(ms);
    }
    bool inPause = false;
    std::uint64_t MicrosecondsToTick(std::uint32_t tick) override { return steady_.MicrosecondsToTick(tick); }

private:
    SteadyClock steady_;
};

// Tells the clock when the pause begins.
class PauseView final : public RunView {
public:
    explicit PauseView(PauseSkippingClock& clock) : clock_(clock) {}
    void SetProgress(std::uint32_t value) override { clock_.inPause = value >= AppAreaSize; }
    void SetAddressText(const std::string&) override {}
    void ProcessPendingEvents() override {}

private:
    PauseSkippingClock& clock_;
};

// The simulated board behind devsim's server, on a socket pair.
class ServedBoard {
public:
    ServedBoard() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) std::abort();
        devsim::Options options;  // the device's default 2 ms to write a block
        device_ = std::make_unique<devsim::DeviceSimulator>(fds_[0], options);
        devsim::ServerOptions served;
        served.port = "0";
        server_ = std::make_unique<devsim::SerialServer>(served, fds_[1]);
        device_->Start();
        server_->Start();
    }
    ~ServedBoard() {
        server_->Stop();
        device_->Stop();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    std::string Url() const { return server_->Url(); }

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<devsim::DeviceSimulator> device_;
    std::unique_ptr<devsim::SerialServer> server_;
};

PortSettings SettingsFor(const std::string& url) {
    PortSettings settings;
    settings.Port = url;
    return settings;
}

int Sequence(int rounds) {
    ServedBoard board;
    const ResetSequence dtr = ResetSequence::Parse("dtr");
    SteadyClock clock;
    std::vector<double> overheads;
    for (int i = 0; i < rounds; ++i) {
        const auto port = MakeNetPort(SettingsFor(board.Url()));
        port->PortOpen();
        const auto began = std::chrono::steady_clock::now();
        ResetBoard(*port, clock, dtr);
        overheads.push_back(Ms(std::chrono::steady_clock::now() - began) - dtr.WaitMs());
        port->PortClose();
    }
    std::printf("dtr sequence: %u ms of waits; beyond them, median %.3f ms (min %.3f, max %.3f) over %d rounds\n",
                dtr.WaitMs(), Median(overheads), *std::min_element(overheads.begin(), overheads.end()),
                *std::max_element(overheads.begin(), overheads.end()), rounds);
    return 0;
}

struct RunTimes {
    double wholeMs;
    double firstPacketMs;  // from the run's start to its first packet
};

RunTimes WholeRun(const ResetSequence& reset) {
    ServedBoard board;
    const auto line = MakeNetPort(SettingsFor(board.Url()));
    PortWatch watch(*line);
    WaitingPort waiting(*line, watch);
    bench::TimingPort port(waiting);
    PauseSkippingClock clock;
    MemoryLog log;
    PauseView view(clock);
    line->PortOpen();
    StopFlag = false;
    Station station{port, clock, log, view, waiting};
    station.reset = &reset;
    const auto began = std::chrono::steady_clock::now();
    ProgramDevice(station);
    const RunTimes times{Ms(std::chrono::steady_clock::now() - began), Ms(port.writeTimes.front() - began)};
    StopFlag = true;
    line->PortClose();
    const std::string last = log.LineCount() > 0 ? log.LineAt(log.LineCount() - 1) : "";
    if (last != "Программирование успешно завершено.") {
        std::fprintf(stderr, "run failed: %s\n", last.c_str());
        std::exit(1);
    }
    return times;
}

int Runs(int rounds) {
    for (std::size_t i = 0; i < AppAreaSize; ++i) ImageBuffer[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const ResetSequence none;
    const ResetSequence dtr = ResetSequence::Parse("dtr");
    std::vector<double> without, with, differences, firstWithout, firstWith, firstDifferences;
    for (int i = 0; i < rounds; ++i) {
        // Side by side: the order alternates so that a drift in the machine's load favours neither.
        const bool dtrFirst = i % 2 == 1;
        const RunTimes a = WholeRun(dtrFirst ? dtr : none);
        const RunTimes b = WholeRun(dtrFirst ? none : dtr);
        const RunTimes& plain = dtrFirst ? b : a;
        const RunTimes& reset = dtrFirst ? a : b;
        without.push_back(plain.wholeMs);
        with.push_back(reset.wholeMs);
        differences.push_back(reset.wholeMs - plain.wholeMs);
        firstWithout.push_back(plain.firstPacketMs);
        firstWith.push_back(reset.firstPacketMs);
        firstDifferences.push_back(reset.firstPacketMs - plain.firstPacketMs);
        std::printf("round %d: without %.1f ms, with dtr %.1f ms, difference %.1f ms; to the first packet %.3f and "
                    "%.3f ms\n",
                    i + 1, plain.wholeMs, reset.wholeMs, differences.back(), plain.firstPacketMs, reset.firstPacketMs);
    }
    std::printf("whole runs, medians: without %.1f ms, with dtr %.1f ms (ratio %.4f); median difference %.1f ms\n",
                Median(without), Median(with), Median(with) / Median(without), Median(differences));
    std::printf("to the first packet, medians: without %.3f ms, with dtr %.3f ms; median difference %.3f ms, of "
                "which %u ms are the sequence's waits\n",
                Median(firstWithout), Median(firstWith), Median(firstDifferences), dtr.WaitMs());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 0;
    if ((mode != "sequence" && mode != "run") || rounds <= 0) {
        std::fprintf(stderr, "usage: reset_bench sequence|run ROUNDS\n");
        return 2;
    }
    return mode == "sequence" ? Sequence(rounds) : Runs(rounds);
}
