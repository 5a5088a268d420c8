#pragma once
// Where a station accounts for its units: one line per board, a JSON object. The record file
// beside the station (station_record.h) is one; another store can stand in its place.
#include <optional>
#include <stdexcept>
#include <string>

#include "station/lock_wait.h"

// A line that could not be added. `Written()`: it went out but its flush failed, so it may
// be in the record or not; otherwise it is certainly not there.
class RecordError : public std::runtime_error {
public:
    RecordError(const std::string& text, bool written) : std::runtime_error(text), written_(written) {}
    bool Written() const { return written_; }

private:
    bool written_;
};

class UnitRecord {
public:
    virtual ~UnitRecord() = default;

    // Adds `line` (one JSON object with its line end) whole. Returns what the operator must
    // be told about the record itself ("the record was moved away; a new one started at …"),
    // or nothing. Raises RecordError, or LockWaitAbandoned (then nothing was written).
    virtual std::optional<std::string> Append(const std::string& line, const LockWait& wait) = 0;
};
