/*
 * Gives the same services on Windows through the wide-character API. The spool lives under
 * %LOCALAPPDATA%, ReadableByOthers always answers false, and names and values pass through Widen
 * and Narrow.
 */
#include "station/database_places.h"

#include <windows.h>

#include <vector>

#include "station/durable_file.h"
#include "system/wide_text.h"

namespace {

void MakeFolder(const std::string& path) {
    if (!CreateDirectoryW(Widen(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw FileError("cannot make the folder " + path + " (Windows error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

std::string DefaultSpoolPath() {
    const std::optional<std::string> local = EnvironmentValue("LOCALAPPDATA");
    if (!local || local->empty()) throw FileError("no state folder for the spool (%LOCALAPPDATA% is not set): give --spool FILE");
    // Only the m256prog folder is made; %LOCALAPPDATA% itself must already exist.
    MakeFolder(*local + "\\m256prog");
    return *local + "\\m256prog\\spool.jsonl";
}

bool ReadableByOthers(const std::string&) { return false; }

void SetEnvironment(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
    const std::wstring wide = Widen(name);
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    // A size of zero means the variable is not set. That size counts the terminating null, so the
    // buffer holds it, and the second call returns the length without it.
    if (size == 0) return std::nullopt;
    std::vector<wchar_t> value(size);
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    return Narrow(std::wstring_view(value.data(), length));
}
