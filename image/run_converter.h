#pragma once
#include <functional>
#include <string>

#include "image/converter_end.h"

class Log;

// Runs the converter `programPath` with exactly the two arguments source and target (never
// through a shell), copying its standard output into the log line by line until it ends.
// Logs nothing of its own and returns how the converter ended; at once when it cannot be
// started. `stopRequested`, when given, is asked at every pass: once it says yes the
// converter is asked to end (SIGTERM), ended outright after a short grace (SIGKILL), and
// the run returns Stopped. Whatever the converter started goes with it: on Linux it runs in a
// process group of its own, on Windows in a job that also ends what is left of it when the
// conversion ends or the tool is killed.
ConverterEnd RunConverter(const std::string& programPath, const std::string& sourcePath,
                          const std::string& targetPath, Log& log,
                          const std::function<bool()>& stopRequested = {});
