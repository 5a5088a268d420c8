#pragma once
// SIGINT, SIGTERM and SIGHUP as a stop request. The handler only notes the signal and wakes the
// front end's loop through a pipe; the stop itself is done by the front end, outside it.
class StopSignals {
public:
    // Installs the handlers and makes the wake pipe; SIGPIPE is ignored from then on, so a
    // closed output shows as a failed write.
    static void Install();
    // In a worker process: its stops are seen through StopRequested(), not the pipe.
    static void ForgetWakePipe();
    static bool StopRequested();
    // Readable after a signal; Drain() empties it.
    static int WakeDescriptor();
    static void Drain();
};
