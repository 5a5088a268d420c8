/*
 * Reads, creates and advances the serial file, and turns a SerialPlan into one command-line word
 * and back. CheckSerialFile and TakeSerialNumber each hold the lock on FILE.lock from the read
 * until the write is done, so the number read is still the one in the file when it is replaced.
 * NumberIn is the one check of the file's text, used both when the file is read and before a new
 * file is written.
 */
#include "station/serial_numbers.h"

#include <charconv>

#include "station/durable_file.h"

namespace {

// The file's text: digits, then at most one line end (an editor's), nothing else.
std::uint64_t NumberIn(const std::string& text, const SerialPlan& plan) {
    std::string digits = text;
    // Strips "\n" first, then "\r", so "41\r\n" and "41\n" both become "41"; text that ends "\n\r"
    // keeps its "\r" and is refused.
    if (!digits.empty() && digits.back() == '\n') digits.pop_back();
    if (!digits.empty() && digits.back() == '\r') digits.pop_back();
    std::uint64_t number = 0;
    const char* end = digits.data() + digits.size();
    const auto [at, error] = std::from_chars(digits.data(), end, number);
    // Empty text, trailing text such as "12 ", and a value past 2^64-1 (result_out_of_range) all
    // land here.
    if (digits.empty() || error != std::errc() || at != end || digits[0] == '+')
        throw FileError("serial file " + plan.file + " does not hold a number (expected the next serial number in decimal)");
    if (number > plan.format.Highest())
        throw FileError("serial file " + plan.file + " holds " + std::to_string(number) + ", which does not fit " +
                        plan.format.Name() + " (at most " + std::to_string(plan.format.Highest()) + ")");
    return number;
}

}  // namespace

std::uint64_t CheckSerialFile(const SerialPlan& plan, std::optional<std::uint64_t> start) {
    const FileLock lock(plan.file + ".lock");
    std::optional<std::string> text = ReadIfPresent(plan.file);
    if (!text) {
        if (!start)
            throw FileError("serial file " + plan.file + " does not exist (give --serial-start N to create it)");
        // The start is checked before it is written, so a start the format cannot hold never
        // creates the file.
        text = std::to_string(*start) + "\n";
        NumberIn(*text, plan);
        ReplaceDurably(plan.file, *text);
    }
    return NumberIn(*text, plan);
}

std::uint64_t TakeSerialNumber(const SerialPlan& plan) {
    const FileLock lock(plan.file + ".lock");
    const std::optional<std::string> text = ReadIfPresent(plan.file);
    if (!text) throw FileError("serial file " + plan.file + " does not exist any more");
    const std::uint64_t number = NumberIn(*text, plan);
    // Once the format's highest number is taken, the file holds one more than that, and the next
    // NumberIn refuses it.
    ReplaceDurably(plan.file, std::to_string(number + 1) + "\n");
    return number;
}

std::string EncodeSerialPlan(const SerialPlan& plan) {
    return std::to_string(plan.address) + "," + plan.format.Name() + "," + plan.file;
}

std::optional<SerialPlan> DecodeSerialPlan(const std::string& text) {
    // Splits only at the first two commas, so the file path after them may itself hold commas.
    const std::size_t first = text.find(',');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t second = text.find(',', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::optional<std::uint64_t> address = ParseWholeNumber(text.substr(0, first));
    const std::optional<SerialFormat> format = ParseSerialFormat(text.substr(first + 1, second - first - 1));
    // The address must fit 32 bits.
    if (!address || *address > UINT32_MAX || !format) return std::nullopt;
    return SerialPlan{static_cast<std::uint32_t>(*address), *format, text.substr(second + 1)};
}

std::optional<std::uint64_t> ParseWholeNumber(const std::string& text) {
    // Needs more than two characters: "0x" alone is read as decimal, stops at 'x' and is refused;
    // "0x10" gives 16, and "" gives nothing because from equals end.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* from = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    std::uint64_t value = 0;
    const auto [at, error] = std::from_chars(from, end, value, hex ? 16 : 10);
    if (from == end || error != std::errc() || at != end) return std::nullopt;
    return value;
}
