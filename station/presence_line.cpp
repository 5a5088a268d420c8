/*
 * Decides from the modem status bits a port reports when a slot holds a board not yet taken. Look
 * measures how long the line has been off and arms the rule once that stretch reaches the debounce
 * time. Taken disarms it after each board, so the caller must call Taken once per board and pass
 * Look nondecreasing times.
 */
#include "station/presence_line.h"

bool PresenceLine::Look(unsigned int lines, Clock::time_point now) {
    if (Present(lines)) {
        // The line was off from the first look that saw it so up to this one.
        if (goneSince_ && now - *goneSince_ >= rule_.debounce) armed_ = true;
        goneSince_.reset();
        // armed_ stays set until Taken(), so each look at the same board keeps answering true.
        return armed_;
    }
    if (!goneSince_) goneSince_ = now;
    // Arming here lets the next look that sees the line on return true at once.
    if (now - *goneSince_ >= rule_.debounce) armed_ = true;
    return false;
}

void PresenceLine::Taken() {
    armed_ = false;
    goneSince_.reset();
}

std::string PresenceLine::Awaited() const {
    const std::string name = ModemStatusName(rule_.line);
    const char* present = rule_.inverted ? " off" : " on";
    const char* gone = rule_.inverted ? " on" : " off";
    if (armed_) return "a board (" + name + present + ")";
    return "the board to go (" + name + gone + " for " + std::to_string(rule_.debounce.count()) + " ms)";
}

std::optional<PresentRule> ParsePresentLine(const std::string& text) {
    PresentRule rule;
    std::string name = text;
    if (!name.empty() && name.front() == '!') {
        rule.inverted = true;
        name.erase(0, 1);
    }
    const std::optional<ModemStatusLine> line = ParseModemStatusLine(name);
    if (!line) return std::nullopt;
    rule.line = *line;
    return rule;
}
