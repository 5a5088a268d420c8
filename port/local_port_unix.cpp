/*
 * On this platform a local line is a TermiosPort holding the given settings.
 */
#include "port/line_port.h"
#include "port/termios_port.h"

std::unique_ptr<LinePort> MakeLocalPort(const PortSettings& settings) {
    return std::make_unique<TermiosPort>(settings);
}
