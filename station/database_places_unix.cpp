/*
 * Gives the database client its system services on POSIX. The spool goes under $XDG_STATE_HOME or
 * $HOME, and each missing folder on the way is made with mode 0700. A file counts as readable by
 * others when its group or other read bit is set. Environment variables are set and read through
 * setenv and getenv.
 */
#include "station/database_places.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "station/durable_file.h"

namespace {

void MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError("cannot make the folder " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string DefaultSpoolPath() {
    std::string state;
    // Only an absolute XDG_STATE_HOME is used; an empty or relative one falls back to HOME.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        state = std::string(home) + "/.local";
        // ~/.local is made first because mkdir makes only one level at a time.
        MakeFolder(state);
        state += "/state";
    } else {
        throw FileError("no state folder for the spool ($HOME is not set): give --spool FILE");
    }
    MakeFolder(state);
    MakeFolder(state + "/m256prog");
    return state + "/m256prog/spool.jsonl";
}

bool ReadableByOthers(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

void SetEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

std::optional<std::string> EnvironmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}
