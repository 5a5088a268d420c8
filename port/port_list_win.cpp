/*
 * Lists the Windows serial ports from the SERIALCOMM registry key, optionally each with a
 * description from SetupAPI and its USB adapter's serial number, and turns a failed open into
 * advice that names the ports present. RegistryPortNames gives the names, PortDescriptions maps
 * port name to text, and RegistryPorts joins the two by exact name and sorts the result. Registry
 * failures other than a missing key raise EComPort, which the advice path catches.
 */
#include "port/port_list.h"

#include <windows.h>

#include <map>
#include <string_view>

#include "port/net_advice.h"
#include "port/net_port_name.h"
#include "port/open_advice.h"
#include "port/port_device.h"
#include "port/port_order.h"
#include "system/wide_text.h"

namespace {

// Closes a registry key on every way out.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    // Out hands RegOpenKeyExW the slot to fill, and the destructor closes whatever was stored
    // there; copying is deleted so that no key is closed twice.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Drops the zeros that end registry text.
std::wstring Trimmed(std::wstring text) {
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// The port names, one for every value under SERIALCOMM (its data, such as "COM3"). A machine
// without serial ports has no such key at all.
std::vector<std::string> RegistryPortNames() {
    RegistryKey key;
    LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, key.Out());
    if (r == ERROR_FILE_NOT_FOUND) return {};
    if (r != ERROR_SUCCESS) throw EComPort::WithError("Registry error", static_cast<int>(r));
    DWORD values = 0, longestName = 0, longestData = 0;
    r = RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                         &longestData, nullptr, nullptr);
    if (r != ERROR_SUCCESS) throw EComPort::WithError("Registry error", static_cast<int>(r));
    std::vector<std::string> names;
    // The longest value name comes in characters without its terminator and the longest data in
    // bytes, so both buffers get one more character: 12 data bytes give 7 wide characters.
    std::wstring name(longestName + 1, L'\0');
    std::wstring data(longestData / sizeof(wchar_t) + 1, L'\0');
    for (DWORD i = 0; i < values; ++i) {
        // Both lengths are in-out, so they are reset on each pass.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        r = RegEnumValueW(key.Get(), i, name.data(), &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;  // a port went away while the list was read
        if (r != ERROR_SUCCESS) throw EComPort::WithError("Registry error", static_cast<int>(r));
        if (type != REG_SZ) continue;
        // dataBytes now counts only the bytes this call wrote, terminator included, so text left
        // in the reused buffer by a longer earlier value is cut off.
        const std::wstring port = Trimmed(data.substr(0, dataBytes / sizeof(wchar_t)));
        if (!port.empty()) names.push_back(Narrow(port));
    }
    return names;
}

// A device's string property, or empty when the call fails, when the text does not fit or when the
// type is not REG_SZ. The size passed leaves the last character zero, so the text is always
// terminated.
std::wstring DeviceText(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                           sizeof(buffer) - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
        return {};
    return Trimmed(buffer);
}

// "USB Serial Port (COM3), FTDI, serial A50285BI" for every port SetupAPI knows, by port name.
// A system without the answers gives no descriptions; the list itself stands without them.
std::map<std::string, std::string> PortDescriptions() {
    std::map<std::string, std::string> descriptions;
    ForEachComDevice([&](const std::string& port, HDEVINFO list, SP_DEVINFO_DATA& device) {
        // The friendly name wins, and the bare description is used only without one. No friendly
        // name, "USB Serial Port", maker "FTDI" and USB serial "A5" give "USB Serial Port, FTDI,
        // serial A5".
        std::wstring text = DeviceText(list, device, SPDRP_FRIENDLYNAME);
        if (text.empty()) text = DeviceText(list, device, SPDRP_DEVICEDESC);
        const std::wstring maker = DeviceText(list, device, SPDRP_MFG);
        if (!maker.empty()) text += (text.empty() ? L"" : L", ") + maker;
        std::string description = Narrow(text);
        const std::optional<UsbInstance> usb = UsbAdapterOf(device.DevInst);
        if (usb && !usb->serial.empty()) description += (description.empty() ? "serial " : ", serial ") + usb->serial;
        // A port reported for two devices keeps the last one's description.
        descriptions[port] = description;
    });
    return descriptions;
}

std::vector<SerialPortInfo> RegistryPorts(bool describe) {
    const std::map<std::string, std::string> descriptions =
        describe ? PortDescriptions() : std::map<std::string, std::string>();
    std::vector<SerialPortInfo> ports;
    for (const std::string& name : RegistryPortNames()) {
        const auto found = descriptions.find(name);
        ports.push_back({name, found != descriptions.end() ? found->second : std::string()});
    }
    SortByName(ports);
    return ports;
}

}  // namespace

std::vector<SerialPortInfo> ListDescribedSerialPorts(const std::string&, const std::string&) {
    return RegistryPorts(true);
}

std::vector<std::string> ListSerialPorts(const std::string&) {
    std::vector<std::string> names;
    for (const SerialPortInfo& port : RegistryPorts(false)) names.push_back(port.name);
    return names;
}

// Any std::exception, from the lookups or from the advice, ends in an empty string.
std::string PortOpenAdviceFor(const std::string& port, int error, const std::string&, const std::string&,
                              Language language) try {
    // Network port names are answered without the registry.
    if (IsNetPortName(port)) return NetPortAdvice(port, kPortOpenFailedText, error, language);
    const SystemPortOpenLookups lookups([] {
        std::vector<std::string> present;
        try {
            for (const SerialPortInfo& p : RegistryPorts(true))
                present.push_back(p.description.empty() ? p.name : p.name + " (" + p.description + ")");
        } catch (const EComPort&) {
            // No list to offer: the advice says no port is present, which is what can be seen.
        }
        return present;
    });
    return PortOpenAdvice(port, error, lookups, language);
} catch (const std::exception&) {
    return {};
}
