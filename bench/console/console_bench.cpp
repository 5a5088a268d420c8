// The window's reply collection on a paced line: whole runs of the console's core (TForm1,
// driven by the operator's clicks through a face without a toolkit) beside the collection
// the window had before it (LoadAndProgram with the engine's continuous polling), on the
// real port code over a pseudo-terminal, with the device simulator in a thread of this
// process pacing both directions at 115200 baud and answering at once:
//
//   console_bench [RUNS]
//
// The two alternate run by run. For each run: the processor time of the thread that runs
// the window (getrusage RUSAGE_THREAD, user + system; the simulator's thread is not in it)
// as a share of the run's wall time, the median turnaround (from one packet to the next
// less the line time of the packet and its reply: from a reply's last byte to the next
// packet) and the run's time against the line's limit. The 12 s pause is skipped by the
// clock, which counts what it skipped; the ratio adds it back. Prints a Markdown table.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/run_measures.h"
#include "console/console_core.h"
#include "image/load_and_program.h"
#include "port/line_port.h"
#include "programming/clock.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/run_state.h"
#include "programming/run_view.h"
#include "programming/station.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"

namespace {

using bench::Median;
using bench::Ms;
using bench::SteadyTime;

double ThreadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The real steady clock, except that the device's pause costs nothing: what it would have
// slept is added up instead.
class NoPauseClock final : public Clock {
public:
    std::uint32_t TickCount() override { return ticks_.TickCount(); }
    void Sleep(std::uint32_t milliseconds) override { skippedMs += milliseconds; }
    std::uint64_t MicrosecondsToTick(std::uint32_t tick) override { return ticks_.MicrosecondsToTick(tick); }
    double skippedMs = 0;

private:
    SteadyClock ticks_;
};

// The real line with a note of when each packet was handed to it. Everything else passes
// through, the wait on the line included, which the window's collection sleeps in.
class TimedLine final : public LinePort {
public:
    explicit TimedLine(std::unique_ptr<LinePort> line) : line_(std::move(line)) {}
    void PortOpen() override { line_->PortOpen(); }
    void PortClose() override { line_->PortClose(); }
    bool Connected() const override { return line_->Connected(); }
    std::string Port() const override { return line_->Port(); }
    std::size_t PortWrite(const std::uint8_t* bytes, std::size_t count) override {
        writeTimes->push_back(std::chrono::steady_clock::now());
        return line_->PortWrite(bytes, count);
    }
    std::size_t PortRead(std::uint8_t* buffer, std::size_t count) override { return line_->PortRead(buffer, count); }
    std::size_t PortPendingBytes() override { return line_->PortPendingBytes(); }
    void PortPurgeInput() override { line_->PortPurgeInput(); }
    void PortSendImmediate(std::uint8_t byte) override { line_->PortSendImmediate(byte); }
    void PortSetModemLine(ModemLine line, bool on) override { line_->PortSetModemLine(line, on); }
    const PortSettings& Settings() const override { return line_->Settings(); }
    void SetSettings(const PortSettings& settings) override { line_->SetSettings(settings); }
    void WaitReadable(std::uint32_t milliseconds) override { line_->WaitReadable(milliseconds); }
    void WaitReadableMicroseconds(std::uint64_t microseconds) override {
        line_->WaitReadableMicroseconds(microseconds);
    }

    // Kept outside the port, which the core owns and destroys with itself.
    std::shared_ptr<std::vector<SteadyTime>> writeTimes = std::make_shared<std::vector<SteadyTime>>();

private:
    std::unique_ptr<LinePort> line_;
};

// The window without a toolkit: the file dialog answers with the image; the error box, which
// a good run never shows, is kept to say why a run failed.
class MinimalFace final : public ConsoleFace {
public:
    explicit MinimalFace(std::string image) : image_(std::move(image)) {}
    std::optional<std::string> ChooseImageFile() override { return image_; }
    void SetButtonCaption(ConsoleButton, const std::string&) override {}
    void SetButtonEnabled(ConsoleButton, bool) override {}
    Log& Memo() override { return memo; }
    void ClearMemo() override { memo.Clear(); }
    void SetGaugePercent(int) override {}
    void SetStatusText(const std::string&) override {}
    void ShowErrorBox(const std::string& text, const std::string&) override { memo.AppendLine("error box: " + text); }
    std::optional<SetupChoice> ShowSetupDialog(const SetupLists&) override { return std::nullopt; }
    void ProcessPendingEvents() override {}
    MemoryLog memo;

private:
    std::string image_;
};

// The run of before has no window: nothing to show and no events to handle.
class NullView final : public RunView {
public:
    void SetProgress(std::uint32_t) override {}
    void SetAddressText(const std::string&) override {}
    void ProcessPendingEvents() override {}
};

// Settings stay as the bench sets them, and nothing is written to the operator's files.
class KeptSettings final : public ConsoleSettingsStore {
public:
    void Load(PortSettings&) override {}
    void Save(const PortSettings&) override {}
};

class NoPorts final : public PortDirectory {
public:
    std::vector<SerialPortInfo> List() override { return {}; }
    std::string OpenAdvice(const std::string&, const EComPort&) override { return {}; }
};

// A folder of the bench's own for the image, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "console_bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

enum Way { kBefore, kNow, kWays };
const char* const kWayNames[kWays] = {"window before: LoadAndProgram, continuous polling",
                                      "window now: TForm1, Connect + Program, WaitingPort"};
const char* const kWayShort[kWays] = {"before", "now"};

struct RunResult {
    double cpuShare;
    double turnaroundMs;
    double limitRatio;
    double wallMs;
    double skippedMs;
};

constexpr std::uint32_t kPacedBaud = 115200;
// 10 bits a byte: the 263-byte packet out, the 8-byte reply back.
constexpr double kLineMs = (263.0 + 8.0) * 10 * 1000 / kPacedBaud;
constexpr double kLimitMs = 992 * (kLineMs + 10.0) + 12000;

void Fail(const char* way, const std::vector<std::string>& lines) {
    std::fprintf(stderr, "%s: the run did not succeed:\n", way);
    for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
    std::exit(1);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

RunResult RunOnce(Way way, const std::string& image, const std::string& folder) {
    devsim::Options options;
    options.replyDelayMs = 0;
    options.lineRateBaud = kPacedBaud;
    PtyPair pty;
    devsim::DeviceSimulator device(pty, options);
    device.Start();
    PortSettings settings;
    settings.Port = pty.SlavePath();
    auto line = std::make_unique<TimedLine>(MakeLinePort(settings));
    const std::shared_ptr<std::vector<SteadyTime>> writes = line->writeTimes;
    NoPauseClock clock;
    MinimalFace face(image);
    double cpu = 0;
    double wall = 0;
    if (way == kNow) {
        ConsoleSystem system;
        system.port = std::move(line);
        system.clock = &clock;
        KeptSettings kept;
        NoPorts ports;
        system.settings = &kept;
        system.ports = &ports;
        system.currentDirectory = [folder] { return folder; };
        TForm1 form(face, std::move(system));
        form.Create();
        form.Click(ConsoleButton::Button1);  // "Подключение"
        const SteadyTime began = std::chrono::steady_clock::now();
        const double cpuBefore = ThreadCpuMs();
        form.Click(ConsoleButton::Button3);  // "Прошить": the whole run, then the disconnect
        cpu = ThreadCpuMs() - cpuBefore;
        wall = Ms(std::chrono::steady_clock::now() - began);
        if (!Has(face.memo.Lines(), "Отключились.")) Fail(kWayShort[way], face.memo.Lines());
    } else {
        line->PortOpen();
        NullView view;
        StopFlag = false;
        const SteadyTime began = std::chrono::steady_clock::now();
        const double cpuBefore = ThreadCpuMs();
        LoadAndProgram(Station{*line, clock, face.memo, view}, face);  // the default wait: polling
        cpu = ThreadCpuMs() - cpuBefore;
        wall = Ms(std::chrono::steady_clock::now() - began);
        StopFlag = true;
        line->PortClose();
    }
    // Notices of missed replies may come between (a loaded machine); the verdict must come.
    if (!Has(face.memo.Lines(), "Программирование успешно завершено.")) Fail(kWayShort[way], face.memo.Lines());
    std::vector<double> intervals;
    for (std::size_t i = 1; i < writes->size(); ++i) intervals.push_back(Ms((*writes)[i] - (*writes)[i - 1]));
    // The median exchange: a resend after a missed reply does not move it.
    return {cpu / wall, Median(intervals) - kLineMs, (wall + clock.skippedMs) / kLimitMs, wall, clock.skippedMs};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ScratchFolder folder;
    const std::string image = folder.Path() + "/image.bin";
    {
        std::vector<char> bytes(AppAreaSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::ofstream out(image, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "could not write %s\n", image.c_str());
            return 1;
        }
    }
    std::printf("load average at the start: %s\n", LoadAverage().c_str());
    std::vector<double> cpu[kWays], turnaround[kWays], ratio[kWays], wall[kWays];
    // The two alternate, so that a change in the machine's load falls on each.
    for (int r = 0; r < runs; ++r) {
        for (int w = 0; w < kWays; ++w) {
            const RunResult result = RunOnce(static_cast<Way>(w), image, folder.Path());
            cpu[w].push_back(result.cpuShare);
            turnaround[w].push_back(result.turnaroundMs);
            ratio[w].push_back(result.limitRatio);
            wall[w].push_back(result.wallMs);
            std::printf("  run %d, %-6s: cpu %.1f %%, turnaround %.3f ms, %.4f x the limit, %.0f ms + %.0f ms skipped"
                        " (load average %s)\n",
                        r + 1, kWayShort[w], result.cpuShare * 100, result.turnaroundMs, result.limitRatio,
                        result.wallMs, result.skippedMs, LoadAverage().c_str());
            std::fflush(stdout);
        }
    }
    std::printf("load average at the end: %s\n\n", LoadAverage().c_str());
    std::printf("| collection | processor share of the window's thread | median turnaround | run against the limit"
                " of %.0f ms |\n|---|---|---|---|\n",
                kLimitMs);
    for (int w = 0; w < kWays; ++w)
        std::printf("| %s | %.2f %% | %.3f ms | %.4f x |\n", kWayNames[w], Median(cpu[w]) * 100,
                    Median(turnaround[w]), Median(ratio[w]));
    std::printf("\nnow against before: processor share %.4f x, turnaround %+.3f ms, run %.4f x\n",
                Median(cpu[kNow]) / Median(cpu[kBefore]), Median(turnaround[kNow]) - Median(turnaround[kBefore]),
                Median(ratio[kNow]) / Median(ratio[kBefore]));
    return 0;
}
