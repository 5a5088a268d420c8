#include "cli/programmer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cli/board_report.h"
#include "cli/command_line.h"
#include "cli/front_log.h"
#include "cli/host_system.h"
#include "cli/human_output.h"
#include "cli/json_report.h"
#include "cli/report_channel.h"
#include "cli/stop_signals.h"
#include "cli/worker_process.h"
#include "programming/error_box_text.h"
#include "port/port_list.h"
#include "settings/settings_store.h"
#include "settings/stored_settings.h"
#include "image/image_file_dialog.h"
#include "image/image_paths.h"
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

// Where the port list and, later, its descriptions are printed.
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
Outcome RunBoards(const std::vector<PortSettings>& boards, HumanOutput& out) {
    Outcome outcome;
    outcome.reports = AllBoards(boards, BoardResult::PortError, "the board's process ended without a report");
    std::vector<std::unique_ptr<WorkerProcess>> workers;
    std::vector<ReportReader> readers(boards.size());
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < boards.size(); ++i) {
        workers.push_back(std::make_unique<WorkerProcess>(boards[i]));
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
                        out.Progress(i, static_cast<std::uint32_t>(std::strtoul(message->text.c_str(), nullptr, 10)));
                        break;
                    case ReportKind::Result:
                        if (std::optional<BoardReport> report = DecodeReport(message->text)) {
                            report->port = boards[i].Port;
                            if (report->result == BoardResult::PortError)
                                ShowPortError(out, i, *report);
                            else if (report->result == BoardResult::Stopped)
                                out.Line(i, report->message);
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

int HighestStatus(const std::vector<BoardReport>& reports) {
    int status = 0;
    for (const BoardReport& report : reports) status = std::max(status, ExitStatusOf(report.result));
    return status;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    try {
        line = ParseCommandLine(arguments);
        if (line.settingsFile && !CanRead(*line.settingsFile))
            throw UsageError("cannot read the settings file " + *line.settingsFile);
    } catch (const UsageError& e) {
        PrintTo(stderr, "%s: %s (see '%s --help')\n", kProgram, e.what(), kProgram);
        return UsageExitStatus;
    }
    if (line.help) {
        PrintTo(stdout, "%s", HelpText().c_str());
        return 0;
    }
    if (line.version) {
        PrintTo(stdout, "%s %s\n", kProgram, M256_VERSION);
        return 0;
    }
    if (line.listPorts) {
        try {
            return ListPorts();
        } catch (const EComPort& e) {
            PrintTo(stderr, "%s: %s\n", kProgram, ErrorBoxText(e.what()).c_str());
            return ExitStatusOf(BoardResult::PortError);
        }
    }

    std::FILE* humanStream = line.json ? stderr : stdout;
    // The window shows a failed load in its error box and goes on with what was read.
    PortSettings stored;
    try {
        if (line.settingsFile) PortLoadSettings(*line.settingsFile, SettingsKeyText, stored);
        else LoadStoredSettings(stored);
    } catch (const EComPort& e) {
        PrintTo(stderr, "%s: %s\n", kProgram, ErrorBoxText(e.what()).c_str());
    }
    const PortSettings common = WithLineOptions(stored, line);
    std::vector<PortSettings> boards;
    for (const std::string& port : line.ports.empty() ? std::vector<std::string>{common.Port} : line.ports) {
        boards.push_back(common);
        boards.back().Port = port;
    }
    std::vector<std::string> names;
    for (const PortSettings& board : boards) names.push_back(board.Port);
    const bool terminal = OutputIsTerminal();
    HumanOutput out(humanStream, terminal, line.quiet, names);

    const auto finish = [&](const Outcome& outcome) {
        int status = HighestStatus(outcome.reports);
        if (StopSignals::StopRequested()) status = ExitStatusOf(BoardResult::Stopped);
        out.Finish(outcome.reports);
        if (line.json) {
            PrintTo(stdout, "%s\n", JsonReport(line.image, outcome.crc, status, outcome.reports).c_str());
            std::fflush(stdout);
        }
        return status;
    };

    StopSignals::Install();
    const std::string converter = line.converter.value_or(OwnFolder() + "/" + kConverterName);
    StartDir = FolderOf(converter);
    if (IsHexImage(line.image) && !CanRun(converter)) {
        const std::string text = "no runnable converter at " + converter;
        out.Error(std::nullopt, text);
        return finish({AllBoards(boards, BoardResult::ImageError, text), std::nullopt});
    }

    // The image is loaded and converted once, before any port is opened; every worker
    // starts with it in its copy of ImageBuffer.
    FrontLog log([&](const std::string& text) { out.Line(std::nullopt, text); }, true);
    GivenImage dialog(AbsolutePath(line.image));
    std::optional<ImageFile> file;
    try {
        file = LoadImageFile(log, dialog, converter);
        log.Settle();
    } catch (const EInOutError& e) {
        log.Settle();
        const std::string text = ErrorBoxText(e.what());
        out.Error(std::nullopt, text);
        return finish({AllBoards(boards, BoardResult::ImageError, text), std::nullopt});
    }
    if (StopSignals::StopRequested())
        return finish({AllBoards(boards, BoardResult::Stopped, "stopped before the start"), std::nullopt});
    if (!file) return finish({AllBoards(boards, BoardResult::ImageError, log.LastLine()), std::nullopt});

    const Outcome outcome = RunBoards(boards, out);
    file->Close();
    return finish(outcome);
}
