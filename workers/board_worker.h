#pragma once
// The body of a board's worker process: opens the port, runs ProgramDevice on the image
// already in ImageBuffer, closes the port and reports everything through the pipe.
#include <optional>

#include "workers/run_limits.h"
#include "station/serial_numbers.h"
#include "port/port_settings.h"

// With a serial plan the board takes its number once the port is open, right before the run
// plants the checksum and sends the first packet, and the number goes into its own image.
// Returns the board's exit status; the report's last message is the board's BoardReport.
int RunBoard(const PortSettings& settings, const RunLimits& limits, const std::optional<SerialPlan>& serial,
             int reportFd);
