/*
 * Answers PortOpenAdvice on Unix by mapping the errno to one helper, and each helper asks the
 * lookups only what it needs. Denial asks for the owning group and the user name, a busy port asks
 * for its holders, and the other cases ask for the ports present. SystemPortOpenLookups answers
 * from stat and the group database, from a scan of the fd links under procRoot, and from the
 * password database. An exception thrown while the text is being built gives "" rather than
 * escaping.
 */
#include "port/open_advice.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "port/open_advice_parts.h"

namespace fs = std::filesystem;

namespace {

// Only all-digit names under procRoot are process folders; names such as "self" are skipped, and
// empty text is not a number.
bool IsNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string DeniedAdvice(const std::string& path, const PortOpenLookups& lookups, Language language) {
    // stat follows links, so a by-id path reports the group of the device it leads to; nothing
    // comes back when stat fails.
    const std::optional<std::string> group = lookups.OwnerGroup(path);
    std::string text = InLanguage(language, "Access to " + path + " was denied.", "Доступ к " + path + " запрещён.");
    if (!group)
        return text + InLanguage(language, "\nAsk for read and write access to the device.",
                                 "\nПопросите права на чтение и запись устройства.");
    if (*group == "root") {
        // Membership of root would open far more than the port.
        return text + InLanguage(language,
                                 "\nThe device belongs to the group \"root\": give it a group of its own, such as "
                                 "\"dialout\", with a udev rule.",
                                 "\nУстройство принадлежит группе \"root\": дайте ему отдельную группу, например "
                                 "\"dialout\", правилом udev.");
    }
    // Example: group "dialout" gives the command "sudo adduser <user> dialout" on its own indented
    // line. Group membership is read at login, hence the last line.
    return text +
           InLanguage(language, "\nThe device belongs to the group \"" + *group + "\". Add the user to it with",
                      "\nУстройство принадлежит группе \"" + *group + "\". Добавьте в неё пользователя командой") +
           "\n    sudo adduser " + lookups.UserName() + " " + *group +
           InLanguage(language, "\nthen log out and in again.", "\nи войдите в систему заново.");
}

std::string BusyAdvice(const std::string& path, const PortOpenLookups& lookups, Language language) {
    // Empty both when nothing holds the port and when the holders cannot be seen, such as another
    // user's process when not run as root.
    const std::vector<PortHolder> holders = lookups.Holders(path);
    if (holders.empty())
        return path + InLanguage(language, " is in use by another program. Close it and try again.",
                                 " занят другой программой. Закройте её и попробуйте снова.");
    std::vector<std::string> named;
    bool modemManager = false;
    for (const PortHolder& holder : holders) {
        named.push_back(holder.name + InLanguage(language, " (process ", " (процесс ") + std::to_string(holder.pid) + ")");
        // ModemManager is recognised only by an exact match of its comm name.
        modemManager = modemManager || holder.name == "ModemManager";
    }
    // Appended piece by piece: GCC 12 takes one long chain of "+" here for an overlapping copy.
    std::string text = path;
    text += InLanguage(language, " is in use by ", " занят: ");
    // Holders come sorted by pid. Example: one holder (812, "minicom") gives "/dev/ttyUSB0 is in
    // use by minicom (process 812)."
    text += JoinedText(named, ", ");
    text += ".";
    if (modemManager) {
        text += InLanguage(language,
                           "\nModemManager probes new modem-like ports for a few seconds after they appear: wait a "
                           "moment and try again, or tell it to leave the device alone with a udev rule that sets "
                           "ENV{ID_MM_DEVICE_IGNORE}=\"1\" for it.",
                           "\nModemManager несколько секунд опрашивает новые порты, похожие на модем: подождите и "
                           "попробуйте снова или оставьте ему это устройство правилом udev, которое задаёт для него "
                           "ENV{ID_MM_DEVICE_IGNORE}=\"1\".");
    } else {
        text += InLanguage(language, "\nClose that program and try again.", "\nЗакройте ту программу и попробуйте снова.");
    }
    return text;
}

// A name past what a path may hold (a component over 255 bytes, the whole over 4095).
std::string TooLongAdvice(const std::string& path, const PortOpenLookups& lookups, Language language) {
    // The count is path.size(), the number of bytes in the path.
    return InLanguage(language, "The port's name is too long for a device (",
                      "Имя порта слишком длинное для устройства (") +
           std::to_string(path.size()) + InLanguage(language, " characters).", " символов).") +
           PresentPortsLine(lookups, language);
}

}  // namespace

std::optional<std::string> SystemPortOpenLookups::OwnerGroup(const std::string& path) const {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    group entry{};
    group* found = nullptr;
    // A fixed 16384-byte buffer: if the lookup fails or finds no entry, the numeric gid is
    // returned instead, so gid 20 with no name gives "20".
    std::vector<char> buffer(16384);
    if (getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return std::string(found->gr_name);
    return std::to_string(status.st_gid);
}

std::vector<PortHolder> SystemPortOpenLookups::Holders(const std::string& path) const {
    // The links in /proc/<pid>/fd name the file itself, never a link to it such as a by-id name.
    std::error_code error;
    // canonical resolves by-id links to the device node, which the fd links name; if it fails, the
    // path is compared as given.
    fs::path target = fs::canonical(path, error);
    if (error) target = path;

    std::vector<PortHolder> holders;
    fs::directory_iterator processes(procRoot_, error);
    // An unreadable procRoot gives an empty list, which BusyAdvice turns into its generic line.
    if (error) return holders;
    for (; processes != fs::directory_iterator(); processes.increment(error)) {
        // An error while advancing ends the scan and keeps the holders found so far.
        if (error) break;
        const std::string pid = processes->path().filename().string();
        if (!IsNumber(pid)) continue;
        std::error_code ignored;
        // Another user's descriptors are unreadable except to root: that process stays unnamed.
        fs::directory_iterator fds(processes->path() / "fd", ignored);
        if (ignored) continue;
        bool holds = false;
        // The loop stops at the first descriptor that matches, so each process is listed once
        // however many descriptors it holds.
        for (; !holds && fds != fs::directory_iterator(); fds.increment(ignored)) {
            if (ignored) break;
            holds = fs::read_symlink(fds->path(), ignored) == target;
        }
        if (!holds) continue;
        std::string name;
        std::ifstream comm(processes->path() / "comm");
        // If comm cannot be read, the name stays empty, but the pid is still reported.
        std::getline(comm, name);
        // atoi cannot misread here, because IsNumber has already passed the name.
        holders.push_back({std::atoi(pid.c_str()), name});
    }
    // Sorting by pid makes the order independent of directory order.
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::string SystemPortOpenLookups::UserName() const {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // If the database gives no entry for the real user id, the environment is tried next.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    // The shell fills it in when the operator runs the command.
    const char* user = std::getenv("USER");
    return user != nullptr && *user != '\0' ? user : "$USER";
}

std::string PortOpenAdvice(const std::string& devicePath, int error, const PortOpenLookups& lookups,
                           Language language) {
    try {
        switch (error) {
            case EACCES:
            case EPERM:
                return DeniedAdvice(devicePath, lookups, language);
            case EBUSY:
            // EBUSY and EWOULDBLOCK are both treated as the device being held by another process.
            case EWOULDBLOCK:
                return BusyAdvice(devicePath, lookups, language);
            case ENOENT:
            case ENODEV:
            case ENXIO:
                // A node that is missing, or present with no device behind it, both point to an
                // unplugged adapter.
                return MissingPortAdvice(devicePath, lookups, language);
            case ENAMETOOLONG:
                return TooLongAdvice(devicePath, lookups, language);
            case ENOTTY:
                // A regular file, a FIFO, /dev/null: it opens, but takes no line settings.
                return devicePath +
                       InLanguage(language, " is not a serial port (a file, a FIFO or a device that is no terminal).",
                                  " не последовательный порт (файл, FIFO или устройство, не являющееся терминалом).") +
                       PresentPortsLine(lookups, language);
            default:
                // Any other errno gives "", so only the error line itself is shown.
                return {};
        }
    } catch (const std::exception&) {
        // Advice is an extra beneath the error itself: without memory for it, none is given.
        return {};
    }
}
