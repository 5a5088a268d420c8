#include "cli/programmer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "workers/board_relay.h"
#include "cli/board_report.h"
#include "cli/command_line.h"
#include "workers/front_log.h"
#include "cli/host_system.h"
#include "cli/human_output.h"
#include "cli/json_report.h"
#include "workers/report_channel.h"
#include "system/scratch_folder.h"
#include "station/serial_numbers.h"
#include "cli/settings_check.h"
#include "station/sha256.h"
#include "station/station_host.h"
#include "station/station_loop.h"
#include "station/station_record.h"
#include "system/stop_signals.h"
#include "workers/worker_process.h"
#include "programming/error_box_text.h"
#include "port/net_port_name.h"
#include "port/port_list.h"
#include "port/reset_sequence.h"
#include "settings/settings_load_error.h"
#include "settings/settings_store.h"
#include "settings/stored_settings.h"
#include "image/image_file_dialog.h"
#include "image/image_paths.h"
#include "system/in_out_error.h"
#include "image/load_and_program.h"
#include "port/com_port_error.h"
#include "programming/run_state.h"
#include "station/database_counter.h"
#include "station/database_places.h"
#include "station/database_records.h"
#include "station/database_schema.h"
#include "station/database_source.h"
#include "station/odbc_connection.h"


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

struct Outcome {
    std::vector<BoardReport> reports;
    std::optional<std::string> crc;
    bool recordFailed = false;  // a board's line could not be added to --record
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
Outcome RunBoards(const std::vector<PortSettings>& boards, const RunLimits& limits, const StationPlan& plan,
                  HumanOutput& out) {
    Outcome outcome;
    outcome.reports = AllBoards(boards, BoardResult::PortError, "the board's process ended without a report");
    std::vector<std::unique_ptr<WorkerProcess>> workers;
    std::vector<ReportReader> readers(boards.size());
    std::vector<std::chrono::system_clock::time_point> startedAt(boards.size());
    std::vector<std::vector<std::pair<std::string, std::string>>> identities(boards.size());
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < boards.size(); ++i) {
        startedAt[i] = std::chrono::system_clock::now();
        if (plan.Records()) identities[i] = PortIdentity(boards[i].Port);
        workers.push_back(std::make_unique<WorkerProcess>(boards[i], limits, plan.serial));
        out.BoardStarted(i, started);
    }
    // The board's line goes into the record the moment its worker has ended.
    const auto record = [&](std::size_t i) {
        BoardReport report = outcome.reports[i];
        if (StopSignals::StopRequested() && report.result == BoardResult::PortError && report.seconds == 0)
            report.result = BoardResult::Stopped;
        if (!RecordBoard(plan, boards[i].Port, startedAt[i], identities[i], report, out, i)) outcome.recordFailed = true;
    };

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
                record(i);
                continue;
            }
            readers[i].Feed(chunk.bytes.data(), chunk.bytes.size());
            while (std::optional<ReportMessage> message = readers[i].Next()) {
                if (!outcome.crc && message->kind == ReportKind::Line && message->text.rfind("CRC=0x", 0) == 0)
                    outcome.crc = message->text.substr(4);
                RelayReport(*message, i, boards[i].Port, out, outcome.reports[i]);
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

constexpr const char* kDefaultCounter = "default";

bool Stopped() { return StopSignals::StopRequested(); }

// The database's connection string as the user named it: from the option, a file, or the
// environment. A file others may read is said, not refused: the owner decides.
std::optional<DatabaseSource> NamedDatabase(const CommandLine& line) {
    std::optional<DatabaseSource> source = FindDatabase(line.database);
    if (source && source->warning) PrintTo(stderr, "%s: warning: %s\n", kProgram, source->warning->c_str());
    return source;
}

// --init-database, --import and --send-spool, in that order: no image, no port.
int RunDatabaseCommand(const CommandLine& line) {
    std::optional<DatabaseSource> source;
    try {
        source = NamedDatabase(line);
    } catch (const FileError& e) {
        PrintTo(stderr, "%s: %s\n", kProgram, e.what());
        return UsageExitStatus;
    }
    if (!source) {
        PrintTo(stderr, "%s: --init-database, --import and --send-spool need --database CONNECTION (or @FILE, or "
                        "M256PROG_DATABASE in the environment) (see '%s --help')\n", kProgram, kProgram);
        return UsageExitStatus;
    }
    StopSignals::Install();
    const std::string counter = line.serialCounter.value_or(kDefaultCounter);
    DatabaseLink link(DatabaseAccess{source->connection, line.databaseTimeout});
    const auto say = [&](const std::string& text) {
        if (!line.quiet) PrintTo(stdout, "%s\n", text.c_str());
    };
    int status = 0;
    try {
        if (line.initDatabase) {
            const std::vector<std::string> made =
                link.Call<std::vector<std::string>>([](OdbcConnection& db) { return CreateSchema(db); }, Stopped);
            for (const std::string& thing : made) say("made " + thing);
            if (made.empty()) say("the tables were all there already");
            if (line.serialStart) {
                const std::uint64_t next = link.Call<std::uint64_t>(
                    [counter, start = line.serialStart](OdbcConnection& db) {
                        return CheckDatabaseCounter(db, counter, start, UINT64_MAX);
                    },
                    Stopped);
                say("counter '" + counter + "' gives " + std::to_string(next) + " next");
            }
        } else {
            link.Call<bool>([](OdbcConnection& db) { return CheckSchema(db), true; }, Stopped);
        }
        if (line.importFile) {
            const std::optional<std::string> text = ReadIfPresent(*line.importFile);
            if (!text) throw FileError("cannot import " + *line.importFile + ": it does not exist");
            std::size_t added = 0, already = 0, refused = 0, number = 0;
            for (std::size_t at = 0; at < text->size();) {
                std::size_t end = text->find('\n', at);
                if (end == std::string::npos) end = text->size();
                const std::string record = text->substr(at, end - at);
                at = end + 1;
                ++number;
                if (record.find_first_not_of(" \t\r") == std::string::npos) continue;
                try {
                    const bool inserted = link.Call<bool>(
                        [record, counter](OdbcConnection& db) { return InsertUnit(db, record, counter); }, Stopped);
                    ++(inserted ? added : already);
                } catch (const DatabaseError&) {
                    throw;
                } catch (const FileError& e) {
                    ++refused;
                    PrintTo(stderr, "%s: %s line %zu: %s\n", kProgram, line.importFile->c_str(), number, e.what());
                }
            }
            say("imported " + *line.importFile + ": " + std::to_string(added) + " units added, " +
                std::to_string(already) + " already there, " + std::to_string(refused) + " lines refused");
            if (refused > 0) status = RecordErrorExitStatus;
        }
        if (line.sendSpool) {
            RecordSpool spool(line.spool ? *line.spool : DefaultSpoolPath());
            if (spool.Notice()) PrintTo(stderr, "%s: %s\n", kProgram, spool.Notice()->c_str());
            const SpoolPass pass = SendSpool(link, spool, Stopped);
            say("sent " + std::to_string(pass.sent) + " records from the spool " + spool.Path() + " (" +
                std::to_string(pass.already) + " were in the database already); " + std::to_string(pass.waiting) +
                " still wait");
            if (pass.error) PrintTo(stderr, "%s: %s\n", kProgram, pass.error->c_str());
            if (pass.waiting > 0 || pass.rejected > 0) status = RecordErrorExitStatus;
        }
    } catch (const LockWaitAbandoned& e) {
        PrintTo(stderr, "%s: %s\n", kProgram, e.what());
        return ExitStatusOf(BoardResult::Stopped);
    } catch (const FileError& e) {
        PrintTo(stderr, "%s: %s\n", kProgram, e.what());
        const auto* database = dynamic_cast<const DatabaseError*>(&e);
        return database != nullptr && database->Cancelled() ? ExitStatusOf(BoardResult::Stopped) : RecordErrorExitStatus;
    }
    return CheckedOutput(status);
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

    if (DatabaseOnly(line)) return RunDatabaseCommand(line);

    // A file the user named must be usable. The stored settings must load too, unless the
    // command line gives every value the run takes from them: a run that went on with what a
    // failed load left would program a port nobody named.
    if (line.settingsFile) {
        if (const std::optional<std::string> problem = SettingsFileProblem(*line.settingsFile)) return usageError(*problem);
    }
    const std::optional<std::string> settingsFile = line.settingsFile ? line.settingsFile : StoredSettingsFile();
    PortSettings stored;
    // No stored settings read as a key without values: no port, the window's line mode.
    const auto none = [&stored] { LoadSettingsFromDocument(RegDocument(), SettingsKeyText, stored); };
    try {
        if (settingsFile && IsNoSettingsFile(*settingsFile)) {
            none();
        } else if (settingsFile) {
            PortLoadSettings(*settingsFile, SettingsKeyText, stored);
        } else {
            LoadStoredSettings(stored);
        }
    } catch (const EComPort& e) {
        const auto* load = dynamic_cast<const ESettingsLoad*>(&e);
        const std::string why = load != nullptr ? load->Detail() : ErrorBoxText(e.what());
        if (!GivesEveryLineValue(line)) {
            PrintTo(stderr, "%s: the stored settings cannot be used: %s (store them again in the window, or give %s)\n",
                    kProgram, why.c_str(), kEveryLineOption);
            return UsageExitStatus;
        }
        none();
        if (!line.quiet) PrintTo(stderr, "%s: the stored settings are not used: %s\n", kProgram, why.c_str());
    }
    const PortSettings common = WithLineOptions(stored, line);
    if (line.ports.empty() && common.Port.empty())
        return usageError("no port given and none stored: pass -p PORT" + PortsPresent());
    if (line.ports.empty()) {
        if (const std::optional<std::string> problem = NetPortNameProblem(common.Port))
            return usageError("the stored port " + *problem);
    }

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

    // A station's boards are told by their lines and tallies; the table is for one run's boards.
    const auto finish = [&](const Outcome& outcome, const std::vector<std::string>& converterOutput) {
        const int status = CommandExitStatus(outcome.reports, StopSignals::StopRequested());
        out.Finish(line.loop ? std::vector<BoardReport>{} : outcome.reports);
        if (line.json)
            PrintTo(stdout, "%s\n", JsonReport(line.image, outcome.crc, status, outcome.reports, converterOutput).c_str());
        return CheckedOutput(status);
    };

    // The serial file, the record and the database are checked before the image is loaded and
    // any port is touched: a station that cannot number or account for its units programs none.
    std::optional<DatabaseSource> database;
    try {
        database = NamedDatabase(line);
    } catch (const FileError& e) {
        return usageError(e.what());
    }
    if (!database && (line.serialCounter || line.spool))
        return usageError(std::string(line.serialCounter ? "--serial-counter" : "--spool") +
                          " needs --database CONNECTION (or @FILE, or M256PROG_DATABASE in the environment)");
    if (line.serial && line.serial->file.empty() && !database)
        return usageError("--serial-at needs --serial-file FILE, or --database for the numbers of a database's counter");
    StationPlan plan;
    plan.serial = line.serial;
    if (line.serial && !line.serial->file.empty()) {
        try {
            const std::uint64_t next = CheckSerialFile(*line.serial, line.serialStart);
            if (!line.quiet) out.Line(std::nullopt, "next serial number " + std::to_string(next) + " from " + line.serial->file);
        } catch (const FileError& e) {
            return usageError(e.what());
        }
    }
    std::optional<StationRecord> record;
    if (line.record) {
        IgnoreFileSizeSignal();
        try {
            record.emplace(*line.record);
        } catch (const FileError& e) {
            PrintTo(stderr, "%s: %s\n", kProgram, e.what());
            return RecordErrorExitStatus;
        }
        if (record->Notice()) out.Error(std::nullopt, *record->Notice());
        plan.record = &*record;
    }
    std::unique_ptr<DatabaseRecords> databaseRecords;
    if (database) {
        const DatabaseAccess access{database->connection, line.databaseTimeout};
        const bool numbers = line.serial && line.serial->file.empty();
        const std::string counter = line.serialCounter.value_or(kDefaultCounter);
        if (!line.quiet)
            out.Line(std::nullopt, "database " + MaskConnectionSecrets(access.connection) + " (" + database->from + ")");
        try {
            DatabaseCounter check(access, counter, line.serial ? line.serial->format.Highest() : UINT64_MAX, StationName(),
                                  line.serialStart);
            // One connection answers both: the tables are there, and the counter is.
            DatabaseLink link(access);
            link.Call<bool>([](OdbcConnection& db) { return CheckSchema(db), true; }, Stopped);
            if (numbers) {
                const std::uint64_t next = check.Next(LockWait{});
                if (!line.quiet)
                    out.Line(std::nullopt, "next serial number " + std::to_string(next) + " from counter '" + counter +
                                               "' in the database");
                HandDatabaseToWorkers(access, counter);
            }
            databaseRecords = std::make_unique<DatabaseRecords>(access, line.spool ? *line.spool : DefaultSpoolPath(),
                                                                numbers ? counter : std::string(), Stopped);
        } catch (const FileError& e) {
            PrintTo(stderr, "%s: %s\n", kProgram, e.what());
            return UsageExitStatus;
        } catch (const LockWaitAbandoned& e) {
            PrintTo(stderr, "%s: %s\n", kProgram, e.what());
            return ExitStatusOf(BoardResult::Stopped);
        }
        if (databaseRecords->Notice()) out.Error(std::nullopt, *databaseRecords->Notice());
        plan.database = databaseRecords.get();
    }
    if (plan.Records()) {
        plan.recordTemplate.station = StationName();
        plan.recordTemplate.image = AbsolutePath(line.image);
        plan.recordTemplate.tool = std::string(kProgram) + " " + M256_VERSION;
        try {
            if (const std::optional<std::string> bytes = ReadIfPresent(line.image)) plan.recordTemplate.imageSha256 = Sha256Hex(*bytes);
        } catch (const FileError&) {
            // The load below says what is wrong with the image.
        }
    }
    // Before the station's end is printed: what the database has not confirmed yet is named.
    const auto settleDatabase = [&] {
        if (!databaseRecords) return;
        const SpoolPass pass = databaseRecords->Flush(
            Stopped() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(line.databaseTimeout * 1000 + 1000));
        if (pass.waiting == 0) {
            if (!line.quiet) out.Line(std::nullopt, "every record is in the database");
        } else {
            out.Error(std::nullopt, std::to_string(pass.waiting) + (pass.waiting == 1 ? " record waits" : " records wait") +
                                        " in the spool " + databaseRecords->SpoolPath() +
                                        (pass.error ? " (" + *pass.error + ")" : std::string()) + ": " + kProgram +
                                        " --database ... --send-spool --spool " + databaseRecords->SpoolPath() +
                                        " sends them, as does the next station run");
        }
        databaseRecords.reset();
    };

    StopSignals::Install();
    const std::string converter = line.converter.value_or(PathInFolder(OwnFolder(), kConverterName));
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
    // What killed runs left behind goes first; this run's own folder is
    // declared before the load, so that whatever of it is still held open when the load's
    // scope ends goes once the image file is closed, on every way out.
    ScratchFolder::RemoveLeftovers();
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

    if (line.loop) {
        const StationOutcome station = RunStation(boards, line.limits, plan, line.count, out);
        file->Close();
        settleDatabase();
        Outcome outcome{station.reports, std::nullopt, station.recordFailed};
        for (const BoardReport& report : station.reports)
            if (!outcome.crc && !report.crc.empty()) outcome.crc = report.crc;
        const int status = finish(outcome, load.converterOutput);
        return outcome.recordFailed ? std::max(status, RecordErrorExitStatus) : status;
    }
    const Outcome outcome = RunBoards(boards, line.limits, plan, out);
    file->Close();
    settleDatabase();
    const int status = finish(outcome, load.converterOutput);
    return outcome.recordFailed ? std::max(status, RecordErrorExitStatus) : status;
}
