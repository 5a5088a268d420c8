#pragma once
// A board's settings as one word of a command line, for a worker that is a program of its
// own (Windows starts workers anew instead of forking): decimal fields, the port's name last.
#include <optional>
#include <string>

#include "workers/run_limits.h"
#include "port/port_settings.h"

std::string EncodeWorkerSettings(const PortSettings& settings);
// Nothing when the text is not such a word or a field is out of its range.
std::optional<PortSettings> DecodeWorkerSettings(const std::string& text);

// The run's limits as one word: the time in milliseconds and the resends of one block,
// each "-" when off ("90000,-").
std::string EncodeWorkerLimits(const RunLimits& limits);
std::optional<RunLimits> DecodeWorkerLimits(const std::string& text);
