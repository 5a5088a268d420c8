#include "cli/station_host.h"

#include <windows.h>

#include "cli/host_system.h"
#include "system/wide_text.h"

void IgnoreFileSizeSignal() {}

std::string StationName() {
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "unknown";
    return Narrow(std::wstring_view(name, size));
}

// The device instance behind a COM port is not looked up: the record names the port.
std::vector<std::pair<std::string, std::string>> PortIdentity(const std::string& port) {
    return {{"device", DeviceIdentity(port)}};
}
