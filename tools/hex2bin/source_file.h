#pragma once
#include <optional>
#include <string>

namespace hex2bin {

// Reads the whole file at `path` into `content`. On failure returns the reason, in words.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& content);

}  // namespace hex2bin
