#include "console/settings_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {
// The user's configuration folder as desktops define it: $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config. The window and the command line read the same file.
std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : "";
    }
    return std::string(home) + "/.config";
}
}  // namespace

std::string DefaultSettingsPath() { return ConfigFolder() + "/Pelvorinth/ComPort1.reg"; }
