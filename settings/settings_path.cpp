#include "settings/settings_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {
// The user's configuration folder as desktops define it: $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config. The window and the command line read the same file.
std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return ".config";
    return std::string(entry.pw_dir) + "/.config";
}
}  // namespace

std::string DefaultSettingsPath() { return ConfigFolder() + "/Pelvorinth/ComPort1.reg"; }
