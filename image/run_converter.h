#pragma once
#include <string>
class Log;

// Runs the converter `programPath` with exactly the two arguments source and target (never
// through a shell), copying its standard output into the log line by line until it ends.
// Logs nothing of its own; returns at once when it cannot be started.
void RunConverter(const std::string& programPath, const std::string& sourcePath,
                  const std::string& targetPath, Log& log);
