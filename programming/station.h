#pragma once
// Everything a programming run reaches outside itself, handed in by the front end.
#include "programming/input_wait.h"

class SerialPort;
class Clock;
class Log;
class RunView;

struct Station {
    SerialPort& port;
    Clock& clock;
    Log& log;
    RunView& view;
    // How reply collections wait between looks at the line; the window polls continuously.
    InputWait& wait = ContinuousPolling();
};
