#pragma once
// What a Windows device instance ID says of a USB serial adapter. A USB device's own ID is
// "USB\VID_0403&PID_6001\A50285BI" (the last part its serial number; Windows makes one up,
// with "&" in it, for a device without); one interface of a composite device is
// "USB\VID_2341&PID_8036&MI_00\6&2A3B&0&0000"; FTDI's driver names its port
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", the serial number with the interface's letter
// (A to D) after it. Kept apart from SetupAPI so that it is tested on every system.
#include <optional>
#include <string>
#include <string_view>

struct UsbInstance {
    std::string vendorProduct;  // "0403:6001", lower-case hex as Linux gives it
    std::string serial;         // the adapter's serial number; empty when the ID holds none
};

// Nothing for an ID of another form ("ACPI\PNP0501\1", a USB hub without vendor and product).
std::optional<UsbInstance> ParseUsbInstanceId(std::string_view id);
