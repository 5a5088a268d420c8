/*
 * Turns each line setting into the text it is stored and shown as by indexing a fixed table with
 * the enum's value, and turns a text back by a case-folded linear search that falls back to a
 * default. Because both directions use the table index as the enum value, each table's order must
 * follow its enum's order. The flow-control summary is derived from four switches, and applying it
 * first clears them all.
 */
#include "settings/setting_texts.h"

#include <array>
#include <cstddef>

namespace {

// Each text's position is the TBaudRate value it names, with "Custom" at index 0.
constexpr std::array<const char*, 16> kBaudRates = {
    "Custom", "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
    "14400",  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
constexpr std::array<const char*, 4> kDataBits = {"5", "6", "7", "8"};
constexpr std::array<const char*, 3> kStopBits = {"1", "1.5", "2"};
constexpr std::array<const char*, 5> kParity = {"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<const char*, 4> kFlowControl = {"Hardware", "Software", "None", "Custom"};

// Only ASCII A to Z fold, so the bytes of multi-byte UTF-8 letters match only in the same case.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Index of text among the items, or `fallback`.
template <std::size_t N>
std::size_t FindText(const std::array<const char*, N>& items, const std::string& text,
                     std::size_t fallback) {
    for (std::size_t i = 0; i < N; ++i)
        if (EqualsIgnoringCase(items[i], text)) return i;
    return fallback;
}

}  // namespace

// Texts of different lengths never match; "none" matches "None" because 'n' and 'N' both fold to
// 'n'.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

std::span<const char* const> BaudRateTexts() { return kBaudRates; }
std::span<const char* const> DataBitsTexts() { return kDataBits; }
std::span<const char* const> StopBitsTexts() { return kStopBits; }
std::span<const char* const> ParityTexts() { return kParity; }
std::span<const char* const> FlowControlTexts() { return kFlowControl; }

// at() throws std::out_of_range for an enum value past the table's end.
std::string BaudRateText(TBaudRate rate) { return kBaudRates.at(static_cast<std::size_t>(rate)); }
std::string DataBitsText(TDataBits bits) { return kDataBits.at(static_cast<std::size_t>(bits)); }
std::string StopBitsText(TStopBits bits) { return kStopBits.at(static_cast<std::size_t>(bits)); }
std::string ParityText(TParityBits bits) { return kParity.at(static_cast<std::size_t>(bits)); }

TBaudRate MatchBaudRate(const std::string& text) {
    return static_cast<TBaudRate>(FindText(kBaudRates, text, br9600));
}
TDataBits MatchDataBits(const std::string& text) {
    return static_cast<TDataBits>(FindText(kDataBits, text, dbEight));
}
TStopBits MatchStopBits(const std::string& text) {
    return static_cast<TStopBits>(FindText(kStopBits, text, sbOneStopBit));
}
TParityBits MatchParity(const std::string& text) {
    return static_cast<TParityBits>(FindText(kParity, text, prNone));
}

// One XON/XOFF direction alone with RTS disabled and no CTS is neither "None" nor "Software", so
// it gives "Custom".
std::string FlowControlSummary(const FlowControlSettings& flow) {
    const bool xon = flow.XonXoffIn || flow.XonXoffOut;
    if (flow.ControlRTS == rtsHandshake && flow.OutCTSFlow && !xon) return "Hardware";
    if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && flow.XonXoffIn && flow.XonXoffOut)
        return "Software";
    if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && !xon) return "None";
    return "Custom";
}

void ApplyFlowControlText(FlowControlSettings& flow, const std::string& text) {
    // An unknown text gets the fallback 3, the same as "Custom", so it leaves the switches as they
    // are.
    const std::size_t kind = FindText(kFlowControl, text, 3);
    if (kind == 3) return;  // "Custom" keeps whatever the switches say
    // Everything is cleared first, so "None" (index 2) ends with all four switches off.
    flow.ControlRTS = rtsDisable;
    flow.OutCTSFlow = false;
    flow.XonXoffIn = false;
    flow.XonXoffOut = false;
    if (kind == 0) {
        flow.ControlRTS = rtsHandshake;
        flow.OutCTSFlow = true;
    } else if (kind == 1) {
        flow.XonXoffIn = true;
        flow.XonXoffOut = true;
    }
}
