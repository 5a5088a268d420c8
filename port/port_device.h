#pragma once
// The Plug and Play devices behind COM ports, as SetupAPI lists them: what the port list
// describes a port with, and what a station's record says of the adapter. Windows only.
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <functional>
#include <optional>
#include <string>

#include "port/usb_instance_id.h"

// Calls `visit` with the port name ("COM3") of every present device in the Ports setup class
// that is a COM port (the class holds printer ports too). A system that cannot list them
// visits none: a port Wine maps, or a virtual port without a device, has no such device.
void ForEachComDevice(const std::function<void(const std::string& port, HDEVINFO list, SP_DEVINFO_DATA& device)>& visit);

// The device's instance ID ("FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"); empty when the
// system gives none.
std::string DeviceInstanceId(DEVINST device);

// The USB adapter the device is, or is a part of: the vendor and product of the nearest
// USB form, and the serial number from the nearest one that holds it (a composite device's
// interface has none, the device above it has).
std::optional<UsbInstance> UsbAdapterOf(DEVINST device);
