#include "port/open_advice.h"

#include <windows.h>

#include "port/com_name.h"
#include "port/open_advice_parts.h"
#include "system/wide_text.h"

namespace {

// Windows opens a COM port for one program at a time and says "access denied" to every other.
std::string BusyAdvice(const std::string& port, Language language) {
    return port + InLanguage(language,
                             " is in use by another program (a terminal, a serial monitor, another m256prog), or "
                             "access to it is denied. Close that program and try again.",
                             " занят другой программой (терминалом, монитором порта, другим m256prog), или доступ к "
                             "нему запрещён. Закройте ту программу и попробуйте снова.");
}

// A COM port's name is at most "\\.\COM256"; a name far longer is shown by its start.
constexpr std::size_t kLongestShownName = 40;

std::string Shown(const std::string& port) {
    if (port.size() <= kLongestShownName) return port;
    std::size_t cut = kLongestShownName;
    while (cut > 0 && (static_cast<unsigned char>(port[cut]) & 0xC0) == 0x80) --cut;  // never inside a character
    return port.substr(0, cut) + "…";
}

bool Listed(const std::string& port, const std::vector<std::string>& present) {
    for (const std::string& entry : present)
        if (ComPortNumber(entry.substr(0, entry.find(' '))) == ComPortNumber(port)) return true;
    return false;
}

// A name Windows cannot open as a COM port: one that is no COM port's name, or a COM port
// that leads to no serial device (a driver or a virtual port whose far end is gone).
std::string UnusableAdvice(const std::string& port, const PortOpenLookups& lookups, Language language) {
    if (ComPortNumber(port) == 0) {
        if (port.size() > kLongestShownName)
            return InLanguage(language, "The port's name is ", "Имя порта длиной ") + std::to_string(port.size()) +
                   InLanguage(language, " characters long (\"", " символов (\"") + Shown(port) +
                   InLanguage(language, "\"): a COM port's name is COM1 to COM256.",
                              "\") слишком длинное: имя COM-порта от COM1 до COM256.") +
                   PresentPortsLine(lookups, language);
        return "\"" + port +
               InLanguage(language, "\" is not a COM port: name one from COM1 to COM256.",
                          "\" не COM-порт: укажите порт от COM1 до COM256.") +
               PresentPortsLine(lookups, language);
    }
    const std::vector<std::string> present = lookups.PresentPorts();
    const std::string text =
        port + (Listed(port, present)
                    ? InLanguage(language,
                                 " is listed among the serial ports, but it does not open as one: its driver or the "
                                 "device behind it is missing or faulty. Plug the adapter in again or reinstall its "
                                 "driver.",
                                 " есть в списке последовательных портов, но не открывается как порт: его драйвер или "
                                 "устройство за ним отсутствует или неисправно. Переподключите адаптер или "
                                 "переустановите его драйвер.")
                    : InLanguage(language, " does not open as a serial port.",
                                 " не открывается как последовательный порт."));
    return text + PresentPortsLine(present, language);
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

std::string PortOpenAdvice(const std::string& devicePath, int error, const PortOpenLookups& lookups,
                           Language language) {
    try {
        switch (error) {
            case ERROR_ACCESS_DENIED:
                return BusyAdvice(devicePath, language);
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return MissingPortAdvice(devicePath, lookups, language);
            case ERROR_INVALID_NAME:
                return UnusableAdvice(devicePath, lookups, language);
            default:
                return {};
        }
    } catch (const std::exception&) {
        // Advice is an extra beneath the error itself: without memory for it, none is given.
        return {};
    }
}
