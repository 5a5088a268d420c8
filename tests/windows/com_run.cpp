// One whole programming run over a real serial line, as the command line makes it: the line
// from MakeLocalPort, reply collections that wait on the line, the system's clock. Prints
// the log and, with --times, the run's wall time and the turnaround from a reply's last byte
// to the next packet.
//
//   com_run PORT IMAGE.bin [--baud N] [--no-pause] [--times]
//
// Exit status: 0 when the device reports success, 1 for any other end of the run, 2 when
// the port fails (its error and the advice are printed), 3 for a wrong command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/run_measures.h"
#include "programming/waiting_port.h"
#include "port/line_port.h"
#include "port/port_list.h"
#include "programming/clock.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/program_device.h"
#include "programming/run_state.h"
#include "programming/run_view.h"
#include "programming/station.h"

namespace {

using Steady = std::chrono::steady_clock;

class PrintingLog final : public Log {
public:
    void AppendLine(const std::string& line) override {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        log_.AppendLine(line);
    }
    std::size_t LineCount() const override { return log_.LineCount(); }
    std::string LineAt(std::size_t index) const override { return log_.LineAt(index); }
    void DeleteLine(std::size_t index) override { log_.DeleteLine(index); }
    void AppendLines(const std::vector<std::string>& lines) override {
        for (const auto& line : lines) AppendLine(line);
    }

private:
    MemoryLog log_;
};

class NullView final : public RunView {
public:
    void SetProgress(std::uint32_t) override {}
    void SetAddressText(const std::string&) override {}
    void ProcessPendingEvents() override {}
};

// The system's ticks without the 12 s pause.
class NoPauseClock final : public Clock {
public:
    std::uint32_t TickCount() override { return ticks_.TickCount(); }
    void Sleep(std::uint32_t) override {}

private:
    SteadyClock ticks_;
};

// Notes when the collection last saw the receive count grow (the reply's last byte, to
// within one look) and how long after that the next packet or start byte went out.
class TurnaroundPort final : public SerialPort {
public:
    explicit TurnaroundPort(SerialPort& port) : port_(port) {}
    void PortOpen() override { port_.PortOpen(); }
    void PortClose() override { port_.PortClose(); }
    bool Connected() const override { return port_.Connected(); }
    std::string Port() const override { return port_.Port(); }
    std::size_t PortWrite(const std::uint8_t* b, std::size_t n) override {
        Sent();
        const Steady::time_point start = Steady::now();
        const std::size_t written = port_.PortWrite(b, n);
        wroteAt_ = Steady::now();
        writes.push_back(bench::Ms(wroteAt_ - start));
        return written;
    }
    std::size_t PortRead(std::uint8_t* b, std::size_t n) override { return port_.PortRead(b, n); }
    std::size_t PortPendingBytes() override {
        const std::size_t pending = port_.PortPendingBytes();
        if (pending > lastCount_) {
            lastGrowth_ = Steady::now();
            if (lastCount_ == 0 && wroteAt_ != Steady::time_point{}) firstBytes.push_back(bench::Ms(lastGrowth_ - wroteAt_));
            wroteAt_ = {};
        }
        lastCount_ = pending;
        return pending;
    }
    void PortPurgeInput() override {
        lastCount_ = 0;
        port_.PortPurgeInput();
    }
    void PortSendImmediate(std::uint8_t b) override {
        Sent();
        port_.PortSendImmediate(b);
    }
    std::vector<double> turnarounds;
    std::vector<double> writes;      // how long each packet's write took
    std::vector<double> firstBytes;  // from a write's end to the reply's first sight

private:
    void Sent() {
        if (lastGrowth_ != Steady::time_point{}) turnarounds.push_back(bench::Ms(Steady::now() - lastGrowth_));
        lastGrowth_ = {};
    }
    SerialPort& port_;
    std::size_t lastCount_ = 0;
    Steady::time_point lastGrowth_{};
    Steady::time_point wroteAt_{};
};

bool LoadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(reinterpret_cast<char*>(ImageBuffer), static_cast<std::streamsize>(ImageCapacity));
    return in.gcount() > 100000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: com_run PORT IMAGE.bin [--baud N] [--no-pause] [--times]\n");
        return 3;
    }
    PortSettings settings;
    settings.Port = argv[1];
    bool pause = true, times = false;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-pause") pause = false;
        else if (option == "--times") times = true;
        else if (option == "--baud" && i + 1 < argc) {
            settings.BaudRate = brCustom;
            settings.CustomBaudRate = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "com_run: unknown option %s\n", option.c_str());
            return 3;
        }
    }
    if (!LoadImage(argv[2])) {
        std::fprintf(stderr, "com_run: cannot read an image from %s\n", argv[2]);
        return 3;
    }
    const std::unique_ptr<LinePort> line = MakeLocalPort(settings);
    SteadyClock steady;
    NoPauseClock noPause;
    PrintingLog log;
    NullView view;
    const Steady::time_point began = Steady::now();
    try {
        line->PortOpen();
        PortWatch watch(*line);
        WaitingPort waiting(*line, watch);
        TurnaroundPort port(waiting);
        StopFlag = false;
        ProgramDevice(Station{port, pause ? static_cast<Clock&>(steady) : noPause, log, view, waiting});
        StopFlag = true;
        if (times) {
            std::printf("times: wall %.0f ms, turnaround median %.2f ms over %zu packets, write median %.2f ms, "
                        "write to first reply byte median %.2f ms\n",
                        bench::Ms(Steady::now() - began), bench::Median(port.turnarounds), port.turnarounds.size(),
                        bench::Median(port.writes), bench::Median(port.firstBytes));
        }
        line->PortClose();
    } catch (const EComPort& error) {
        std::printf("error: %s\n", error.what());
        const std::string advice = PortOpenAdviceFor(settings.Port, error);
        if (!advice.empty()) std::printf("%s\n", advice.c_str());
        return 2;
    }
    const bool success = log.LineCount() > 0 && log.LineAt(log.LineCount() - 1) == "Программирование успешно завершено.";
    return success ? 0 : 1;
}
