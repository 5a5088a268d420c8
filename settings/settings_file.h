#pragma once
// The settings file's bytes on disk, the system's own way (POSIX calls on Linux, the W
// functions on Windows, where the path's UTF-8 is widened).
#include <optional>
#include <string>

// The file's bytes, an empty text when there is none, nothing when it exists but cannot be
// read or is no regular file.
std::optional<std::string> ReadSettingsFile(const std::string& path);

// Creates the folder when it is missing and replaces the file whole by a rename, so a failed
// store leaves the old one intact. Raises EComPort "Failed to store settings".
void ReplaceSettingsFile(const std::string& path, const std::string& bytes);
