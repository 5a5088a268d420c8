#include "station/serial_numbers.h"

#include <charconv>
#include <string_view>

#include "station/durable_file.h"

namespace {

// The text as single bytes: UTF-8 without its mark, or UTF-16 (with its mark) whose units are
// all ASCII. Editors on Windows save so (Notepad's "UTF-8" and "Unicode", PowerShell's `>`).
// Any other encoding is named, so the operator knows what to save the file as.
std::string PlainText(const std::string& text, const SerialPlan& plan) {
    using namespace std::string_view_literals;
    const auto starts = [&](std::string_view mark) { return std::string_view(text).substr(0, mark.size()) == mark; };
    const std::string refusal = "serial file " + plan.file + " is ";
    const std::string advice = "; save it as plain text (ASCII or UTF-8) holding the next serial number";
    if (starts("\xFF\xFE\x00\x00"sv) || starts("\x00\x00\xFE\xFF"sv)) throw SerialFileRefused(refusal + "UTF-32" + advice);
    if (starts("\xEF\xBB\xBF"sv)) return text.substr(3);
    const bool little = starts("\xFF\xFE"sv);
    if (little || starts("\xFE\xFF"sv)) {
        if (text.size() % 2 != 0) throw SerialFileRefused(refusal + "UTF-16 cut short (an odd number of bytes)" + advice);
        std::string plain;
        for (std::size_t i = 2; i < text.size(); i += 2) {
            const auto low = static_cast<unsigned char>(text[little ? i : i + 1]);
            const auto high = static_cast<unsigned char>(text[little ? i + 1 : i]);
            if (high != 0 || low >= 0x80) throw SerialFileRefused(refusal + "UTF-16 with characters other than digits" + advice);
            plain += static_cast<char>(low);
        }
        return plain;
    }
    if (text.find('\0') != std::string::npos)
        throw SerialFileRefused(refusal + "UTF-16 or UTF-32 without a byte order mark" + advice);
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            throw SerialFileRefused(refusal + "not ASCII (an 8-bit code page, or a mark this program does not know)" + advice);
    return text;
}

// Every wait for the file's lock names the file.
std::string LockOf(const SerialPlan& plan) { return plan.file + ".lock"; }
std::string WhatFor(const SerialPlan& plan) { return "the serial file " + plan.file; }

}  // namespace

std::uint64_t SerialNumberIn(const std::string& text, const SerialPlan& plan) {
    // Digits, then at most one line end (an editor's), nothing else.
    std::string digits = PlainText(text, plan);
    if (!digits.empty() && digits.back() == '\n') digits.pop_back();
    if (!digits.empty() && digits.back() == '\r') digits.pop_back();
    std::uint64_t number = 0;
    const char* end = digits.data() + digits.size();
    const auto [at, error] = std::from_chars(digits.data(), end, number);
    if (digits.empty() || error != std::errc() || at != end || digits[0] == '+')
        throw SerialFileRefused("serial file " + plan.file + " does not hold a number (expected the next serial number in decimal)");
    if (number > plan.format.Highest())
        throw SerialFileRefused("serial file " + plan.file + " holds " + std::to_string(number) + ", which does not fit " +
                                plan.format.Name() + " (at most " + std::to_string(plan.format.Highest()) + ")");
    return number;
}

std::uint64_t SerialFile::Prepare(std::optional<std::uint64_t> start, const LockWait& wait) {
    const FileLock lock(LockOf(plan_), wait, WhatFor(plan_));
    std::optional<std::string> text = ReadIfPresent(plan_.file);
    if (!text) {
        if (!start)
            throw SerialFileRefused("serial file " + plan_.file + " does not exist (give --serial-start N to create it)");
        text = std::to_string(*start) + "\n";
        SerialNumberIn(*text, plan_);
        ReplaceDurably(plan_.file, *text);
    }
    return SerialNumberIn(*text, plan_);
}

std::uint64_t SerialFile::Next(const LockWait& wait) {
    const FileLock lock(LockOf(plan_), wait, WhatFor(plan_));
    const std::optional<std::string> text = ReadIfPresent(plan_.file);
    if (!text) throw SerialFileRefused("serial file " + plan_.file + " does not exist");
    return SerialNumberIn(*text, plan_);
}

std::uint64_t SerialFile::Take(const LockWait& wait) {
    const FileLock lock(LockOf(plan_), wait, WhatFor(plan_));
    // A stop that came while the lock was being taken still keeps the number in the file.
    if (wait.giveUp && wait.giveUp()) throw LockWaitAbandoned("stopped while waiting for the lock on " + WhatFor(plan_));
    const std::optional<std::string> text = ReadIfPresent(plan_.file);
    if (!text) throw SerialFileRefused("serial file " + plan_.file + " does not exist any more");
    const std::uint64_t number = SerialNumberIn(*text, plan_);
    try {
        // Written back as plain text, whatever the editor saved it as.
        ReplaceDurably(plan_.file, std::to_string(number + 1) + "\n");
    } catch (const UnconfirmedReplace& e) {
        // Renamed into place: every reader already sees the next number, so this one is gone.
        throw NumberTakenUnconfirmed(e.what(), number);
    }
    return number;
}

std::string EncodeSerialPlan(const SerialPlan& plan) {
    return std::to_string(plan.address) + "," + plan.format.Name() + "," + plan.file;
}

std::optional<SerialPlan> DecodeSerialPlan(const std::string& text) {
    const std::size_t first = text.find(',');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t second = text.find(',', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::optional<std::uint64_t> address = ParseWholeNumber(text.substr(0, first));
    const std::optional<SerialFormat> format = ParseSerialFormat(text.substr(first + 1, second - first - 1));
    if (!address || *address > UINT32_MAX || !format) return std::nullopt;
    return SerialPlan{static_cast<std::uint32_t>(*address), *format, text.substr(second + 1)};
}

std::optional<std::uint64_t> ParseWholeNumber(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* from = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    std::uint64_t value = 0;
    const auto [at, error] = std::from_chars(from, end, value, hex ? 16 : 10);
    if (from == end || error != std::errc() || at != end) return std::nullopt;
    return value;
}
