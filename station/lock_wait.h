#pragma once
// How a wait for another process's lock ends early. A station must stay answerable while a
// second station, or a hung one, holds the serial file or the record: a stop or the time
// limit ends the wait at once, and the operator is told what the station is waiting for.
#include <functional>
#include <stdexcept>
#include <string>

struct LockWait {
    // Asked between looks at the lock (every few tens of milliseconds): true ends the wait.
    std::function<bool()> giveUp;
    // Told once, after a second of waiting, what is being waited for
    // ("waiting for the lock on /srv/line3/next-serial, held by another station").
    std::function<void(const std::string&)> tell;
};

// The wait was ended by LockWait::giveUp: nothing was read, written or taken.
class LockWaitAbandoned : public std::runtime_error {
public:
    explicit LockWaitAbandoned(const std::string& text) : std::runtime_error(text) {}
};
