#include "cli/programmer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/board_report.h"
#include "cli/command_line.h"
#include "cli/front_log.h"
#include "cli/host_system.h"
#include "cli/host_system.h"
#include "cli/human_output.h"
#include "cli/json_report.h"
#include "cli/report_channel.h"
#include "cli/scratch_folder.h"
#include "cli/settings_check.h"
#include "cli/stop_signals.h"
#include "cli/worker_process.h"
#include "programming/error_box_text.h"
#include "port/net_port_name.h"
#include "port/port_list.h"
#include "port/reset_sequence.h"
#include "settings/settings_store.h"
#include "settings/stored_settings.h"
#include "image/image_file_dialog.h"
#include "image/in_out_error.h"
#include "image/load_and_program.h"
#include "port/com_port_error.h"
#include "programming/run_state.h"


namespace {

constexpr const char* kProgram = "m256prog-cli";
constexpr const char* kConverterName = "hex2bin.exe";

// The file dialog, answered by the IMAGE argument.
class GivenImage final : public ImageFileDialog {
public:
    explicit GivenImage(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> ChooseImageFile() override { return path_; }

private:
    std::string path_;
};

// A report or a listing that did not reach standard output is an error of its own; the
// command's status becomes at least OutputErrorExitStatus.
int CheckedOutput(int status) {
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0) return status;
    PrintTo(stderr, "%s: cannot write to standard output: %s\n", kProgram,
                 flushed ? "a write failed" : std::strerror(error));
    return std::max(status, OutputErrorExitStatus);
}

// The names of the ports present, for the line that asks for one.
std::string PortsPresent() {
    std::string names;
    try {
        for (const SerialPortInfo& port : ListDescribedSerialPorts()) names += (names.empty() ? "" : ", ") + port.name;
    } catch (const EComPort&) {
        return "";
    }
    return names.empty() ? " (no serial port is present now)" : " (present now: " + names + ")";
}

// The ports the setup dialog lists, each with what it is: the name, a tab, the description.
int ListPorts() {
    for (const SerialPortInfo& port : ListDescribedSerialPorts())
        PrintTo(stdout, "%s\t%s\n", port.name.c_str(), port.description.c_str());
    return 0;
}

// A failure to open or use a port as the error box shows it, then what the operator can do,
// each line of it on a line of its own.
void ShowPortError(HumanOutput& out, std::size_t board, const BoardReport& report) {
    out.Error(board, report.message);
    std::size_t from = 0;
    while (from < report.advice.size()) {
        std::size_t end = report.advice.find('\n', from);
        if (end == std::string::npos) end = report.advice.size();
        if (end > from) out.Error(board, report.advice.substr(from, end - from));
        from = end + 1;
    }
}

struct Outcome {
    std::vector<BoardReport> reports;
    std::optional<std::string> crc;
};

// Reports every board as ending in the same way, for failures before any board started.
std::vector<BoardReport> AllBoards(const std::vector<PortSettings>& boards, BoardResult result,
                                   const std::string& message) {
    std::vector<BoardReport> reports;
    for (const PortSettings& board : boards) {
        BoardReport report;
        report.port = board.Port;
        report.result = result;
        report.message = message;
        reports.push_back(report);
    }
    return reports;
}

// Runs one worker per board and relays what they report until every one has ended.
Outcome RunBoards(const std::vector<PortSettings>& boards, const RunLimits& limits, HumanOutput& out) {
    Outcome outcome;
    outcome.reports = AllBoards(boards, BoardResult::PortError, "the board's process ended without a report");
    std::vector<std::unique_ptr<WorkerProcess>> workers;
    std::vector<ReportReader> readers(boards.size());
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < boards.size(); ++i) {
        workers.push_back(std::make_unique<WorkerProcess>(boards[i], limits));
        out.BoardStarted(i, started);
    }

    bool stopPassedOn = false;
    for (;;) {
        if (StopSignals::StopRequested() && !stopPassedOn) {
            // SIGINT from a terminal reaches the workers too; SIGTERM may have come to us alone.
            for (auto& worker : workers) worker->RequestStop();
            stopPassedOn = true;
        }
        const std::optional<int> tick = out.MillisecondsToTick(std::chrono::steady_clock::now());
        bool open = false;
        for (const auto& worker : workers) open = open || worker->ReportsOpen();
        if (!open) break;
        for (const ReportChunk& chunk : ReportWait::Next(workers, tick)) {
            const std::size_t i = chunk.worker;
            if (chunk.ended) {
                workers[i]->CloseReports();
                out.BoardEnded(i);
                continue;
            }
            readers[i].Feed(chunk.bytes.data(), chunk.bytes.size());
            while (std::optional<ReportMessage> message = readers[i].Next()) {
                switch (message->kind) {
                    case ReportKind::Line:
                        if (!outcome.crc && message->text.rfind("CRC=0x", 0) == 0) outcome.crc = message->text.substr(4);
                        out.Line(i, message->text);
                        break;
                    case ReportKind::Address: out.Address(i, message->text); break;
                    case ReportKind::Progress:
                        out.Progress(i, static_cast<std::uint32_t>(std::strtoul(message->text.c_str(), nullptr, 10)),
                                     std::chrono::steady_clock::now());
                        break;
                    case ReportKind::Result:
                        if (std::optional<BoardReport> report = DecodeReport(message->text)) {
                            report->port = boards[i].Port;
                            if (report->result == BoardResult::PortError)
                                ShowPortError(out, i, *report);
                            else if (report->result == BoardResult::Stopped)
                                out.Line(i, report->message);
                            else if (report->result == BoardResult::Timeout)
                                out.Error(i, report->message);
                            outcome.reports[i] = *report;
                        }
                        break;
                }
            }
        }
        out.Tick(std::chrono::steady_clock::now());
    }
    for (auto& worker : workers) worker->Reap();
    if (StopSignals::StopRequested()) {
        for (BoardReport& report : outcome.reports)
            if (report.result == BoardResult::PortError && report.seconds == 0) report.result = BoardResult::Stopped;
    }
    return outcome;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments) {
    HoldClosedStandardDescriptors();
    const auto usageError = [](const std::string& text) {
        PrintTo(stderr, "%s: %s (see '%s --help')\n", kProgram, text.c_str(), kProgram);
        return UsageExitStatus;
    };
    CommandLine line;
    try {
        line = ParseCommandLine(arguments);
    } catch (const UsageError& e) {
        return usageError(e.what());
    }
    if (line.help) {
        PrintTo(stdout, "%s", HelpText().c_str());
        return CheckedOutput(0);
    }
    if (line.version) {
        PrintTo(stdout, "%s %s\n", kProgram, M256_VERSION);
        return CheckedOutput(0);
    }
    if (line.listPorts) {
        try {
            return CheckedOutput(ListPorts());
        } catch (const EComPort& e) {
            PrintTo(stderr, "%s: %s\n", kProgram, ErrorBoxText(e.what()).c_str());
            return ExitStatusOf(BoardResult::PortError);
        }
    }

    // A file the user named must be usable; the window's own file is read as the window
    // reads it, which shows a failed load and goes on with what was read.
    if (line.settingsFile) {
        if (const std::optional<std::string> problem = SettingsFileProblem(*line.settingsFile)) return usageError(*problem);
    }
    const std::optional<std::string> settingsFile = line.settingsFile ? line.settingsFile : StoredSettingsFile();
    PortSettings stored;
    try {
        if (settingsFile) PortLoadSettings(*settingsFile, SettingsKeyText, stored);
        else LoadStoredSettings(stored);
    } catch (const EComPort& e) {
        const std::optional<std::string> why = settingsFile ? SettingsValueProblem(*settingsFile) : std::nullopt;
        PrintTo(stderr, "%s: %s%s%s\n", kProgram, ErrorBoxText(e.what()).c_str(), why ? " " : "",
                     why ? why->c_str() : "");
    }
    const PortSettings common = WithLineOptions(stored, line);
    if (line.ports.empty() && common.Port.empty())
        return usageError("no port given and none stored: pass -p PORT" + PortsPresent());

    std::FILE* humanStream = line.json ? stderr : stdout;
    std::vector<PortSettings> boards;
    for (const std::string& port : line.ports.empty() ? std::vector<std::string>{common.Port} : line.ports) {
        boards.push_back(common);
        boards.back().Port = port;
    }
    // A raw socket carries the line's bytes and nothing else: a reset could not reach the board.
    if (!ResetSequence::Parse(common.Reset).None()) {
        for (const PortSettings& board : boards) {
            const std::optional<NetPortName> net = ParseNetPortName(board.Port);
            if (net && net->kind == NetPortKind::RawSocket)
                return usageError("the reset " + common.Reset + " cannot reach the board on " + board.Port +
                                  ", which has no DTR or RTS: use rfc2217://" + NetPortAddress(board.Port) +
                                  " (a serial server that sets the lines), or --reset none");
        }
    }
    std::vector<std::string> names;
    for (const PortSettings& board : boards) names.push_back(board.Port);
    const bool terminal = OutputIsTerminal();
    HumanOutput out(humanStream, terminal, line.quiet, names);

    const auto finish = [&](const Outcome& outcome, const std::vector<std::string>& converterOutput) {
        const int status = CommandExitStatus(outcome.reports, StopSignals::StopRequested());
        out.Finish(outcome.reports);
        if (line.json)
            PrintTo(stdout, "%s\n", JsonReport(line.image, outcome.crc, status, outcome.reports, converterOutput).c_str());
        return CheckedOutput(status);
    };

    StopSignals::Install();
    const std::string converter = line.converter.value_or(OwnFolder() + "/" + kConverterName);
    StartDir = FolderOf(converter);

    // The image is loaded and converted once, before any port is opened; every worker
    // starts with it in its copy of ImageBuffer. Under --quiet the loading lines are shown
    // only when the image is refused, and then as errors.
    std::vector<std::string> loadLines;
    FrontLog log(
        [&](const std::string& text) {
            loadLines.push_back(text);
            if (!line.quiet) out.Line(std::nullopt, text);
        },
        true);
    GivenImage dialog(AbsolutePath(line.image));
    // Declared before the load, so that whatever of the folder is still held open when the
    // load's scope ends goes once the image file is closed, on every way out.
    ScratchFolder scratch;
    ImageLoad load;
    {
        ImageLoadRules rules;
        rules.converterPath = converter;
        rules.format = !line.format ? ImageFormat::ByContent
                                    : *line.format == "bin" ? ImageFormat::Binary : ImageFormat::Converted;
        rules.convertedPathFor = [&scratch](const std::string& source) {
            std::string name = StemOf(source);
            return scratch.FilePath((name.empty() ? "image" : name) + ".bin");
        };
        rules.stopRequested = [] { return StopSignals::StopRequested(); };
        try {
            load = LoadImageFile(log, dialog, rules);
            log.Settle();
        } catch (const EInOutError& e) {
            log.Settle();
            const std::string text = ErrorBoxText(e.what());
            out.Error(std::nullopt, text);
            return finish({AllBoards(boards, BoardResult::ImageError, text), std::nullopt}, load.converterOutput);
        }
        // The binary is held open from here on; on Linux its folder goes now, before the
        // workers start; Windows keeps an open file, so there it goes at the end.
        scratch.Remove();
    }
    if (StopSignals::StopRequested())
        return finish({AllBoards(boards, BoardResult::Stopped, "stopped before the start"), std::nullopt},
                      load.converterOutput);
    if (!load.file) {
        if (line.quiet)
            for (std::size_t i = 1; i < loadLines.size(); ++i) out.Error(std::nullopt, loadLines[i]);
        return finish({AllBoards(boards, BoardResult::ImageError, load.refusal), std::nullopt}, load.converterOutput);
    }
    std::optional<ImageFile>& file = load.file;

    const Outcome outcome = RunBoards(boards, line.limits, out);
    file->Close();
    return finish(outcome, load.converterOutput);
}
