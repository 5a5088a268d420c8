// GCC 12 with the sanitizers takes a std::function inside std::regex's compiler for maybe
// uninitialized: a false positive in the library's own code, silenced for this file alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "station/scan_labels.h"

namespace {

// Only spaces and tabs are cut; a line of nothing else gives "".
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Slots are matched by name or by their number counting from 1. For example, "2" gives index 1,
// and the earliest index that matches wins.
std::optional<std::size_t> SlotNamed(const std::string& word, const std::vector<std::string>& slots) {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (word == slots[i] || word == std::to_string(i + 1)) return i;
    return std::nullopt;
}

}  // namespace

ScanRoute RouteScan(const std::string& line, const std::vector<std::string>& slots, const std::vector<bool>& waiting) {
    const std::string text = Trimmed(line);
    ScanRoute route;
    // A lone slot takes no prefix: its whole line is the label.
    if (slots.size() > 1) {
        // Without a blank, substr(0, npos) is the whole text, so "2" alone names slot 2 with an
        // empty label.
        const std::size_t space = text.find_first_of(" \t");
        if (const std::optional<std::size_t> named = SlotNamed(text.substr(0, space), slots)) {
            // `waiting` is indexed by slot, so it must be as long as `slots`.
            if (!waiting[*named]) {
                route.refusal = "slot " + std::to_string(*named + 1) + " (" + slots[*named] +
                                ") is not waiting for a scan: its board is in progress";
                return route;
            }
            route.slot = named;
            route.label = space == std::string::npos ? "" : Trimmed(text.substr(space));
            return route;
        }
    }
    // A first word that names no slot falls through here, and the whole trimmed line becomes the
    // label.
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < waiting.size(); ++i)
        if (waiting[i]) ready.push_back(i);
    // For example, waiting {false, true, false} routes the line to index 1.
    if (ready.size() == 1) {
        route.slot = ready[0];
        route.label = text;
        return route;
    }
    route.refusal = ready.empty() ? "no slot is waiting for a scan"
                                  : std::to_string(ready.size()) +
                                        " slots wait for a scan: give the slot first (SLOT LABEL, SLOT its number or port)";
    return route;
}

LabelRules::LabelRules(const std::optional<std::string>& pattern, bool again) : patternText_(pattern), again_(again) {
    // The pattern is compiled once here; LabelPatternProblem lets callers reject a bad pattern
    // before this constructor throws regex_error.
    if (pattern) pattern_.emplace(*pattern, std::regex::ECMAScript);
}

std::optional<std::string> LabelRules::Take(const std::string& label, const std::string& where) {
    // The pattern is checked before the empty test, so an empty label needs a pattern that matches
    // "".
    if (pattern_ && !std::regex_match(label, *pattern_))
        return "label '" + label + "' does not match --label-pattern '" + *patternText_ + "': scan it again";
    // Empty labels are never recorded, so they are never refused as repeats.
    if (label.empty()) return std::nullopt;
    if (const auto it = taken_.find(label); it != taken_.end() && !again_)
        return "label '" + label + "' was scanned already (" + it->second + "); --label-again takes a label twice";
    // With again_ set, emplace leaves an existing entry alone, so the first place a label was
    // scanned is the one kept.
    taken_.emplace(label, where);
    return std::nullopt;
}

std::optional<std::string> LabelPatternProblem(const std::string& pattern) {
    try {
        // The regex is built only to see whether construction throws.
        const std::regex checked(pattern, std::regex::ECMAScript);
        (void)checked;
        return std::nullopt;
    } catch (const std::regex_error& e) {
        return "invalid --label-pattern '" + pattern + "': " + e.what();
    }
}
