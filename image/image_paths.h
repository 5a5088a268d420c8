#pragma once
#include <string>

// Paths of the image and its converted binary. "/" is the only separator.

// The part after the last "/", or the whole path when it has none.
std::string FileNameOf(const std::string& path);
// From the last "." to the end when no "/" follows that dot, else empty.
std::string ExtensionOf(const std::string& path);
// A ".hex" or ".a90" image, with A to Z taken in either case, is converted before reading.
bool IsHexImage(const std::string& path);
// The path with its last three characters replaced by "bin": MAIN.HEX -> MAIN.bin.
std::string ConvertedPathOf(const std::string& path);
