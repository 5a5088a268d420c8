#include "port/open_advice.h"

#include <windows.h>

#include "port/open_advice_parts.h"
#include "system/wide_text.h"

namespace {

// Windows opens a COM port for one program at a time and says "access denied" to every other.
std::string BusyAdvice(const std::string& port) {
    return port +
           " is in use by another program (a terminal, a serial monitor, another m256prog), or access to it is "
           "denied. Close that program and try again.";
}

}  // namespace

// Windows names no owning group and shows no other program's handles without special rights.
std::optional<std::string> SystemPortOpenLookups::OwnerGroup(const std::string&) const { return std::nullopt; }

std::vector<PortHolder> SystemPortOpenLookups::Holders(const std::string&) const { return {}; }

std::string SystemPortOpenLookups::UserName() const {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size)) return "%USERNAME%";
    return Narrow(name);
}

std::string PortOpenAdvice(const std::string& devicePath, int error, const PortOpenLookups& lookups) {
    try {
        switch (error) {
            case ERROR_ACCESS_DENIED:
                return BusyAdvice(devicePath);
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return MissingPortAdvice(devicePath, lookups);
            case ERROR_INVALID_NAME:
                return "\"" + devicePath + "\" is not a COM port: name one from COM1 to COM256." +
                       PresentPortsLine(lookups);
            default:
                return {};
        }
    } catch (const std::exception&) {
        // Advice is an extra beneath the error itself: without memory for it, none is given.
        return {};
    }
}
