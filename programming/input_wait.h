#pragma once
#include <cstdint>

class Clock;

// How a reply collection spends the time between two looks at the receive count. The window
// looks again at once (it has one board and a core to spare); a front end that programs
// several boards on few cores waits on the line instead, so that no board's 10 ms quiet gap
// is stretched by another board's spinning.
class InputWait {
public:
    virtual ~InputWait() = default;
    // Returns once bytes may have arrived that were not there at the last look, or once
    // `clock` reads `endTick` (the tick at which the collection's current limit runs out),
    // whichever is first. Returning early is always allowed.
    virtual void WaitForInput(Clock& clock, std::uint32_t endTick) = 0;
    // Called every LookEveryMs of a collection, counted from its start; true ends the
    // collection at once (a stop, a limit), and what has arrived so far is its reply.
    virtual bool CollectionCut() { return false; }
};

// How often a collection asks CollectionCut: often enough that a stop takes effect well
// within 0.3 s, seldom enough to cost nothing beside a 10 ms quiet gap.
inline constexpr std::uint32_t LookEveryMs = 50;

// Looks again at once: the collection polls continuously.
InputWait& ContinuousPolling();
