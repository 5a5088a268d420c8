#pragma once
// --next scan: which slot an operator's line is for, and whether its label may be taken.
// With one slot the whole line is its label. With several, "SLOT LABEL" names the slot by its
// number (1 for the first -p) or by its port as -p named it; a line that names no slot is the
// label of the one slot that waits for a scan. An empty label means "the next board, no label".
#include <cstddef>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

struct ScanRoute {
    std::optional<std::size_t> slot;  // nothing: refused
    std::string label;
    std::string refusal;
};

// `waiting[i]`: slot i waits for a scan now.
ScanRoute RouteScan(const std::string& line, const std::vector<std::string>& slots, const std::vector<bool>& waiting);

class LabelRules {
public:
    // `pattern` must be valid (LabelPatternProblem).
    LabelRules(const std::optional<std::string>& pattern, bool again);

    // Nothing when the label is taken (and remembered for this shift), else why it is refused.
    // With a pattern an empty label must match it too. `where` names the slot and board.
    std::optional<std::string> Take(const std::string& label, const std::string& where);

private:
    std::optional<std::string> patternText_;
    std::optional<std::regex> pattern_;
    bool again_;
    std::map<std::string, std::string> taken_;  // label: where it was scanned first
};

// Why `pattern` is no regular expression (ECMAScript, matched against the whole label).
std::optional<std::string> LabelPatternProblem(const std::string& pattern);
