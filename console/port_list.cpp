/*
 * Lists the serial ports under a sysfs-style root: tty entries with a device link, minus ttyS
 * entries whose type reads 0. The names are sorted case-insensitively, with exact order breaking
 * ties. Directory errors raise EComPort "Registry error" with the system's code.
 */
#include "console/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "port/com_port_error.h"

namespace fs = std::filesystem;

namespace {

// Folds only ASCII capitals, and every other byte stays as it is.
std::string FoldCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A ttyS entry with no UART behind it reports the port type 0 (unknown).
bool IsPlaceholderPort(const fs::path& entry) {
    if (entry.filename().string().rfind("ttyS", 0) != 0) return false;
    std::ifstream type(entry / "type");
    int value = -1;
    // A missing or unreadable type file fails the read, so the port stays listed.
    return (type >> value) && value == 0;
}

}  // namespace

std::vector<std::string> ListSerialPorts(const std::string& sysRoot) {
    std::error_code error;
    fs::directory_iterator it(fs::path(sysRoot) / "class" / "tty", error);
    if (error) throw EComPort::WithError("Registry error", error.value());

    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) throw EComPort::WithError("Registry error", error.value());
        const fs::path entry = it->path();
        std::error_code ignored;
        // symlink_status looks at the link itself, so a device link whose target is missing still
        // counts, and errors here are ignored.
        const bool hasDevice = fs::exists(fs::symlink_status(entry / "device", ignored));
        if (hasDevice && !IsPlaceholderPort(entry)) names.push_back(entry.filename().string());
    }
    if (error) throw EComPort::WithError("Registry error", error.value());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto fa = FoldCase(a), fb = FoldCase(b);
        return fa != fb ? fa < fb : a < b;
    });
    return names;
}
