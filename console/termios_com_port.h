#pragma once
// ComPort1 on a real serial line (or a pseudo-terminal) through termios.
#include <memory>

#include "console/com_port.h"

std::unique_ptr<ComPortDevice> MakeTermiosComPort();
