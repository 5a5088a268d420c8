#pragma once
// Everything a programming run reaches outside itself, handed in by the window.
class SerialPort;
class Clock;
class Log;
class RunView;

struct Station {
    SerialPort& port;
    Clock& clock;
    Log& log;
    RunView& view;
};
