/*
 * Gives the Unix host name and what the system knows of a port's device. PortIdentity resolves the
 * port to its device. It then walks up the tty's sysfs folders for USB vendor, product and serial,
 * and searches /dev/serial/by-id and by-path for links to that device. A failed lookup leaves its
 * key out instead of raising.
 */
#include "station/station_host.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "cli/host_system.h"

namespace fs = std::filesystem;

namespace {

// Empty when the file is missing or unreadable.
std::string FirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The stable name in /dev/serial/<folder> that leads to `device`; empty when none does.
std::string StableName(const std::string& folder, const fs::path& device) {
    std::error_code error;
    // Stops at the first error: a missing folder gives no match.
    for (fs::directory_iterator it("/dev/serial/" + folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // Each link is resolved and compared with the resolved device; a link that cannot be
        // resolved is skipped.
        if (fs::weakly_canonical(it->path(), ignored) == device && !ignored) return it->path().string();
    }
    return "";
}

}  // namespace

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

std::string StationName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the buffer is passed, so the name ends in zero even when truncated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

std::vector<std::pair<std::string, std::string>> PortIdentity(const std::string& port) {
    if (port.find("://") != std::string::npos) return {{"device", port}};
    const fs::path device = DeviceIdentity(port);
    std::vector<std::pair<std::string, std::string>> identity{{"device", device.string()}};
    // The USB device is the first folder above the tty's that names a vendor.
    std::error_code error;
    fs::path at = fs::canonical("/sys/class/tty/" + device.filename().string() + "/device", error);
    // Climbs at most six levels from /sys/class/tty/NAME/device and stops at the root or on an
    // error.
    for (int up = 0; !error && up < 6 && at.has_relative_path(); ++up, at = at.parent_path()) {
        if (!fs::exists(at / "idVendor")) continue;
        identity.emplace_back("usb", FirstLine(at / "idVendor") + ":" + FirstLine(at / "idProduct"));
        if (const std::string serial = FirstLine(at / "serial"); !serial.empty()) identity.emplace_back("usb_serial", serial);
        break;
    }
    if (const std::string byId = StableName("by-id", device); !byId.empty()) identity.emplace_back("by_id", byId);
    if (const std::string byPath = StableName("by-path", device); !byPath.empty()) identity.emplace_back("by_path", byPath);
    return identity;
}
