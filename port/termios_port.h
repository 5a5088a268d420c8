#pragma once
// The serial port of this tool on Linux: a tty opened exclusively and driven through termios.
#include <utility>

#include "port/port_settings.h"
#include "port/tty_ops.h"
#include "port/tty_port.h"

class TermiosPort final : public TtyPort {
public:
    explicit TermiosPort(PortSettings settings = {}) : TtyPort(std::move(settings), SystemTtyOps()) {}
};
