#pragma once
// A settings file the user named on the command line is checked before it is used: one that
// cannot be read, holds no key of this tool's or a value of the wrong type is refused with
// a line saying what is wrong, rather than quietly leaving every setting at its default.
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "port/port_settings.h"
#include "settings/stored_values.h"

// The null device ("/dev/null"; "NUL" on Windows) stands for "no stored settings": the
// window's defaults. It passes.
bool IsNoSettingsFile(const std::string& path);

// What is wrong with the file, naming it; nothing when it can be used.
std::optional<std::string> SettingsFileProblem(const std::string& path);

// The stored values no list of the window holds. A stored "BaudRate" that is a whole rate
// (250000) is taken, as -b takes it; every other one is refused unless the command line gives
// that setting itself. Returns what is wrong with the first refused one, naming the key, the
// value and the option that would stand in for it.
std::optional<std::string> TakeUntakenValues(const std::vector<UntakenValue>& untaken, const CommandLine& line,
                                             PortSettings& stored);
