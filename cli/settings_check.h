#pragma once
// A settings file the user named on the command line is checked before it is used: one that
// cannot be read, holds no key of this tool's or a value of the wrong type is refused with
// a line saying what is wrong, rather than quietly leaving every setting at its default.
#include <optional>
#include <string>

// "/dev/null" stands for "no stored settings" and passes.
inline constexpr const char* NoSettingsFile = "/dev/null";

// What is wrong with the file, naming it; nothing when it can be used.
std::optional<std::string> SettingsFileProblem(const std::string& path);

// What is wrong with a value in the file's key (the value's name and its type), naming the
// file; nothing when every value the tool reads has its type. A missing file has none.
std::optional<std::string> SettingsValueProblem(const std::string& path);
