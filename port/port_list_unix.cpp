#include "port/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "port/com_port_error.h"
#include "port/net_advice.h"
#include "port/net_port_name.h"
#include "port/open_advice.h"
#include "port/port_order.h"
#include "port/tty_port.h"

namespace fs = std::filesystem;

namespace {

// A device is at most this many folders below the one that describes it: a USB port's tty
// lies under its interface, which lies under the USB device.
constexpr int kLevelsUp = 4;

// The first line of a sysfs attribute, without its line end; "" when there is none.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// A ttyS entry with no UART behind it reports the port type 0 (unknown).
bool IsPlaceholderPort(const fs::path& entry) {
    if (entry.filename().string().rfind("ttyS", 0) != 0) return false;
    std::ifstream type(entry / "type");
    int value = -1;
    return (type >> value) && value == 0;
}

std::string UsbDescription(const fs::path& usb) {
    std::string text = Attribute(usb / "manufacturer");
    const std::string product = Attribute(usb / "product");
    if (!product.empty()) text += (text.empty() ? "" : " ") + product;
    if (text.empty()) text = "USB device " + Attribute(usb / "idVendor") + ":" + Attribute(usb / "idProduct");
    const std::string serial = Attribute(usb / "serial");
    if (!serial.empty()) text += ", serial " + serial;
    return text;
}

// The port's own driver: on kernel 6.x a UART's tty hangs from devices of the serial-base bus
// ("port", "ctrl"), which say nothing; the driver that matters is on a folder above them.
std::string DriverName(fs::path device) {
    for (int level = 0; level <= kLevelsUp && !device.empty(); ++level, device = device.parent_path()) {
        std::error_code error;
        const fs::path driver = fs::canonical(device / "driver", error);
        if (!error && driver.parent_path().parent_path().filename() != "serial-base") return driver.filename().string();
    }
    return {};
}

std::string Describe(const fs::path& entry, const fs::path& sysRoot) {
    std::error_code error;
    const fs::path device = fs::canonical(entry / "device", error);
    if (error) return {};
    fs::path folder = device;
    for (int level = 0; level <= kLevelsUp; ++level, folder = folder.parent_path()) {
        if (folder == sysRoot || folder == folder.root_path()) break;
        if (fs::exists(folder / "idVendor", error)) return UsbDescription(folder);
    }
    return DriverName(device);
}

std::vector<SerialPortInfo> PlainPorts(const std::string& sysRoot, bool describe) {
    std::error_code error;
    fs::directory_iterator it(fs::path(sysRoot) / "class" / "tty", error);
    if (error) throw EComPort::WithError("Registry error", error.value());
    std::error_code ignored;
    const fs::path root = describe ? fs::canonical(sysRoot, ignored) : fs::path();

    std::vector<SerialPortInfo> ports;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) throw EComPort::WithError("Registry error", error.value());
        const fs::path entry = it->path();
        const bool hasDevice = fs::exists(fs::symlink_status(entry / "device", ignored));
        if (!hasDevice || IsPlaceholderPort(entry)) continue;
        ports.push_back({entry.filename().string(), describe ? Describe(entry, root) : std::string()});
    }
    if (error) throw EComPort::WithError("Registry error", error.value());
    SortByName(ports);
    return ports;
}

// The stable names udev makes for USB ports, each a link to the plain device.
std::vector<SerialPortInfo> StablePorts(const std::string& devRoot, const std::vector<SerialPortInfo>& plain) {
    std::vector<SerialPortInfo> ports;
    const fs::path folder = fs::path(devRoot) / "serial" / "by-id";
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (!fs::exists(it->path(), ignored)) continue;  // a link left behind by an unplugged adapter
        const std::string target = fs::canonical(it->path(), ignored).filename().string();
        std::string description = target;
        const auto known = std::find_if(plain.begin(), plain.end(),
                                        [&](const SerialPortInfo& p) { return p.name == target; });
        if (known != plain.end() && !known->description.empty()) description += ": " + known->description;
        ports.push_back({(folder / it->path().filename()).string(), description});
    }
    SortByName(ports);
    return ports;
}

}  // namespace

std::vector<SerialPortInfo> ListDescribedSerialPorts(const std::string& sysRoot, const std::string& devRoot) {
    std::vector<SerialPortInfo> ports = PlainPorts(sysRoot, true);
    const std::vector<SerialPortInfo> stable = StablePorts(devRoot, ports);
    ports.insert(ports.end(), stable.begin(), stable.end());
    return ports;
}

std::vector<std::string> ListSerialPorts(const std::string& sysRoot) {
    std::vector<std::string> names;
    for (const SerialPortInfo& port : PlainPorts(sysRoot, false)) names.push_back(port.name);
    return names;
}

std::string PortOpenAdviceFor(const std::string& port, int error, const std::string& sysRoot,
                              const std::string& procRoot, Language language) try {
    if (IsNetPortName(port)) return NetPortAdvice(port, kPortOpenFailedText, error, language);
    const SystemPortOpenLookups lookups(
        [&] {
            std::vector<std::string> present;
            try {
                for (const SerialPortInfo& p : PlainPorts(sysRoot, true))
                    present.push_back(p.description.empty() ? p.name : p.name + " (" + p.description + ")");
            } catch (const EComPort&) {
                // No list to offer: the advice says no port is present, which is what can be seen.
            }
            return present;
        },
        procRoot);
    return PortOpenAdvice(DevicePath(port), error, lookups, language);
} catch (const std::exception&) {
    return {};
}
