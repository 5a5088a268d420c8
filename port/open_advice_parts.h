#pragma once
// The parts of the advice after a failed open that read alike on both systems.
#include <string>
#include <vector>

#include "port/open_advice.h"

// The parts one after another, `separator` between them.
std::string JoinedText(const std::vector<std::string>& parts, const char* separator);
// For a port that is not there (or none chosen): what to look at, and the ports there are now.
std::string MissingPortAdvice(const std::string& port, const PortOpenLookups& lookups);
// "\nPorts present now: ttyUSB0, ttyUSB1." or "\nNo serial port is present now."
std::string PresentPortsLine(const PortOpenLookups& lookups);
