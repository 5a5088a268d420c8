#include "workers/board_worker.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <exception>
#include <string>

#include "cli/board_report.h"
#include "system/cpu_time.h"
#include "station/durable_file.h"
#include "workers/front_log.h"
#include "workers/report_channel.h"
#include "workers/run_limits.h"
#include "system/stop_signals.h"
#include "cli/human_output.h"
#include "programming/waiting_port.h"
#include "programming/error_box_text.h"
#include "port/port_list.h"
#include "port/com_port_error.h"
#include "port/line_port.h"
#include "programming/block_protocol.h"
#include "programming/board_reset.h"
#include "port/reset_sequence.h"
#include "programming/clock.h"
#include "programming/held_write_notice.h"
#include "programming/hex_text.h"
#include "programming/image.h"
#include "programming/program_device.h"
#include "programming/run_state.h"
#include "programming/run_view.h"
#include "programming/serial_stamp.h"
#include "station/station_host.h"
#include "station/database_counter.h"
#include "station/odbc_connection.h"
#include "programming/station.h"

namespace {

// The run's view: passes the progress on and takes the window's place at its event points,
// where a stop signal becomes the stop flag, as a click on "Остановить" would. A block's
// progress and address wait for the next event point, which comes right after the next
// packet's write (or the start byte's), while the line carries it: they reach the front end
// as soon, and cost nothing between a reply and the packet after it.
class WorkerView final : public RunView {
public:
    WorkerView(ReportWriter& reports, Log& log, LimitedPort& limits) : reports_(reports), log_(log), limits_(limits) {}

    void SetProgress(std::uint32_t value) override {
        ++blocksWritten;
        // A corrupt reply is resent without a line of the run's own, and short ones are told
        // only every eleventh time: each resend the report counts is in the log too.
        if (const std::size_t sends = limits_.SendsOfBlock(); sends > 1) {
            const std::size_t resends = sends - 1;
            log_.AppendLine(BlockName(address) + " took " + std::to_string(resends) + (resends == 1 ? " resend" : " resends"));
        }
        reports_.Hold(ReportKind::Progress, std::to_string(value));
    }
    void SetAddressText(const std::string& text) override {
        ++blocksStarted;
        address = text;
        reports_.Hold(ReportKind::Address, text);
    }
    void ProcessPendingEvents() override { LookInsideCollection(); }
    void LookInsideCollection() override {
        reports_.Flush();
        const auto now = std::chrono::steady_clock::now();
        limits_.Check(now);
        // A device that has been started gives its verdict within 300 ms: a stop then waits
        // for it, so that a started device is never reported as stopped.
        if (StopFlag || limits_.AwaitingVerdict(now)) return;
        // A front end that has gone cannot be told anything more: the run stops as well.
        if (StopSignals::StopRequested() || reports_.Broken()) {
            StopFlag = true;
            stopped = true;
            log_.AppendLine("Программирование прервано");
        }
    }

    std::size_t blocksWritten = 0;
    std::size_t blocksStarted = 0;
    std::string address;
    bool stopped = false;

private:
    ReportWriter& reports_;
    Log& log_;
    LimitedPort& limits_;
};

// The system's clock; what the worker holds back for its front end goes out before it
// sleeps (the last block's progress before the device's pause).
class WorkerClock final : public Clock {
public:
    explicit WorkerClock(ReportWriter& reports) : reports_(reports) {}
    std::uint32_t TickCount() override { return clock_.TickCount(); }
    void Sleep(std::uint32_t milliseconds) override {
        reports_.Flush();
        clock_.Sleep(milliseconds);
    }
    std::uint64_t MicrosecondsToTick(std::uint32_t tick) override { return clock_.MicrosecondsToTick(tick); }

private:
    ReportWriter& reports_;
    SteadyClock clock_;
};

std::string Percent(std::size_t blocksWritten) {
    const std::uint64_t done = std::uint64_t{blocksWritten} * 256;
    return std::to_string(done * 100 / std::uint64_t{AppAreaSize}) + " % written";
}

std::string Seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000);
    return text;
}

// Where a run that ended early stood: at a block, in the device's pause with the device not
// started, or past the start byte with no verdict.
std::string WhereItStood(const WorkerView& view, const LimitedPort& limited) {
    if (view.blocksWritten * BlockSize < AppAreaSize)
        return "at " + (view.address.empty() ? std::string("the start") : BlockName(view.address)) + ", " +
               Percent(view.blocksWritten);
    if (limited.StartByteSent())
        return "after the start byte: the image was written and the start byte sent, but the device gave no verdict";
    return "in the device's pause: the image was written, the device was not started";
}

// The time a run took when its limit ended it, beside the limit: ending takes a moment
// (the look that finds the limit, the line's last wait).
std::string TimedOutAfter(std::chrono::milliseconds limit, std::chrono::steady_clock::time_point began) {
    const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    char text[96];
    std::snprintf(text, sizeof text, "timed out after %.1f s (limit %s)", taken, Seconds(limit).c_str());
    return text;
}

// The number from the database's counter that the front end handed over: a stop or the time
// limit ends the wait for the server.
std::uint64_t TakeHandedNumber(DatabaseCounter* counter, LimitedPort& limited) {
    if (counter == nullptr) throw FileError("no serial file and no database were given for the serial numbers");
    LockWait wait;
    wait.giveUp = [&limited] { return StopSignals::StopRequested() || limited.Check(std::chrono::steady_clock::now()); };
    return counter->Take(wait);
}

}  // namespace

int RunBoard(const PortSettings& settings, const RunLimits& limits, const std::optional<SerialPlan>& serial,
             int reportFd) {
    StopSignals::ForgetWakePipe();
    const auto began = std::chrono::steady_clock::now();
    ReportWriter reports(reportFd);
    BoardReport report;
    report.port = settings.Port;
    std::size_t failures = 0;
    FrontLog log(
        [&](const std::string& line) {
            if (line.rfind("Сбой блока памяти", 0) == 0) ++failures;
            if (report.crc.empty() && line.rfind("CRC=0x", 0) == 0) report.crc = line.substr(4);
            reports.Send(ReportKind::Line, line);
        },
        false);
    const std::unique_ptr<LinePort> line = MakeLinePort(settings);  // closed on every way out
    PortWatch watch(*line);
    WaitingPort port(*line, watch);
    LimitedPort limited(port, limits, began);
    WorkerView view(reports, log, limited);
    // A write that flow control holds back looks for a stop or the time limit after each
    // step of waiting, as the run's event points do.
    SteadyClock heldClock;
    HeldWriteNotice held(log, heldClock, settings.FlowControl);
    line->SetWriteGiveUp([&view, &held] {
        held.Asked();
        view.ProcessPendingEvents();
        return StopFlag;
    });
    WorkerClock clock(reports);

    // A serial server's line takes seconds to open when the far side is slow: a stop or the
    // time limit ends the open itself.
    line->SetOpenCut([&] {
        return StopSignals::StopRequested() || reports.Broken() || limited.Check(std::chrono::steady_clock::now());
    });
    // The database's connection is made while the port opens and the board resets: at the
    // first packet only the counter's transaction is left to wait for.
    std::unique_ptr<DatabaseCounter> databaseCounter;
    if (serial && serial->file.empty()) {
        databaseCounter = HandedDatabaseCounter(serial->format.Highest(), StationName());
        if (databaseCounter) databaseCounter->Warm();
    }
    try {
        line->PortOpen();
        StopFlag = false;
        // A stop that came while a local port was opening counts at the run's first event point.
        const ResetSequence reset = ResetSequence::Parse(settings.Reset);
        Station station{limited, clock, log, view, port};
        station.reset = &reset;
        if (serial)
            station.beforeFirstPacket = [&] {
                // From here on the number is used up: the first packet goes out whatever comes.
                if (serial->file.empty()) {
                    report.serial = TakeHandedNumber(databaseCounter.get(), limited);
                } else {
                    LockWait wait;
                    wait.giveUp = [&] { return StopSignals::StopRequested() || limited.Check(std::chrono::steady_clock::now()); };
                    wait.tell = [&](const std::string& text) { reports.Send(ReportKind::Line, text); };
                    report.serial = SerialFile(*serial).Take(wait);
                }
                StampSerialNumber(serial->address, *report.serial, serial->format);
                reports.Send(ReportKind::Line, "serial " + std::to_string(*report.serial) + " at 0x" +
                                                   FormatHex(serial->address, 5));
            };
        ProgramDevice(station);
        StopFlag = true;
        line->PortClose();
        if (limited.Limit() == LimitedPort::Reached::Time) {
            report.result = BoardResult::Timeout;
            report.message = TimedOutAfter(*limits.time, began) + " " + WhereItStood(view, limited);
        } else if (limited.Limit() == LimitedPort::Reached::Resends) {
            report.result = BoardResult::Timeout;
            report.message = "gave up on block 0x" + FormatHex(limited.HeldBackAddress(), 4) + " after " +
                             std::to_string(*limits.resendsPerBlock) + " resends, " + Percent(view.blocksWritten);
        } else if (view.stopped) {
            report.result = BoardResult::Stopped;
            report.message = "stopped " + WhereItStood(view, limited);
        } else if (!VerdictOf(log.LastLine(), report.result)) {
            report.result = BoardResult::Stopped;
            report.message = log.LastLine();
        } else {
            report.message = log.LastLine();
        }
    } catch (const EBoardReset& e) {
        report.result = BoardResult::PortError;
        report.message = ErrorBoxText(e.what());
        report.advice = e.Advice();
    } catch (const EComPort& e) {
        if (e.Error() == ECANCELED && limited.Limit() == LimitedPort::Reached::Time) {
            report.result = BoardResult::Timeout;
            report.message = TimedOutAfter(*limits.time, began) + " while opening " + settings.Port;
        } else if (e.Error() == ECANCELED) {
            report.result = BoardResult::Stopped;
            report.message = "stopped while opening " + settings.Port;
        } else {
            report.result = BoardResult::PortError;
            report.message = ErrorBoxText(e.what());
            report.advice = PortOpenAdviceFor(settings.Port, e);
        }
    } catch (const LockWaitAbandoned& e) {
        // Stopped, or out of time, while another held the serial file or the database's
        // counter kept the board waiting: no number was taken.
        const bool timedOut = limited.Limit() == LimitedPort::Reached::Time;
        report.result = timedOut ? BoardResult::Timeout : BoardResult::Stopped;
        if (serial && serial->file.empty())
            report.message = (timedOut ? "timed out after " + Seconds(*limits.time) + " waiting for the database"
                                       : std::string(e.what())) +
                             ": nothing was sent, no number was taken";
        else
            report.message = timedOut ? "timed out after " + Seconds(*limits.time) + " " + std::string(e.what()).substr(8)
                                      : std::string(e.what());
    } catch (const NumberTakenUnconfirmed& e) {
        // The number is used up, though the board was not programmed: its record names it.
        report.serial = e.Number();
        report.result = BoardResult::ImageError;
        report.message = "serial " + std::to_string(e.Number()) + " was taken, but the disk did not confirm the serial file (" +
                         e.what() + "); this board was not programmed";
    } catch (const DatabaseError& e) {
        // The board is not programmed, the slot goes on with the next.
        report.result = BoardResult::ImageError;
        report.message = e.what();
        report.advice = "nothing was sent to this board: check that the database server is up and reachable from "
                        "this station, then put the board back";
    } catch (const FileError& e) {
        // The serial file failed: nothing was sent, no number was taken.
        report.result = BoardResult::ImageError;
        report.message = e.what();
    } catch (const std::exception& e) {
        report.result = BoardResult::PortError;
        report.message = ErrorBoxText(e.what());
    }

    report.blocksWritten = view.blocksWritten;
    // Each block's first packet is not a resend; one in flight when a stop came is neither.
    const std::size_t writes = port.Writes();
    report.resends = writes > view.blocksStarted ? writes - view.blocksStarted : 0;
    report.blockFailures = failures;
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    report.cpuSeconds = ProcessCpuSeconds();
    reports.Send(ReportKind::Result, EncodeReport(report));
    return ExitStatusOf(report.result);
}
