#pragma once
// The serial ports the kernel reports, by name ("ttyACM0", "ttyS0", "ttyUSB0"), sorted as
// text without regard to letter case. Read from <sysRoot>/class/tty; no port is opened,
// since opening one raises DTR and resets many boards.
#include <string>
#include <vector>

#include "port/com_port_error.h"
#include "port/message_language.h"

struct SerialPortInfo {
    // What the settings store as "Port": the plain name, or a stable path under
    // <devRoot>/serial/by-id that survives re-plugging in another order.
    std::string name;
    // What the port is: a USB device's manufacturer, product and serial number, another
    // port's driver ("FTDI FT232R USB UART, serial A50285BI", "serial8250"); for a stable path
    // the plain name it leads to first ("ttyUSB0: FTDI FT232R USB UART, serial A50285BI").
    // Empty when the system says nothing.
    std::string description;

    bool operator==(const SerialPortInfo&) const = default;
};

// The plain names first, sorted as ListSerialPorts sorts them, then the stable paths of
// <devRoot>/serial/by-id sorted the same way (none when that folder is missing).
// Raises EComPort "Registry error (win error code: N)" when <sysRoot>/class/tty cannot be read.
std::vector<SerialPortInfo> ListDescribedSerialPorts(const std::string& sysRoot = "/sys",
                                                     const std::string& devRoot = "/dev");

// The plain names alone. Raises EComPort "Registry error (win error code: N)" when the list
// cannot be read.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot = "/sys");

// The advice beneath a failed PortOpen of the port the settings name (PortOpenAdvice in
// port/open_advice.h), with the system's own answers; the ports present now are the plain
// names with their descriptions. "" when there is nothing to advise. Never throws. In English
// unless `language` asks for Russian (the window).
std::string PortOpenAdviceFor(const std::string& port, int error, const std::string& sysRoot = "/sys",
                              const std::string& procRoot = "/proc", Language language = Language::English);
// The same for what PortOpen raised: "Unable to open com port" with an errno (the device could
// not be reached), or a line mode the port refused ("SetCommState function failed" with an
// errno: what to choose instead); "" for the rest.
// A network port's name gets NetPortAdvice instead (port/net_advice.h), for any failure of
// the line: a connection that dropped mid-run is said so.
std::string PortOpenAdviceFor(const std::string& port, const EComPort& error, const std::string& sysRoot = "/sys",
                              const std::string& procRoot = "/proc", Language language = Language::English);
