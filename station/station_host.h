#pragma once
// What a station's record says about where a board was programmed: the machine, and the
// port's identity as far as the system knows it.
#include <string>
#include <vector>

// A write past a file-size limit fails with EFBIG instead of ending the process (SIGXFSZ),
// so a record that cannot grow is reported as such. Nothing to do on Windows.
void IgnoreFileSizeSignal();

// The host name; "unknown" when the system gives none.
std::string StationName();

// What the system knows of the device behind a port, as "key": value pairs for the record:
// "device" (the resolved device, "/dev/ttyUSB0" or "COM5"), and where known "usb"
// (vendor:product in hex), "usb_serial" (the adapter's serial number), "by_id", "by_path"
// (the stable names that lead to it). A network port is its address alone.
std::vector<std::pair<std::string, std::string>> PortIdentity(const std::string& port);
