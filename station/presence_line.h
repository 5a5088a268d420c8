#pragma once
// A slot's board told by a modem line that a fixture wires to a lid switch or a pin of the
// board: the board is there while the line is on ('!': off). A board is taken the moment it
// is there; the next one only once the line has been off for the debounce time and comes on
// again, so a board left in place is never taken twice and a contact that bounces takes none.
#include <chrono>
#include <optional>
#include <string>

#include "port/modem_status.h"

struct PresentRule {
    ModemStatusLine line = kStatusDsr;
    bool inverted = false;  // on while the fixture is empty
    std::chrono::milliseconds debounce{200};
};

class PresenceLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit PresenceLine(PresentRule rule) : rule_(rule) {}

    // Looks at the lines the port reports at `now`. True when a board is there that has not
    // been taken: the first board at the first look, after Taken() the next one.
    bool Look(unsigned int lines, Clock::time_point now);
    // The board that is there was programmed (whatever its result): the next board is the
    // line going off for the debounce time, then on.
    void Taken();

    // What the slot waits for: "a board (DSR on)", "the board to go (DSR off for 200 ms)".
    std::string Awaited() const;

private:
    bool Present(unsigned int lines) const { return ((lines & rule_.line) != 0) != rule_.inverted; }

    PresentRule rule_;
    bool armed_ = true;  // the next board present is a new one
    std::optional<Clock::time_point> goneSince_;
};

// "dsr", "!cd": the rule's line as the command line names it.
std::optional<PresentRule> ParsePresentLine(const std::string& text);
