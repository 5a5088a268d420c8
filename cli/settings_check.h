#pragma once
// A settings file the user named on the command line is checked before it is used: one that
// cannot be read, holds no key of this tool's or a value of the wrong type is refused with
// a line saying what is wrong, rather than quietly leaving every setting at its default.
#include <optional>
#include <string>

// The null device ("/dev/null"; "NUL" on Windows) stands for "no stored settings": the
// window's defaults. It passes.
bool IsNoSettingsFile(const std::string& path);

// What is wrong with the file, naming it; nothing when it can be used.
std::optional<std::string> SettingsFileProblem(const std::string& path);
