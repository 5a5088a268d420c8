#include "cli/settings_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/host_system.h"
#include "port/port_settings.h"
#include "settings/reg_file.h"
#include "settings/setting_texts.h"
#include "settings/settings_store.h"

namespace {

std::string KeyPath() { return SettingsKeyPath(SettingsKeyText, SettingsComponentName); }

// The file's bytes, or what kept them from being read.
bool ReadBytes(const std::string& path, std::string& bytes, std::string& problem) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        problem = "cannot read the settings file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Only a regular file is opened: a FIFO would hold the command until something wrote to it.
    if (S_ISDIR(info.st_mode)) {
        problem = "the settings file " + path + " is a directory";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "the settings file " + path + " is not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot read the settings file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        problem = "cannot read the settings file " + path;
        return false;
    }
    bytes = text.str();
    return true;
}

bool HasKey(const RegDocument& document) {
    const std::string key = KeyPath();
    for (const RegLine& line : document.lines)
        if (line.kind == RegLine::Kind::Key && EqualsIgnoringCase(line.name, key)) return true;
    return false;
}

// The loader's rules: a text value is text (or holds no data), "CustomBaudRate" a dword
// whenever "BaudRate" says "Custom".
std::optional<std::string> WrongValue(const RegDocument& document, const std::string& path) {
    const std::string key = KeyPath();
    for (const char* name : {"Port", "BaudRate", "StopBits", "DataBits", "Parity", "FlowControl"}) {
        const RegValue* value = FindRegValue(document, key, name);
        if (value == nullptr || value->type == RegType::String || value->type == RegType::ExpandString ||
            value->dataSize == 0)
            continue;
        return "the settings file " + path + ": the value \"" + name + "\" is not text";
    }
    const RegValue* rate = FindRegValue(document, key, "BaudRate");
    const bool textRate = rate != nullptr && (rate->type == RegType::String || rate->type == RegType::ExpandString);
    if (textRate && MatchBaudRate(rate->text) == brCustom) {
        const RegValue* custom = FindRegValue(document, key, "CustomBaudRate");
        if (custom == nullptr)
            return "the settings file " + path + ": \"BaudRate\" is \"Custom\" but there is no \"CustomBaudRate\"";
        if (custom->type != RegType::Dword)
            return "the settings file " + path + ": the value \"CustomBaudRate\" is not a dword";
    }
    return std::nullopt;
}

}  // namespace

bool IsNoSettingsFile(const std::string& path) { return IsNullDevice(path); }

std::optional<std::string> SettingsFileProblem(const std::string& path) {
    if (IsNoSettingsFile(path)) return std::nullopt;
    std::string bytes;
    std::string problem;
    if (!ReadBytes(path, bytes, problem)) return problem;
    const RegDocument document = ParseRegFile(bytes);
    if (!HasKey(document)) return "the settings file " + path + " holds no key [" + KeyPath() + "]";
    return WrongValue(document, path);
}
