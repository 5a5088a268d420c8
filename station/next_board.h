#pragma once
// How a --loop slot tells that its next board is there.
#include <optional>
#include <string>
#include <vector>

#include "station/presence_line.h"

enum class NextBoard {
    Replug,      // the port goes away and comes back (a board with its own adapter)
    Connection,  // a network slot: the next connection the server takes
    Scan,        // the operator's line on standard input, the board's label
    Line,        // a modem line (--present)
};

struct StationRules {
    std::optional<NextBoard> next;      // --next as given
    std::optional<PresentRule> present;  // --present LINE, --present-debounce MS
    std::optional<std::string> labelPattern;
    bool labelAgain = false;

    // The rule every slot follows: --present, else --next, else replug.
    NextBoard For() const;
};

// Why the rules cannot serve a slot on one of `ports` (a usage error), or nothing.
std::optional<std::string> StationRulesProblem(const StationRules& rules, const std::vector<std::string>& ports);
