#pragma once
// --record FILE: one JSON object per board run, one line each, appended the moment the board
// ends and on the disk before the slot takes its next board. Every slot, process and station
// that shares the file appends under its lock, so lines never interleave; a torn last line
// that a crash left is set aside whole when the record is opened, never appended to.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/board_report.h"
#include "station/durable_file.h"

// What the record says of one board beyond its BoardReport.
struct RecordEntry {
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    std::string station;
    std::string slot;  // the port as the command line named it
    std::vector<std::pair<std::string, std::string>> port;  // PortIdentity
    std::string image;
    std::string imageSha256;
    std::string tool;
    BoardReport report;
};

// The object's line, with its line end: "start", "end", "station", "slot", "port", "image",
// "image_sha256", "crc", "serial", "result", "message", "seconds", "resends", "tool".
std::string RecordLine(const RecordEntry& entry);

// UTC, ISO 8601 with milliseconds: "2026-12-17T13:04:24.512Z".
std::string UtcTimeText(std::chrono::system_clock::time_point time);

class StationRecord {
public:
    // Opens (or creates) the record and sets a torn last line aside into a file beside it.
    // Raises FileError when the record cannot be opened or mended.
    explicit StationRecord(const std::string& path);

    // What was set aside at the opening, for the operator; nothing when the record was whole.
    const std::optional<std::string>& Notice() const { return notice_; }

    // Appends the line under the lock and flushes it to the disk. Raises FileError.
    void Append(const RecordEntry& entry);

private:
    AppendOnlyFile file_;
    std::optional<std::string> notice_;
};
