#pragma once
// The serial ports the kernel reports, by name ("ttyACM0", "ttyS0", "ttyUSB0"), sorted as
// text without regard to letter case. Read from <sysRoot>/class/tty; no port is opened,
// since opening one raises DTR and resets many boards.
#include <string>
#include <vector>

// Raises EComPort "Registry error (win error code: N)" when the list cannot be read.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot = "/sys");
