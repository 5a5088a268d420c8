#pragma once
// The station's files as the file system sees them: a name resolved once to the file it leads
// to, and two names compared by the file they name, so that a link, a second name or a
// device never passes for a file of its own.
#include <cstdint>
#include <optional>
#include <string>

// The absolute path the name leads to now, every symbolic link followed; for a file that does
// not exist yet, its folder's. Raises FileError.
std::string ResolvedPath(const std::string& path);

// What the name is when it is there but no regular file ("a FIFO", "a character device", "a
// folder"); nothing for a regular file or none at all.
std::optional<std::string> NotARegularFile(const std::string& path);

// True when both names exist and name one file (a link, a hard link, another spelling).
bool SameFile(const std::string& a, const std::string& b);

// How many names (hard links) the file has; 0 when it does not exist.
std::uintmax_t NameCount(const std::string& path);
