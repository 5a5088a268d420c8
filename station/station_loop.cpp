#include "station/station_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>

#include "port/com_port_error.h"
#include "port/line_port.h"
#include "station/port_presence.h"
#include "station/scan_input.h"
#include "station/scan_labels.h"
#include "station/station_host.h"
#include "system/stop_signals.h"
#include "workers/board_relay.h"
#include "workers/report_channel.h"
#include "workers/worker_process.h"

namespace {

// How long the wait for workers' reports may last while a slot waits for its port: the
// presence check between two waits bounds the time from a port appearing to its run.
constexpr int kPresenceLookMs = 50;
// A network slot whose server did not take the connection tries again after this.
constexpr std::chrono::milliseconds kReconnectAfter{500};
// A slot whose port has not been there for this long is named once.
constexpr std::chrono::seconds kAbsenceNotice{10};
// While a slot waits for its modem line or a scan, the station looks this often: well within
// the time a board may take from its line turning on to its first packet.
constexpr int kLineLookMs = 5;

enum class SlotState { WaitingForBoard, Running, WaitingForRemoval, Closed };

struct Slot {
    PortSettings settings;
    bool network = false;
    SlotState state = SlotState::WaitingForBoard;
    std::unique_ptr<WorkerProcess> worker;
    ReportReader reader;
    BoardReport report;
    std::chrono::system_clock::time_point startedAt;
    std::chrono::steady_clock::time_point began;  // for the run time of a worker that dies
    std::vector<std::pair<std::string, std::string>> identity;  // the port's, as the board started
    std::string instance;  // the device node the board was on (PortInstance)
    std::chrono::steady_clock::time_point retryAt{};
    std::chrono::steady_clock::time_point absentSince{};  // since when its port has not been there
    bool absenceTold = false;
    std::size_t boards = 0;
    std::map<BoardResult, std::size_t> results;
    NextBoard next = NextBoard::Replug;
    // --present: the port held open while the slot waits, and what its line has said.
    std::unique_ptr<LinePort> watch;
    std::optional<PresenceLine> presence;
    std::string awaited;  // what the slot's line said it waits for, last
    bool linesRead = false;  // the port has reported its lines once: later failures pass
    // --next scan: the label the next board takes ("": none), once scanned.
    std::optional<std::string> scanned;
    bool askedForScan = false;
    std::optional<std::string> startLabel;  // the label of the board now running
};

std::string Tally(std::size_t boards, const std::map<BoardResult, std::size_t>& results) {
    std::string text = std::to_string(boards) + (boards == 1 ? " board" : " boards");
    for (const auto& [result, n] : results) text += ", " + std::to_string(n) + " " + ResultName(result);
    return text;
}

std::string BoardLine(std::size_t board, const BoardReport& report) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", report.seconds);
    return "board " + std::to_string(board) + ": " + ResultName(report.result) + " " + seconds +
           (report.serial ? ", serial " + std::to_string(*report.serial) : std::string());
}

// A connection the server would not take is no board: no packet went out, no number was used.
bool NoConnection(const Slot& slot) {
    return slot.network && slot.report.result == BoardResult::PortError && slot.report.blocksWritten == 0 &&
           !slot.report.serial;
}

// What a port that cannot report its modem lines needs.
std::string NoLinesAdvice(const Slot& slot) {
    return slot.network ? "the serial server does not report the line: a server with RFC 2217 modem-state "
                          "notices, or --next scan"
                        : "wire the fixture's switch to a modem line of a real serial port, or use --next scan";
}

}  // namespace

bool RecordBoard(const StationPlan& plan, const std::string& slot, std::chrono::system_clock::time_point start,
                 const std::vector<std::pair<std::string, std::string>>& port, const BoardReport& report,
                 HumanOutput& out, std::size_t board) {
    if (!plan.Records()) return true;
    RecordEntry entry = plan.recordTemplate;
    entry.start = start;
    entry.end = std::chrono::system_clock::now();
    entry.slot = slot;
    entry.port = port;
    entry.report = report;
    LockWait wait;
    wait.giveUp = [] { return StopSignals::StopRequested(); };
    wait.tell = [&](const std::string& text) { out.Line(board, text); };
    const std::string whose = report.serial ? " (serial " + std::to_string(*report.serial) + ")" : std::string();
    const std::string line = RecordLine(entry);
    bool recorded = true;
    const auto append = [&](UnitRecord& record, const std::string& where) {
        try {
            if (const std::optional<std::string> notice = record.Append(line, wait)) out.Error(board, *notice);
        } catch (const RecordError& e) {
            out.Error(board, std::string(e.what()) + (e.Written() ? "" : ": this board" + whose + " is not in " + where));
            recorded = false;
        } catch (const LockWaitAbandoned& e) {
            out.Error(board, std::string(e.what()) + ": this board" + whose + " is not in " + where);
            recorded = false;
        }
    };
    if (plan.record != nullptr) append(*plan.record, "the record");
    if (plan.database != nullptr) append(*plan.database, "the database's record");
    return recorded;
}

StationOutcome RunStation(const std::vector<PortSettings>& slotSettings, const RunLimits& limits,
                          const StationPlan& plan, const StationRules& rules, std::optional<std::size_t> count,
                          HumanOutput& out) {
    StationOutcome outcome;
    std::vector<Slot> slots(slotSettings.size());
    std::vector<std::string> localPorts;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].settings = slotSettings[i];
        slots[i].network = slotSettings[i].Port.find("://") != std::string::npos;
        if (!slots[i].network) localPorts.push_back(slotSettings[i].Port);
        slots[i].next = rules.For();
        if (rules.present) slots[i].presence.emplace(*rules.present);
    }
    PresenceWatch watch(localPorts);
    for (std::size_t i = 0; i < slots.size(); ++i)
        out.Idle(i, slots[i].presence ? "waiting for " + slots[i].presence->Awaited() : "waiting for a board");
    // Scans come only where they are asked for: without --next scan standard input is not read.
    std::unique_ptr<ScanInput> scans;
    std::optional<LabelRules> labels;
    if (rules.next == NextBoard::Scan) {
        scans = std::make_unique<ScanInput>();
        labels.emplace(rules.labelPattern, rules.labelAgain);
    }
    bool scansEnded = false;
    std::vector<std::string> slotNames;
    for (const Slot& slot : slots) slotNames.push_back(slot.settings.Port);

    // --present: true when the slot's line says a new board is there. The port is opened to
    // be watched while the slot waits and closed before the board's process opens it.
    const auto boardOnLine = [&](std::size_t i, std::chrono::steady_clock::time_point now) {
        Slot& slot = slots[i];
        if (now < slot.retryAt) return false;
        if (!slot.watch) {
            if (!slot.network && !PortPresent(slot.settings.Port)) return false;
            slot.watch = MakeLinePort(slot.settings);
            try {
                slot.watch->PortOpen();
            } catch (const EComPort& e) {
                slot.watch.reset();
                slot.retryAt = now + kReconnectAfter;
                out.Idle(i, std::string("waiting for the port: ") + e.what());
                return false;
            }
        }
        unsigned int lines = 0;
        try {
            lines = slot.watch->PortModemStatus();
        } catch (const EComPort& e) {
            slot.watch.reset();
            if (slot.linesRead) {
                // The adapter pulled, the server gone: looked at again once it is back.
                slot.retryAt = now + kReconnectAfter;
                return false;
            }
            out.Error(i, std::string(e.what()) + ": this slot cannot tell a board by its line; " + NoLinesAdvice(slot));
            out.Idle(i, "stopped: the port reports no modem lines");
            outcome.portFailed = true;
            slot.state = SlotState::Closed;
            return false;
        }
        slot.linesRead = true;
        const bool present = slot.presence->Look(lines, now);
        // Said when it changes: the line is looked at every few milliseconds.
        if (std::string awaited = slot.presence->Awaited(); awaited != slot.awaited) {
            slot.awaited = std::move(awaited);
            out.Idle(i, "waiting for " + slot.awaited);
        }
        if (present) slot.watch.reset();
        return present;
    };

    // Hands each line typed to the slot it is for, or says why it cannot be taken.
    // A slot whose port never comes (a wrong name, a dead fixture) is named once it has been
    // missing for a while, not only in the final tally.
    const auto portAbsent = [&](std::size_t i, std::chrono::steady_clock::time_point now) {
        Slot& slot = slots[i];
        if (slot.network || PortPresent(slot.settings.Port)) {
            slot.absentSince = {};
            slot.absenceTold = false;
            return false;
        }
        if (slot.absentSince == std::chrono::steady_clock::time_point{}) slot.absentSince = now;
        if (!slot.absenceTold && now - slot.absentSince >= kAbsenceNotice) {
            slot.absenceTold = true;
            out.Line(i, "still waiting for a board: " + slot.settings.Port + " has not appeared for " +
                            std::to_string(kAbsenceNotice.count()) + " s");
        }
        return true;
    };
    const auto takeScans = [&] {
        if (!scans) return;
        while (std::optional<std::string> text = scans->Next()) {
            std::vector<bool> waiting;
            for (const Slot& slot : slots)
                waiting.push_back(slot.next == NextBoard::Scan && !slot.scanned &&
                                  (slot.state == SlotState::WaitingForBoard || slot.state == SlotState::WaitingForRemoval));
            const ScanRoute route = RouteScan(*text, slotNames, waiting);
            if (!route.slot) {
                out.Error(std::nullopt, "scan '" + *text + "' refused: " + route.refusal);
                continue;
            }
            Slot& slot = slots[*route.slot];
            const std::string where =
                "slot " + std::to_string(*route.slot + 1) + ", board " + std::to_string(slot.boards + 1);
            if (const std::optional<std::string> refusal = labels->Take(route.label, where)) {
                out.Error(*route.slot, "scan refused: " + *refusal + "; the slot keeps waiting");
                continue;
            }
            slot.scanned = route.label;
        }
        if (scans->Ended()) scansEnded = true;
    };
    std::size_t started = 0;
    bool stopPassedOn = false;

    const auto finishBoard = [&](std::size_t i) {
        Slot& slot = slots[i];
        slot.worker->CloseReports();
        const int status = slot.worker->Reap();
        slot.worker.reset();
        ReportLostWorker(slot.report, ProcessEndText(status),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - slot.began).count(), out, i);
        out.BoardEnded(i);
        if (StopSignals::StopRequested() && slot.report.result == BoardResult::PortError && !slot.report.fromWorker)
            slot.report.result = BoardResult::Stopped;
        if (NoConnection(slot) && !StopSignals::StopRequested()) {
            --started;
            slot.state = SlotState::WaitingForBoard;
            slot.retryAt = std::chrono::steady_clock::now() + kReconnectAfter;
            return;
        }
        // The worker's report stands for the whole run; the label is the station's own.
        slot.report.label = slot.startLabel;
        if (slot.presence) slot.presence->Taken();
        slot.scanned.reset();
        slot.askedForScan = false;
        ++slot.boards;
        ++slot.results[slot.report.result];
        outcome.reports.push_back(slot.report);
        out.Line(i, BoardLine(slot.boards, slot.report));
        if (!RecordBoard(plan, slot.settings.Port, slot.startedAt, slot.identity, slot.report, out, i)) {
            // A station must not program units it cannot account for.
            out.Error(i, "this slot takes no more boards");
            out.Idle(i, "stopped: the record cannot be written; last " + BoardLine(slot.boards, slot.report));
            outcome.recordFailed = true;
            slot.state = SlotState::Closed;
            return;
        }
        out.Idle(i, (slot.presence ? "waiting for " + slot.presence->Awaited() : std::string("waiting for the next board")) +
                        "; last " + BoardLine(slot.boards, slot.report));
        slot.state = SlotState::WaitingForRemoval;
    };

    for (;;) {
        const bool stopping = StopSignals::StopRequested();
        if (stopping && !stopPassedOn) {
            for (Slot& slot : slots)
                if (slot.worker) slot.worker->RequestStop();
            stopPassedOn = true;
            outcome.endedBeforeStop = outcome.reports.size();
        }
        (void)watch.Changed();  // takes the queued changes; presence itself is looked at below
        if (!stopping) takeScans();
        const auto now = std::chrono::steady_clock::now();
        bool anyWaiting = false;
        bool looking = false;  // a slot waits for its line or a scan: looked at every few ms
        for (std::size_t i = 0; i < slots.size() && !stopping; ++i) {
            Slot& slot = slots[i];
            // A board that went and whose successor came between two looks is still a new board:
            // its device node is another.
            if (slot.state == SlotState::WaitingForRemoval &&
                (slot.next != NextBoard::Replug || !PortPresent(slot.settings.Port) ||
                 (!slot.instance.empty() && PortInstance(slot.settings.Port) != slot.instance)))
                slot.state = SlotState::WaitingForBoard;
            if (slot.state != SlotState::WaitingForBoard && slot.state != SlotState::WaitingForRemoval) continue;
            if (count && started >= *count) {
                slot.watch.reset();
                continue;
            }
            // End of input ends the station as --count does: a slot with no scan takes no more.
            if (slot.next == NextBoard::Scan && scansEnded && !slot.scanned) continue;
            anyWaiting = true;
            if (slot.state != SlotState::WaitingForBoard) continue;
            if (slot.next == NextBoard::Line) {
                looking = true;
                if (!boardOnLine(i, now)) continue;
            } else if (slot.next == NextBoard::Scan) {
                looking = true;
                if (!slot.scanned) {
                    if (!slot.askedForScan) {
                        out.Line(i, "waiting for a scan: the board's label and Enter" +
                                        std::string(slots.size() > 1 ? " (" + std::to_string(i + 1) + " LABEL)" : ""));
                        out.Idle(i, "waiting for a scan");
                        slot.askedForScan = true;
                    }
                    continue;
                }
                if (now < slot.retryAt) continue;
                if (portAbsent(i, now)) continue;
            } else {
                if (now < slot.retryAt) continue;
                if (portAbsent(i, now)) continue;
            }
            slot.startLabel.reset();
            if (slot.scanned && !slot.scanned->empty()) slot.startLabel = slot.scanned;
            slot.report = BoardReport{};
            slot.report.port = slot.settings.Port;
            slot.report.result = BoardResult::PortError;
            slot.report.message = "the board's process ended without a report";
            slot.reader = ReportReader{};
            slot.startedAt = std::chrono::system_clock::now();
            slot.began = now;
            if (plan.Records()) slot.identity = PortIdentity(slot.settings.Port);
            if (!slot.network) slot.instance = PortInstance(slot.settings.Port);
            slot.worker = std::make_unique<WorkerProcess>(slot.settings, limits, plan.serial);
            slot.state = SlotState::Running;
            ++started;
            out.BoardStarted(i, now);
        }

        std::vector<std::unique_ptr<WorkerProcess>> running;
        std::vector<std::size_t> runningSlot;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i].worker) continue;
            running.push_back(std::move(slots[i].worker));
            runningSlot.push_back(i);
        }
        std::optional<int> wait = out.MillisecondsToTick(now);
        if (anyWaiting) wait = std::min(wait.value_or(kPresenceLookMs), looking ? kLineLookMs : kPresenceLookMs);
        if (running.empty()) {
            if (stopping || !anyWaiting) break;
            watch.Wait(wait);
            out.Tick(std::chrono::steady_clock::now());
            continue;
        }
        const std::vector<ReportChunk> chunks = ReportWait::Next(running, wait);
        for (std::size_t k = 0; k < running.size(); ++k) slots[runningSlot[k]].worker = std::move(running[k]);
        for (const ReportChunk& chunk : chunks) {
            const std::size_t i = runningSlot[chunk.worker];
            Slot& slot = slots[i];
            if (chunk.ended) {
                finishBoard(i);
                continue;
            }
            slot.reader.Feed(chunk.bytes.data(), chunk.bytes.size());
            while (std::optional<ReportMessage> message = slot.reader.Next())
                RelayReport(*message, i, slot.settings.Port, out, slot.report);
        }
        out.Tick(std::chrono::steady_clock::now());
    }

    std::size_t boards = 0;
    std::map<BoardResult, std::size_t> results;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        out.Line(i, "tally: " + Tally(slots[i].boards, slots[i].results));
        boards += slots[i].boards;
        for (const auto& [result, n] : slots[i].results) results[result] += n;
    }
    out.Line(std::nullopt, "station tally: " + Tally(boards, results));
    if (!stopPassedOn) outcome.endedBeforeStop = outcome.reports.size();
    return outcome;
}

int StationExitStatus(const StationOutcome& outcome) {
    const auto split = outcome.reports.begin() + static_cast<std::ptrdiff_t>(outcome.endedBeforeStop);
    return std::max(CommandExitStatus({outcome.reports.begin(), split}, false),
                    CommandExitStatus({split, outcome.reports.end()}, true));
}
