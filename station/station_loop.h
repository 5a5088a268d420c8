#pragma once
// --loop: each port is a slot that programs board after board. A slot whose port is there
// starts at once; after a board ends, whatever its result, the slot waits until its port
// has gone and come back (the next board's adapter, or the fixture switching it), then
// programs again. A network slot's next board is the next connection the server accepts.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_report.h"
#include "cli/human_output.h"
#include "workers/run_limits.h"
#include "station/serial_numbers.h"
#include "station/station_record.h"
#include "port/port_settings.h"
#include "station/unit_record.h"

// What every board shares beyond its port: the serial plan, and the record with what each
// of its lines says of the station and the image.
struct StationPlan {
    std::optional<SerialPlan> serial;
    StationRecord* record = nullptr;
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
};

// Runs the slots until `count` boards in all have ended (nothing: until a stop), every slot
// has stopped, or a stop was requested; then prints each slot's tally and the station's.
StationOutcome RunStation(const std::vector<PortSettings>& slots, const RunLimits& limits, const StationPlan& plan,
                          std::optional<std::size_t> count, HumanOutput& out);
