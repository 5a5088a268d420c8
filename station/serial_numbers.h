#pragma once
// The file that hands out serial numbers: it holds the next number as decimal text. Every
// slot, process and station that shares it takes its number under the lock on FILE.lock and
// leaves the next one in place atomically, so no number goes out twice and a crash never sets
// the count back.
#include <cstdint>
#include <optional>
#include <string>

#include "programming/serial_stamp.h"

// Where and how each board's number goes, and where the numbers come from.
struct SerialPlan {
    std::uint32_t address = 0;
    SerialFormat format;
    std::string file;
};

// Checks the file before anything else is touched: returns the number the next board would
// take, creating the file with `start` when it is missing and a start is given. Raises
// FileError when the file is missing (and no start given), unreadable, not a number, or
// holds a number the format cannot hold.
std::uint64_t CheckSerialFile(const SerialPlan& plan, std::optional<std::uint64_t> start);

// Takes the next number: under the lock reads it, leaves the one after it in the file
// durably, and returns it. Raises FileError as CheckSerialFile does; then nothing is taken.
std::uint64_t TakeSerialNumber(const SerialPlan& plan);

// One word for a worker's command line ("0x3D000,u32le,/path"); and back.
std::string EncodeSerialPlan(const SerialPlan& plan);
std::optional<SerialPlan> DecodeSerialPlan(const std::string& text);

// A number as the command line gives it: decimal, or 0x and hex digits; nothing otherwise.
std::optional<std::uint64_t> ParseWholeNumber(const std::string& text);
