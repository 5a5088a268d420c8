#pragma once
// How one board's run ended, as the summary, the JSON and the exit status name it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class BoardResult { Success, DeviceFailure, NoAnswer, PortError, ImageError, Timeout, Stopped };

// "success", "device-failure", "no-answer", "port-error", "image-error", "timeout", "stopped".
const char* ResultName(BoardResult result);
// 0, 1, 2, 3, 4, 5, 130. The command's status is the highest of its boards'.
int ExitStatusOf(BoardResult result);
// The result a log line stands for when a run ends with it: the three verdicts.
bool VerdictOf(const std::string& line, BoardResult& result);

// Exit status of a usage error: the command touched nothing.
inline constexpr int UsageExitStatus = 64;
// Exit status when the report or a listing could not be written to standard output.
inline constexpr int OutputErrorExitStatus = 74;
// Exit status when a board's line could not be added to --record (or the record not opened).
inline constexpr int RecordErrorExitStatus = 74;

struct BoardReport {
    std::string port;
    BoardResult result = BoardResult::Stopped;
    std::string message;      // the last message: the verdict, the error, where it stopped
    std::string advice;       // after a port that would not open: what the operator can do
    double seconds = 0;       // from opening the port to the end
    double cpuSeconds = 0;    // processor time of the board's process in that while
    std::size_t blocksWritten = 0;
    std::size_t resends = 0;  // packets sent again after a reply that did not confirm them
    std::size_t blockFailures = 0;  // "Сбой блока памяти" lines
    std::string crc;          // the checksum planted in this board's image ("0x1A2B"); empty before it
    std::optional<std::uint64_t> serial;  // the serial number this board took (--serial-at)
    // Kept by the station while it relays, never sent by the worker: whether the worker's
    // own report came, and the last address it told ("0x2C000").
    bool fromWorker = false;
    std::string lastAddress;
    std::optional<std::string> label;     // the label scanned for this board (--next scan)
};

// The command's exit status: the highest of its boards'. After a stop signal a board whose
// verdict is in keeps its result (a signal a moment after the device said it was programmed
// does not undo that); every other board counts as stopped (130).
int CommandExitStatus(const std::vector<BoardReport>& reports, bool stopRequested);
