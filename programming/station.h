#pragma once
// Everything a programming run reaches outside itself, handed in by the front end.
#include <functional>

#include "programming/input_wait.h"

class SerialPort;
class Clock;
class Log;
class RunView;
class ResetSequence;

struct Station {
    SerialPort& port;
    Clock& clock;
    Log& log;
    RunView& view;
    // How reply collections wait between looks at the line; the window polls continuously.
    InputWait& wait = ContinuousPolling();
    // The board's reset into its bootloader, made right before the first packet; none when
    // null or empty.
    const ResetSequence* reset = nullptr;
    // Called once the board is reset, right before the image's checksum is planted and its
    // first packet goes out: the command line stamps the board's serial number here, so a
    // board that never got that far has used up no number. A throw ends the run unsent.
    std::function<void()> beforeFirstPacket = nullptr;
    // True when the stop in force is the window being closed: the image is all written, and
    // a window closed in the device's pause lets the pause run out and starts the device, as
    // closing it always has (no "aborted" line is shown for a close). Any other stop ends the
    // pause unstarted. Null: every stop ends it.
    std::function<bool()> pauseRunsOutOnStop = nullptr;
};
