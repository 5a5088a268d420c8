#pragma once
// The body of a board's worker process: opens the port, runs ProgramDevice on the image
// already in ImageBuffer, closes the port and reports everything through the pipe.
#include "cli/run_limits.h"
#include "port/port_settings.h"

// Returns the board's exit status; the report's last message is the board's BoardReport.
int RunBoard(const PortSettings& settings, const RunLimits& limits, int reportFd);
