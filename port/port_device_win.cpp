#include "port/port_device.h"

#include <memory>
#include <type_traits>

#include "port/com_name.h"
#include "system/wide_text.h"

namespace {

// The setup class of serial and parallel ports ("Ports").
constexpr GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// A USB adapter sits this many device levels above its port at most (port, interface, device).
constexpr int kUsbLevels = 3;

// Destroys a SetupAPI device list on every way out.
class DeviceList {
public:
    explicit DeviceList(HDEVINFO list) : list_(list) {}
    ~DeviceList() {
        if (list_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(list_);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    HDEVINFO Get() const { return list_; }

private:
    HDEVINFO list_;
};

// The port name in the device's own registry key ("COM3"); empty when it has none.
std::string PortNameOf(HDEVINFO list, SP_DEVINFO_DATA& device) {
    HKEY opened = SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (opened == INVALID_HANDLE_VALUE) return {};
    const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> key(opened, &RegCloseKey);
    wchar_t buffer[64] = {};
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return Narrow(buffer);
}

}  // namespace

void ForEachComDevice(const std::function<void(const std::string& port, HDEVINFO list, SP_DEVINFO_DATA& device)>& visit) {
    const DeviceList list(SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT));
    if (list.Get() == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list.Get(), i, &device); ++i) {
        const std::string port = PortNameOf(list.Get(), device);
        if (ComPortNumber(port) != 0) visit(port, list.Get(), device);
    }
}

std::string DeviceInstanceId(DEVINST device) {
    wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(device, buffer, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return Narrow(buffer);
}

std::optional<UsbInstance> UsbAdapterOf(DEVINST device) {
    std::optional<UsbInstance> adapter;
    for (int level = 0; level < kUsbLevels; ++level) {
        // A driver's own bus may lie between the port and the adapter; past the adapter (a
        // hub, the bus) the levels name none.
        if (const std::optional<UsbInstance> here = ParseUsbInstanceId(DeviceInstanceId(device))) {
            if (!adapter) adapter = here;
            if (adapter->serial.empty() && here->vendorProduct == adapter->vendorProduct) adapter->serial = here->serial;
            if (!adapter->serial.empty()) break;
        } else if (adapter) {
            break;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) break;
        device = parent;
    }
    return adapter;
}
