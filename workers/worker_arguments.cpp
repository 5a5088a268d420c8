/*
 * Turns a board's port settings and a run's limits into single comma-separated words and back.
 * Settings go through one table of fields, each with its inclusive range and two accessors, so
 * encoding and decoding walk the same fields in the same order. The reset text and the port's name
 * follow the numbers. Decoding gives nothing when a number is malformed or out of range, a comma
 * is missing, or the reset text is not already in stored form.
 */
#include "workers/worker_arguments.h"

#include "port/reset_sequence.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Each field as it is read and written, with the range it may take.
struct Field {
    // Inclusive bounds a decoded value must lie within; one value outside them makes the whole
    // word fail to decode.
    std::int64_t lowest;
    std::int64_t highest;
    std::function<std::int64_t(const PortSettings&)> get;
    std::function<void(PortSettings&, std::int64_t)> set;
};

// One line per field keeps the list readable; the macro only spells out its two accessors.
#define M256_FIELD(member, low, high)                                                        \
    Field {                                                                                  \
        low, high, [](const PortSettings& s) { return static_cast<std::int64_t>(s.member); }, \
            [](PortSettings& s, std::int64_t v) { s.member = static_cast<decltype(s.member)>(v); } \
    }

// Built once, on the first call, as a function-local static. The order of its entries is the order
// of the numbers in the word, so moving or inserting a field changes the format that both sides
// read.
const std::vector<Field>& Fields() {
    // The full signed 32-bit span, for fields that may take any such value.
    constexpr std::int64_t i32lo = INT32_MIN, i32hi = INT32_MAX;
    static const std::vector<Field> fields = {
        M256_FIELD(BaudRate, 0, br256000),
        M256_FIELD(CustomBaudRate, i32lo, i32hi),
        M256_FIELD(DataBits, 0, dbEight),
        M256_FIELD(StopBits, 0, sbTwoStopBits),
        M256_FIELD(Parity.Bits, 0, prSpace),
        M256_FIELD(Parity.Check, 0, 1),
        M256_FIELD(Parity.Replace, 0, 1),
        M256_FIELD(Parity.ReplaceChar, 0, 255),
        M256_FIELD(FlowControl.ControlDTR, 0, dtrHandshake),
        M256_FIELD(FlowControl.ControlRTS, 0, rtsToggle),
        M256_FIELD(FlowControl.OutCTSFlow, 0, 1),
        M256_FIELD(FlowControl.OutDSRFlow, 0, 1),
        M256_FIELD(FlowControl.DSRSensitivity, 0, 1),
        M256_FIELD(FlowControl.TxContinueOnXoff, 0, 1),
        M256_FIELD(FlowControl.XonXoffOut, 0, 1),
        M256_FIELD(FlowControl.XonXoffIn, 0, 1),
        M256_FIELD(FlowControl.XonChar, 0, 255),
        M256_FIELD(FlowControl.XoffChar, 0, 255),
        M256_FIELD(EventChar, 0, 255),
        M256_FIELD(DiscardNull, 0, 1),
        M256_FIELD(InputSize, 0, UINT32_MAX),
        M256_FIELD(OutputSize, 0, UINT32_MAX),
        M256_FIELD(Timeouts.ReadInterval, i32lo, i32hi),
        M256_FIELD(Timeouts.ReadTotalMultiplier, i32lo, i32hi),
        M256_FIELD(Timeouts.ReadTotalConstant, i32lo, i32hi),
        M256_FIELD(Timeouts.WriteTotalMultiplier, i32lo, i32hi),
        M256_FIELD(Timeouts.WriteTotalConstant, i32lo, i32hi),
    };
    return fields;
}

#undef M256_FIELD

}  // namespace

// Each field becomes a decimal number and a comma, so two fields holding 5 and 8 would begin the
// word with "5,8,".
std::string EncodeWorkerSettings(const PortSettings& settings) {
    std::string text;
    for (const Field& field : Fields()) text += std::to_string(field.get(settings)) + ",";
    // A reset sequence holds no comma; the port's name, last, may.
    return text + StoredResetText(settings.Reset) + "," + settings.Port;
}

std::optional<PortSettings> DecodeWorkerSettings(const std::string& text) {
    PortSettings settings;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (const Field& field : Fields()) {
        std::int64_t value = 0;
        // For a signed type, from_chars takes a leading minus and stops at the first non-digit.
        const auto [next, error] = std::from_chars(at, end, value);
        // The character after the number must be a comma, so "12x," and a number that ends the
        // text are both rejected. The test next == end comes first, so *next is never read past
        // the text.
        if (error != std::errc() || next == end || *next != ',' || value < field.lowest || value > field.highest)
            return std::nullopt;
        field.set(settings, value);
        // Steps past the comma to the next number.
        at = next + 1;
    }
    // The reset text holds no comma, so the first comma after the numbers ends it; everything
    // after it, commas included, is the port's name, which may be empty.
    const char* const comma = std::find(at, end, ',');
    if (comma == end) return std::nullopt;
    settings.Reset.assign(at, comma);
    // Text that StoredResetText would change is rejected, so a decoded word encodes back to the
    // same reset text.
    if (StoredResetText(settings.Reset) != settings.Reset) return std::nullopt;
    settings.Port.assign(comma + 1, end);
    return settings;
}

namespace {

// The whole range must be unsigned digits. An empty range, a sign or any trailing character gives
// nothing; "12" gives 12, and "12a" gives nothing.
std::optional<std::uint64_t> ReadWhole(const char* from, const char* to) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(from, to, value);
    if (from == to || error != std::errc() || end != to) return std::nullopt;
    return value;
}

}  // namespace

// A 90-second limit with no resend limit gives "90000,-".
std::string EncodeWorkerLimits(const RunLimits& limits) {
    const auto word = [](bool on, std::uint64_t value) { return on ? std::to_string(value) : std::string("-"); };
    return word(limits.time.has_value(), limits.time ? static_cast<std::uint64_t>(limits.time->count()) : 0) + "," +
           word(limits.resendsPerBlock.has_value(), limits.resendsPerBlock.value_or(0));
}

std::optional<RunLimits> DecodeWorkerLimits(const std::string& text) {
    // The first comma splits the word into the time and the resends.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* const middle = begin + comma;
    RunLimits limits;
    // Exactly "-" leaves the limit off; anything else must be a whole number.
    if (text.compare(0, comma, "-") != 0) {
        const std::optional<std::uint64_t> ms = ReadWhole(begin, middle);
        // Capped at INT64_MAX, so the value survives the cast to the signed count that
        // milliseconds holds.
        if (!ms || *ms > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        limits.time = std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
    }
    // This part runs to the end of the text, so "1,2,3" leaves "2,3", which ReadWhole rejects.
    if (text.compare(comma + 1, std::string::npos, "-") != 0) {
        const std::optional<std::uint64_t> resends = ReadWhole(middle + 1, end);
        // Matters where size_t is narrower than 64 bits.
        if (!resends || *resends > SIZE_MAX) return std::nullopt;
        limits.resendsPerBlock = static_cast<std::size_t>(*resends);
    }
    return limits;
}
