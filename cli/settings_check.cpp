/*
 * Checks a settings file named on the command line before it is loaded, and decides what happens
 * to stored values that none of the window's lists hold. SettingsFileProblem reads only a regular
 * file and parses it as a reg document. It then requires the tool's key and text values, with a
 * dword CustomBaudRate whenever BaudRate is Custom. TakeUntakenValues walks the untaken values in
 * order: it skips those the command line gives, takes a whole BaudRate as a custom rate, and stops
 * at the first value a rule names.
 */
#include "cli/settings_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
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
    // stat comes before any open, so a FIFO or directory is refused by its kind; a missing file
    // reports the system's reason.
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
    // Only a hard read error is refused; an empty file gives empty bytes.
    if (in.bad()) {
        problem = "cannot read the settings file " + path;
        return false;
    }
    bytes = text.str();
    return true;
}

// Case is ignored in the key's name, and the key must appear as a key line of its own.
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
    // A value that is absent, is text, or holds no data passes; the first of these six with any
    // other type ends the check.
    for (const char* name : {"Port", "BaudRate", "StopBits", "DataBits", "Parity", "FlowControl"}) {
        const RegValue* value = FindRegValue(document, key, name);
        if (value == nullptr || value->type == RegType::String || value->type == RegType::ExpandString ||
            value->dataSize == 0)
            continue;
        return "the settings file " + path + ": the value \"" + name + "\" is not text";
    }
    // Only a text BaudRate that matches Custom requires CustomBaudRate; a BaudRate of another type
    // that holds no data makes no such demand.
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

// A whole number of bits per second above 0, as -b reads it: no blank, no sign, no unit.
std::optional<std::int32_t> WholeRate(const std::string& text) {
    std::int32_t rate = 0;
    const char* end = text.data() + text.size();
    // Example: "250000" gives 250000. "9600 " and "9600bps" stop short of end, "-5" and "0" fail
    // rate <= 0, and a number past the int32 range sets an error.
    const auto [at, error] = std::from_chars(text.data(), end, rate);
    if (text.empty() || error != std::errc() || at != end || rate <= 0) return std::nullopt;
    return rate;
}

struct ValueRule {
    const char* name;
    const char* option;
    const char* expected;
};

// Each name a refusal can cite, with the option that replaces it and the wording of what it
// expects; a name missing here is let through.
constexpr ValueRule kRules[] = {
    {"BaudRate", "-b", "a rate in bits per second or \"Custom\""},
    {"CustomBaudRate", "-b", "a rate in bits per second above 0"},
    {"DataBits", "--data-bits", "5, 6, 7 or 8"},
    {"StopBits", "--stop-bits", "1, 1.5 or 2"},
    {"Parity", "--parity", "None, Odd, Even, Mark or Space"},
    {"FlowControl", "--flow", "Hardware, Software, None or Custom"},
    {"Reset", "--reset", "None, DTR, RTS, DTR-RTS or a sequence of D1, D0, R1, R0 and W<ms> steps"},
};

bool GivenOnTheLine(const std::string& name, const CommandLine& line) {
    // -b covers both rate values, and any name not listed counts as not given.
    if (name == "BaudRate" || name == "CustomBaudRate") return line.baud.has_value();
    if (name == "DataBits") return line.dataBits.has_value();
    if (name == "StopBits") return line.stopBits.has_value();
    if (name == "Parity") return line.parity.has_value();
    if (name == "FlowControl") return line.flow.has_value();
    return name == "Reset" && line.reset.has_value();
}

}  // namespace

std::optional<std::string> TakeUntakenValues(const std::vector<UntakenValue>& untaken, const CommandLine& line,
                                             PortSettings& stored) {
    for (const UntakenValue& value : untaken) {
        // An option on the line replaces the stored value, so its text is not looked at.
        if (GivenOnTheLine(value.name, line)) continue;
        if (value.name == "BaudRate") {
            // Example: a stored "250000" sets brCustom with CustomBaudRate 250000, while "fast"
            // falls through and is refused by its rule.
            if (const std::optional<std::int32_t> rate = WholeRate(value.text)) {
                stored.BaudRate = brCustom;
                stored.CustomBaudRate = *rate;
                continue;
            }
        }
        const ValueRule* rule = nullptr;
        for (const ValueRule& r : kRules)
            if (value.name == r.name) rule = &r;
        if (rule == nullptr) continue;
        return value.key + ": the value \"" + value.name + "\" is \"" + value.text + "\", not " + rule->expected +
               " (store it again in the window, or give " + rule->option + ")";
    }
    return std::nullopt;
}

bool IsNoSettingsFile(const std::string& path) { return IsNullDevice(path); }

std::optional<std::string> SettingsFileProblem(const std::string& path) {
    if (IsNoSettingsFile(path)) return std::nullopt;
    std::string bytes;
    std::string problem;
    if (!ReadBytes(path, bytes, problem)) return problem;
    const RegDocument document = ParseRegFile(bytes);
    // The key is checked first because every value under a missing key would be absent and so
    // would pass WrongValue.
    if (!HasKey(document)) return "the settings file " + path + " holds no key [" + KeyPath() + "]";
    return WrongValue(document, path);
}
