#include "station/station_loop.h"

#include <cstdio>
#include <map>
#include <memory>

#include "workers/board_relay.h"
#include "station/port_presence.h"
#include "workers/report_channel.h"
#include "station/station_host.h"
#include "system/stop_signals.h"
#include "workers/worker_process.h"

namespace {

// How long the wait for workers' reports may last while a slot waits for its port: the
// presence check between two waits bounds the time from a port appearing to its run.
constexpr int kPresenceLookMs = 50;
// A network slot whose server did not take the connection tries again after this.
constexpr std::chrono::milliseconds kReconnectAfter{500};

enum class SlotState { WaitingForBoard, Running, WaitingForRemoval, Closed };

struct Slot {
    PortSettings settings;
    bool network = false;
    SlotState state = SlotState::WaitingForBoard;
    std::unique_ptr<WorkerProcess> worker;
    ReportReader reader;
    BoardReport report;
    std::chrono::system_clock::time_point startedAt;
    std::vector<std::pair<std::string, std::string>> identity;  // the port's, as the board started
    std::string instance;  // the device node the board was on (PortInstance)
    std::chrono::steady_clock::time_point retryAt{};
    std::size_t boards = 0;
    std::map<BoardResult, std::size_t> results;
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
    bool recorded = true;
    if (plan.record != nullptr) {
        try {
            plan.record->Append(entry);
        } catch (const FileError& e) {
            out.Error(board, std::string(e.what()) + ": this board is not in the record");
            recorded = false;
        }
    }
    if (plan.database != nullptr) {
        try {
            if (const std::optional<std::string> notice = plan.database->Append(RecordLine(entry), LockWait{}))
                out.Error(board, *notice);
        } catch (const RecordError& e) {
            out.Error(board, std::string(e.what()) + ": this board is not in the database's record");
            recorded = false;
        }
    }
    return recorded;
}

StationOutcome RunStation(const std::vector<PortSettings>& slotSettings, const RunLimits& limits,
                          const StationPlan& plan, std::optional<std::size_t> count, HumanOutput& out) {
    StationOutcome outcome;
    std::vector<Slot> slots(slotSettings.size());
    std::vector<std::string> localPorts;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].settings = slotSettings[i];
        slots[i].network = slotSettings[i].Port.find("://") != std::string::npos;
        if (!slots[i].network) localPorts.push_back(slotSettings[i].Port);
    }
    PresenceWatch watch(localPorts);
    for (std::size_t i = 0; i < slots.size(); ++i) out.Idle(i, "waiting for a board");
    std::size_t started = 0;
    bool stopPassedOn = false;

    const auto finishBoard = [&](std::size_t i) {
        Slot& slot = slots[i];
        slot.worker->CloseReports();
        slot.worker->Reap();
        slot.worker.reset();
        out.BoardEnded(i);
        if (StopSignals::StopRequested() && slot.report.result == BoardResult::PortError && slot.report.seconds == 0)
            slot.report.result = BoardResult::Stopped;
        if (NoConnection(slot) && !StopSignals::StopRequested()) {
            --started;
            slot.state = SlotState::WaitingForBoard;
            slot.retryAt = std::chrono::steady_clock::now() + kReconnectAfter;
            return;
        }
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
        out.Idle(i, "waiting for the next board; last " + BoardLine(slot.boards, slot.report));
        slot.state = SlotState::WaitingForRemoval;
    };

    for (;;) {
        const bool stopping = StopSignals::StopRequested();
        if (stopping && !stopPassedOn) {
            for (Slot& slot : slots)
                if (slot.worker) slot.worker->RequestStop();
            stopPassedOn = true;
        }
        (void)watch.Changed();  // takes the queued changes; presence itself is looked at below
        const auto now = std::chrono::steady_clock::now();
        bool anyWaiting = false;
        for (std::size_t i = 0; i < slots.size() && !stopping; ++i) {
            Slot& slot = slots[i];
            // A board that went and whose successor came between two looks is still a new board:
            // its device node is another.
            if (slot.state == SlotState::WaitingForRemoval &&
                (slot.network || !PortPresent(slot.settings.Port) ||
                 (!slot.instance.empty() && PortInstance(slot.settings.Port) != slot.instance)))
                slot.state = SlotState::WaitingForBoard;
            if (slot.state != SlotState::WaitingForBoard && slot.state != SlotState::WaitingForRemoval) continue;
            if (count && started >= *count) continue;
            anyWaiting = true;
            if (slot.state != SlotState::WaitingForBoard || now < slot.retryAt) continue;
            if (!slot.network && !PortPresent(slot.settings.Port)) continue;
            slot.report = BoardReport{};
            slot.report.port = slot.settings.Port;
            slot.report.result = BoardResult::PortError;
            slot.report.message = "the board's process ended without a report";
            slot.reader = ReportReader{};
            slot.startedAt = std::chrono::system_clock::now();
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
        if (anyWaiting) wait = std::min(wait.value_or(kPresenceLookMs), kPresenceLookMs);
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
    return outcome;
}
