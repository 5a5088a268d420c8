#include "cli/programmer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

#include "workers/board_relay.h"
#include "cli/board_report.h"
#include "cli/command_line.h"
#include "workers/front_log.h"
#include "cli/host_system.h"
#include "cli/human_output.h"
#include "cli/json_report.h"
#include "workers/report_channel.h"
#include "system/scratch_folder.h"
#include "station/file_identity.h"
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
#include "image/elf_symbol.h"
#include "image/image_file_dialog.h"
#include "image/image_paths.h"
#include "system/in_out_error.h"
#include "image/load_and_program.h"
#include "port/com_port_error.h"
#include "programming/run_state.h"
#include "programming/serial_stamp.h"
#include "station/database_counter.h"
#include "station/database_places.h"
#include "station/database_records.h"
#include "station/database_schema.h"
#include "station/database_source.h"
#include "station/odbc_connection.h"


namespace {

constexpr const char* kProgram = "m256prog-cli";
constexpr const char* kConverterName = "hex2bin.exe";
// How long the names of several network ports may take to resolve for the check that no line
// is named twice; a name that takes longer stands for itself.
constexpr int kNamesWaitMs = 2000;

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
// The station's files must each be a file of its own: a record that is the image would cut
// the firmware at its first torn-line check, a record that is the serial file would never
// hold a line. Compared by the file each name leads to, so a link or a second name counts.
std::optional<std::string> StationFilesProblem(const CommandLine& line) {
    struct Named {
        std::string option;
        std::string path;
        bool mustBeFile;  // the station writes it: it must be a regular file, or none yet
    };
    std::vector<Named> files;
    if (line.serial) files.push_back({"--serial-file", line.serial->file, true});
    if (line.record) files.push_back({"--record", *line.record, true});
    if (files.empty()) return std::nullopt;
    files.push_back({"the image", line.image, false});
    if (line.settingsFile) files.push_back({"--settings", *line.settingsFile, false});
    for (const Named& file : files) {
        if (!file.mustBeFile) continue;
        if (const std::optional<std::string> kind = NotARegularFile(file.path))
            return file.option + " " + file.path + " is " + *kind + ", not a regular file";
    }
    // A rename over one of two hard links parts them: each name would count on its own.
    if (line.serial && NameCount(line.serial->file) > 1)
        return "--serial-file " + line.serial->file +
               " has more than one name (hard links); give every station the same name, or a symbolic link to it";
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t k = i + 1; k < files.size(); ++k)
            if ((files[i].mustBeFile || files[k].mustBeFile) && SameFile(files[i].path, files[k].path))
                return files[i].option + " " + files[i].path + " is the same file as " + files[k].option + " " + files[k].path;
    return std::nullopt;
}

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
        if (StopSignals::StopRequested() && report.result == BoardResult::PortError && !report.fromWorker)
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
                const int status = workers[i]->Reap();
                out.BoardEnded(i);
                ReportLostWorker(outcome.reports[i], ProcessEndText(status),
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), out, i);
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
            if (report.result == BoardResult::PortError && !report.fromWorker) report.result = BoardResult::Stopped;
    }
    return outcome;
}

// Where the serial number goes: a symbol of the ELF image is looked up in its symbol table
// (its size must be the format's); the image's bytes there must be a placeholder, never
// its own code, or the number would replace it while the device's check still passed.
std::optional<std::string> PlaceSerialNumber(const CommandLine& line, SerialPlan& serial) {
    if (line.serialSymbol) {
        std::optional<std::string> bytes;
        try {
            bytes = ReadIfPresent(line.image);
        } catch (const FileError& e) {
            return std::string(e.what());
        }
        const auto found = FindElfSymbol(bytes.value_or(std::string()), *line.serialSymbol);
        if (const auto* why = std::get_if<std::string>(&found)) return "--serial-at " + *line.serialSymbol + ": " + *why;
        const ElfSymbol& symbol = std::get<ElfSymbol>(found);
        if (symbol.size != serial.format.Width())
            return "--serial-at " + *line.serialSymbol + ": the symbol holds " + std::to_string(symbol.size) +
                   " bytes, but " + serial.format.Name() + " takes " + std::to_string(serial.format.Width());
        serial.address = symbol.flashAddress;
        if (const std::optional<std::string> problem = SerialPlacementProblem(serial.address, serial.format))
            return "--serial-at " + *line.serialSymbol + ": " + *problem;
    }
    return SerialPlaceholderProblem(serial.address, serial.format);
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
        // One line, whatever names it quotes.
        PrintTo(stderr, "%s: %s (see '%s --help')\n", kProgram, PrintableName(text).c_str(), kProgram);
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

    // From here on a stop (Ctrl+C, SIGTERM) is heard: whatever comes next ends with a report.
    StopSignals::Install();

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
    std::vector<UntakenValue> untaken;
    try {
        if (settingsFile && IsNoSettingsFile(*settingsFile)) {
            none();
        } else if (settingsFile) {
            PortLoadSettings(*settingsFile, SettingsKeyText, stored, &untaken);
        } else {
            LoadStoredSettings(stored, &untaken);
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
    // A value the window's lists do not hold would have set the line to a fallback nobody chose.
    if (const std::optional<std::string> problem = TakeUntakenValues(untaken, line, stored)) {
        PrintTo(stderr, "%s: the stored settings cannot be used: %s\n", kProgram, problem->c_str());
        return UsageExitStatus;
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
    if (line.loop)
        if (const std::optional<std::string> problem = StationRulesProblem(line.station, names)) return usageError(*problem);
    const bool terminal = OutputIsTerminal();
    HumanOutput out(humanStream, terminal, line.quiet, names);

    // A station's boards are told by their lines and tallies; the table is for one run's boards.
    const auto finish = [&](const Outcome& outcome, const std::vector<std::string>& converterOutput,
                            const std::vector<std::string>& warnings = {},
                            std::optional<int> stationStatus = std::nullopt) {
        const int status = stationStatus.value_or(CommandExitStatus(outcome.reports, StopSignals::StopRequested()));
        out.Finish(line.loop ? std::vector<BoardReport>{} : outcome.reports);
        if (line.json)
            PrintTo(stdout, "%s\n", JsonReport(line.image, outcome.crc, status, outcome.reports, converterOutput, warnings).c_str());
        return CheckedOutput(status);
    };

    // One server line under two names is refused before anything runs. Resolving the names
    // waits at most kNamesWaitMs, and no longer than the time limit, and a stop ends it.
    {
        auto wait = std::chrono::milliseconds(kNamesWaitMs);
        if (line.limits.time) wait = std::min(wait, *line.limits.time);
        const NetLinesCheck check = NetLinesNamedTwice(line.ports, std::chrono::steady_clock::now() + wait,
                                                       [] { return StopSignals::StopRequested(); });
        if (check.stopped)
            return finish({AllBoards(boards, BoardResult::Stopped, "stopped before the start"), std::nullopt}, {});
        if (check.problem) return usageError(*check.problem);
    }

    // The serial file, the record and the database are checked before the image is loaded and
    // any port is touched: a station that cannot number or account for its units programs none.
    if (const std::optional<std::string> problem = StationFilesProblem(line)) return usageError(*problem);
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
    // A stop while another station holds a lock at the start ends the command as any stop does
    // (the signals are heard from above on).
    const auto startedAt = std::chrono::steady_clock::now();
    bool startTimedOut = false;
    LockWait startWait;
    startWait.giveUp = [&] {
        startTimedOut = line.limits.time && std::chrono::steady_clock::now() - startedAt >= *line.limits.time;
        return StopSignals::StopRequested() || startTimedOut;
    };
    startWait.tell = [&](const std::string& text) { out.Line(std::nullopt, text); };
    const auto abandoned = [&](const LockWaitAbandoned& e) {
        PrintTo(stderr, "%s: %s\n", kProgram, e.what());
        return ExitStatusOf(startTimedOut ? BoardResult::Timeout : BoardResult::Stopped);
    };
    StationPlan plan;
    plan.serial = line.serial;
    if (line.serial && !line.serial->file.empty()) {
        // Resolved once: every worker locks and replaces the file the name leads to now, so a
        // symbolic link stays a link and shares the lock with the file's own name.
        try {
            plan.serial->file = ResolvedPath(line.serial->file);
            const std::uint64_t next = SerialFile(*plan.serial).Prepare(line.serialStart, startWait);
            if (!line.quiet) out.Line(std::nullopt, "next serial number " + std::to_string(next) + " from " + line.serial->file);
        } catch (const SerialFileRefused& e) {
            return usageError(e.what());
        } catch (const LockWaitAbandoned& e) {
            return abandoned(e);
        } catch (const FileError& e) {
            PrintTo(stderr, "%s: %s\n", kProgram, e.what());
            return RecordErrorExitStatus;
        }
    }
    std::optional<StationRecord> record;
    if (line.record) {
        IgnoreFileSizeSignal();
        try {
            record.emplace(ResolvedPath(*line.record), startWait);
        } catch (const LockWaitAbandoned& e) {
            return abandoned(e);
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

    // A folder would fail only once an image needs converting, and then with the system's
    // words for opening a folder as a program ("Permission denied", "Invalid handle").
    if (line.converter && IsFolder(*line.converter))
        return usageError("--converter " + *line.converter + " is a folder: name the converter program itself, such as " +
                          PathInFolder(*line.converter, kConverterName));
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
        rules.namedContent = !line.format ? ImageContent::Raw
                             : *line.format == "hex"  ? ImageContent::IntelHex
                             : *line.format == "srec" ? ImageContent::SRecord
                             : *line.format == "elf"  ? ImageContent::Elf
                                                      : ImageContent::Raw;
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
            return finish({AllBoards(boards, BoardResult::ImageError, text), std::nullopt}, load.converterOutput, load.warnings);
        }
        // The binary is held open from here on; on Linux its folder goes now, before the
        // workers start; Windows keeps an open file, so there it goes at the end.
        scratch.Remove();
    }
    if (StopSignals::StopRequested())
        return finish({AllBoards(boards, BoardResult::Stopped, "stopped before the start"), std::nullopt},
                      load.converterOutput, load.warnings);
    if (!load.file) {
        if (line.quiet)
            for (std::size_t i = 1; i < loadLines.size(); ++i) out.Error(std::nullopt, loadLines[i]);
        return finish({AllBoards(boards, BoardResult::ImageError, load.refusal), std::nullopt}, load.converterOutput, load.warnings);
    }
    std::optional<ImageFile>& file = load.file;
    if (plan.serial) {
        if (const std::optional<std::string> problem = PlaceSerialNumber(line, *plan.serial)) return usageError(*problem);
    }
    // What of the image is not sent is said even under --quiet: the verdict alone would hide it.
    if (line.quiet)
        for (const std::string& warning : load.warnings) out.Error(std::nullopt, warning);

    if (line.loop) {
        const StationOutcome station = RunStation(boards, line.limits, plan, line.station, line.count, out);
        file->Close();
        settleDatabase();
        Outcome outcome{station.reports, std::nullopt, station.recordFailed};
        for (const BoardReport& report : station.reports)
            if (!outcome.crc && !report.crc.empty()) outcome.crc = report.crc;
        int status = finish(outcome, load.converterOutput, load.warnings, StationExitStatus(station));
        // A slot whose port cannot tell its boards is a port error, even with no board run.
        if (station.portFailed) status = std::max(status, ExitStatusOf(BoardResult::PortError));
        return outcome.recordFailed ? std::max(status, RecordErrorExitStatus) : status;
    }
    const Outcome outcome = RunBoards(boards, line.limits, plan, out);
    file->Close();
    settleDatabase();
    const int status = finish(outcome, load.converterOutput, load.warnings);
    return outcome.recordFailed ? std::max(status, RecordErrorExitStatus) : status;
}
