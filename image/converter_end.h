#pragma once
#include <string>

// How one run of the converter ended. Only an exit status of 0 is a conversion; any other
// end leaves nothing that may be programmed, whatever file the converter wrote.
struct ConverterEnd {
    enum class Kind {
        Exited,      // ended by itself; `code` is its exit status
        Killed,      // ended by a signal it did not ask for; `code` is the signal
        NotStarted,  // could not be started; `code` is the system's error number
        Stopped,     // the tool was asked to stop while it ran, and ended it
        Unknown,     // the wait for it failed, or another waiter took its status
    };
    Kind kind = Kind::Exited;
    int code = 0;
    std::string reason;  // the system's text for `code` (NotStarted, Killed)

    bool Converted() const { return kind == Kind::Exited && code == 0; }
};
