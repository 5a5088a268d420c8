#pragma once
// --loop: each port is a slot that programs board after board. After a board ends, whatever
// its result, the slot waits for its next board as StationRules say: its port gone and back
// (the next board's adapter, or the fixture switching it), a modem line that went off and
// came on again (a fixture whose adapter stays), the operator's scan on standard input, or
// (a network slot, asked for) the next connection the server accepts.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_report.h"
#include "cli/human_output.h"
#include "station/next_board.h"
#include "station/serial_numbers.h"
#include "station/station_record.h"
#include "workers/run_limits.h"
#include "port/port_settings.h"
#include "station/unit_record.h"

// What every board shares beyond its port: the serial plan, and the record with what each
// of its lines says of the station and the image.
struct StationPlan {
    std::optional<SerialPlan> serial;
    UnitRecord* record = nullptr;    // the record file
    UnitRecord* database = nullptr;  // the database's record, beside or in place of the file
    RecordEntry recordTemplate;
    bool Records() const { return record != nullptr || database != nullptr; }
};

// Adds the board's line to the record, if there is one. False, with the error shown for the
// board, when the line could not be written.
// `port` is the port's identity (PortIdentity) as it was when the board started: by the end
// an operator may have pulled the adapter already.
bool RecordBoard(const StationPlan& plan, const std::string& slot, std::chrono::system_clock::time_point start,
                 const std::vector<std::pair<std::string, std::string>>& port, const BoardReport& report,
                 HumanOutput& out, std::size_t board);

struct StationOutcome {
    std::vector<BoardReport> reports;  // every board, in the order they ended
    bool recordFailed = false;         // a slot stopped because its record line failed
    // How many of `reports` had ended before a stop was requested (all of them without one):
    // a stop does not change what those boards' results were.
    std::size_t endedBeforeStop = 0;
    bool portFailed = false;           // a slot stopped because its port cannot tell a board
};

// The station's exit status: the highest of its boards' results, where a board that a stop
// cut short counts as stopped (130). A stop while every slot waits for its next board adds
// nothing: a shift ended by Ctrl+C after all successes exits 0, after a port error 3.
int StationExitStatus(const StationOutcome& outcome);

// Runs the slots until `count` boards in all have ended (nothing: until a stop), every slot
// has stopped, standard input has ended (--next scan), or a stop was requested; then prints
// each slot's tally and the station's.
StationOutcome RunStation(const std::vector<PortSettings>& slots, const RunLimits& limits, const StationPlan& plan,
                          const StationRules& rules, std::optional<std::size_t> count, HumanOutput& out);
