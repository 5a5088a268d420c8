#include "port/line_port.h"

std::unique_ptr<LinePort> MakeLinePort(const PortSettings& settings) { return MakeLocalPort(settings); }
