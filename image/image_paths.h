#pragma once
#include <string>

// Paths of the image and its converted binary. A folder's name ends at "/"; on Windows also at
// "\" and at a drive's ":", which is how the file dialog there writes its paths.

// Whether `c` ends a folder's name in a path on this system. (One file per system.)
bool IsPathSeparator(char c);
// The part after the last separator, or the whole path when it has none.
std::string FileNameOf(const std::string& path);
// From the last "." to the end when no separator follows that dot, else empty.
std::string ExtensionOf(const std::string& path);
// An image the converter reads, by its extension (A to Z taken in either case): Intel HEX
// ".hex" and ".a90", ELF ".elf", S-record ".srec", ".s19", ".s28", ".s37" and ".mot". It is
// converted before reading.
bool IsConvertedImage(const std::string& path);
// The path with its last three characters replaced by "bin": MAIN.HEX -> MAIN.bin; the one
// longer extension, ".srec", is replaced whole: fw.srec -> fw.bin.
std::string ConvertedPathOf(const std::string& path);
