/*
 * Reads a reset sequence from its stored text. The text is either one of four named presets,
 * matched in any letter case, or custom steps joined by "|", each checked and bounded in count and
 * total wait. The presets come from Pulse and line up by index with ResetPresetNames. Every fault
 * raises ResetSequenceError through Bad, naming the step's number and text.
 */
#include "port/reset_sequence.h"

#include <charconv>
#include <cctype>

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

ResetStep Line(ModemLine line, bool on) {
    ResetStep step;
    step.kind = ResetStep::Kind::Line;
    step.line = line;
    step.on = on;
    return step;
}

// The step's kind stays the default, Wait.
ResetStep Wait(std::uint32_t ms) {
    ResetStep step;
    step.ms = ms;
    return step;
}

// The lines named are on for the pulse, then off, then the bootloader is given its start.
std::vector<ResetStep> Pulse(std::initializer_list<ModemLine> lines) {
    // Pulse({kLineDtr}) gives D1, W100, D0, W100: 200 ms of waiting.
    std::vector<ResetStep> steps;
    for (ModemLine line : lines) steps.push_back(Line(line, true));
    steps.push_back(Wait(kResetPulseMs));
    for (ModemLine line : lines) steps.push_back(Line(line, false));
    steps.push_back(Wait(kBootloaderStartMs));
    return steps;
}

[[noreturn]] void Bad(std::size_t number, const std::string& step, const std::string& fault) {
    throw ResetSequenceError("step " + std::to_string(number) + " \"" + step + "\": " + fault);
}

// Step letters are case sensitive, so "d1" is no step, though preset names match in any case.
ResetStep ParseStep(std::size_t number, const std::string& step) {
    if (step.empty()) Bad(number, step, "empty (two \"|\" in a row, or one at an end)");
    const char letter = step[0];
    const std::string rest = step.substr(1);
    if (letter == 'D' || letter == 'R') {
        const ModemLine line = letter == 'D' ? kLineDtr : kLineRts;
        if (rest == "1") return Line(line, true);
        if (rest == "0") return Line(line, false);
        Bad(number, step, std::string(letter == 'D' ? "DTR" : "RTS") + " takes 1 (on) or 0 (off)");
    }
    if (letter == 'W') {
        if (rest.empty()) Bad(number, step, "a wait needs its milliseconds, as in W100");
        std::uint64_t ms = 0;
        // from_chars takes digits only. A sign, a space or trailing text such as "W100ms" falls to
        // the format fault below, and a number beyond 64 bits is reported as too long.
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
        if (error == std::errc::result_out_of_range)
            Bad(number, step, "longer than the " + std::to_string(kMaxResetMs) + " ms a sequence may wait");
        if (error != std::errc() || end != rest.data() + rest.size())
            Bad(number, step, "a wait is W and whole milliseconds, as in W100");
        // This refuses a single wait over kMaxResetMs; the total is checked in Parse.
        if (ms > kMaxResetMs)
            Bad(number, step, "longer than the " + std::to_string(kMaxResetMs) + " ms a sequence may wait");
        return Wait(static_cast<std::uint32_t>(ms));
    }
    Bad(number, step, "not a step: D1, D0 (DTR on, off), R1, R0 (RTS on, off) or W<ms> (wait)");
}

}  // namespace

const std::vector<std::string>& ResetPresetNames() {
    static const std::vector<std::string> names = {"None", "DTR", "RTS", "DTR-RTS"};
    return names;
}

ResetSequence ResetSequence::Parse(const std::string& text) {
    const std::vector<std::vector<ResetStep>> presets = {
        {}, Pulse({kLineDtr}), Pulse({kLineRts}), Pulse({kLineDtr, kLineRts})};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        // A match stores the preset's canonical name, so "dtr-rts" is kept as "DTR-RTS".
        if (SameIgnoringCase(text, ResetPresetNames()[i])) {
            ResetSequence named;
            named.steps_ = presets[i];
            named.text_ = ResetPresetNames()[i];
            return named;
        }
    }
    // Empty text matches no preset name and is refused.
    if (text.empty()) throw ResetSequenceError("empty: none, dtr, rts, dtr-rts, or steps such as D1|W100|D0");
    ResetSequence custom;
    std::size_t from = 0;
    std::uint64_t waited = 0;
    for (std::size_t number = 1;; ++number) {
        const std::size_t bar = text.find('|', from);
        // A trailing or doubled bar yields an empty step, which ParseStep refuses.
        const std::string step = text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        // Checked before parsing, so the 33rd step fails however valid it is.
        if (number > kMaxResetSteps)
            throw ResetSequenceError("more than " + std::to_string(kMaxResetSteps) + " steps");
        custom.steps_.push_back(ParseStep(number, step));
        // Line steps add 0 ms. "W6000|W5000" fails at step 2 with 11000 ms.
        waited += custom.steps_.back().ms;
        if (waited > kMaxResetMs)
            Bad(number, step, "the waits come to more than the " + std::to_string(kMaxResetMs) + " ms a sequence may wait");
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    custom.text_ = text;
    return custom;
}

// For a sequence from Parse the sum is at most kMaxResetMs, so it fits in 32 bits.
std::uint32_t ResetSequence::WaitMs() const {
    std::uint32_t ms = 0;
    for (const ResetStep& step : steps_) ms += step.ms;
    return ms;
}

std::string StoredResetText(const std::string& text) {
    try {
        // A valid text comes back in its stored form; anything else, the empty text included,
        // becomes "None".
        return ResetSequence::Parse(text).Text();
    } catch (const ResetSequenceError&) {
        return ResetPresetNames().front();
    }
}
