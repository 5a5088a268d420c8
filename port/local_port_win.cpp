/*
 * On Windows a local line is a CommPort holding the given settings.
 */
#include "port/comm_port.h"
#include "port/line_port.h"

std::unique_ptr<LinePort> MakeLocalPort(const PortSettings& settings) {
    return std::make_unique<CommPort>(settings);
}
