#include "station/station_host.h"

#include <windows.h>

#include "cli/host_system.h"
#include "port/com_name.h"
#include "port/port_device.h"
#include "system/wide_text.h"

void IgnoreFileSizeSignal() {}

std::string StationName() {
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "unknown";
    return Narrow(std::wstring_view(name, size));
}

// The Plug and Play device whose port name is the slot's COM port: its instance ID and, for
// a USB adapter, its vendor:product and serial number. A port with no such device (one Wine
// maps, a virtual port) is its COM name alone.
std::vector<std::pair<std::string, std::string>> PortIdentity(const std::string& port) {
    const std::string device = DeviceIdentity(port);
    std::vector<std::pair<std::string, std::string>> identity{{"device", device}};
    const unsigned number = ComPortNumber(device);
    if (number == 0) return identity;
    bool found = false;
    ForEachComDevice([&](const std::string& name, HDEVINFO, SP_DEVINFO_DATA& info) {
        if (found || ComPortNumber(name) != number) return;
        found = true;
        if (const std::string instance = DeviceInstanceId(info.DevInst); !instance.empty())
            identity.emplace_back("instance", instance);
        if (const std::optional<UsbInstance> usb = UsbAdapterOf(info.DevInst)) {
            identity.emplace_back("usb", usb->vendorProduct);
            if (!usb->serial.empty()) identity.emplace_back("usb_serial", usb->serial);
        }
    });
    return identity;
}
