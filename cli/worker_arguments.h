#pragma once
// A board's settings as one word of a command line, for a worker that is a program of its
// own (Windows starts workers anew instead of forking): decimal fields, the port's name last.
#include <optional>
#include <string>

#include "port/port_settings.h"

std::string EncodeWorkerSettings(const PortSettings& settings);
// Nothing when the text is not such a word or a field is out of its range.
std::optional<PortSettings> DecodeWorkerSettings(const std::string& text);
