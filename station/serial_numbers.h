#pragma once
// The file that hands out serial numbers: it holds the next number as decimal text. Every
// slot, process and station that shares it takes its number under the lock on FILE.lock
// beside the file the name leads to, and leaves the next one in place atomically, so no
// number goes out twice and a crash never sets the count back.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "station/durable_file.h"
#include "programming/serial_stamp.h"
#include "station/serial_counter.h"

// Where and how each board's number goes, and where the numbers come from.
struct SerialPlan {
    std::uint32_t address = 0;
    SerialFormat format;
    std::string file;  // resolved once at the start (ResolvedPath): every worker uses that file
};

// The file's content is not a number the plan can use: the operator must mend the file.
class SerialFileRefused : public FileError {
public:
    explicit SerialFileRefused(const std::string& text) : FileError(text) {}
};

// A number taken whose store did not confirm the taking durably (the serial file's folder
// flush failed after its rename): the number is used up all the same.
class NumberTakenUnconfirmed : public FileError {
public:
    NumberTakenUnconfirmed(const std::string& text, std::uint64_t number) : FileError(text), number_(number) {}
    std::uint64_t Number() const { return number_; }

private:
    std::uint64_t number_;
};

class SerialFile final : public SerialCounter {
public:
    explicit SerialFile(SerialPlan plan) : plan_(std::move(plan)) {}

    // Creates the file with `start` when it is missing; then as Next.
    std::uint64_t Prepare(std::optional<std::uint64_t> start, const LockWait& wait);
    // Raise SerialFileRefused for a missing file or one whose content is no usable number,
    // FileError when it cannot be read or locked, NumberTakenUnconfirmed as said above.
    std::uint64_t Next(const LockWait& wait) override;
    std::uint64_t Take(const LockWait& wait) override;

private:
    SerialPlan plan_;
};

// The number in a serial file's text: decimal digits and at most one line end, as plain text,
// UTF-8 with a byte order mark, or UTF-16 with one. Raises SerialFileRefused naming `file`.
std::uint64_t SerialNumberIn(const std::string& text, const SerialPlan& plan);

// One word for a worker's command line ("0x3D000,u32le,/path"); and back.
std::string EncodeSerialPlan(const SerialPlan& plan);
std::optional<SerialPlan> DecodeSerialPlan(const std::string& text);

// A number as the command line gives it: decimal, or 0x and hex digits; nothing otherwise.
std::optional<std::uint64_t> ParseWholeNumber(const std::string& text);
