/*
 * Finds a path's file name and extension from its last separator. The extension, with only A to Z
 * folded, decides whether the image is converted and how many characters the converted path
 * replaces.
 */
#include "image/image_paths.h"

#include <algorithm>

namespace {

// Where the file's own name starts.
std::size_t NameStart(const std::string& path) {
    const auto separator = std::find_if(path.rbegin(), path.rend(), IsPathSeparator);
    // The reverse distance is the index just past the separator: 2 for "a/b.hex", and 0 when there
    // is no separator.
    return static_cast<std::size_t>(path.rend() - separator);
}

}  // namespace

std::string FileNameOf(const std::string& path) { return path.substr(NameStart(path)); }

std::string ExtensionOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // A dot inside a folder name does not count: in "a.b/c" the dot at 1 lies before the name,
    // which starts at 4.
    if (dot == std::string::npos || dot < NameStart(path)) return {};
    return path.substr(dot);
}

namespace {

std::string LowerExtensionOf(const std::string& path) {
    std::string extension = ExtensionOf(path);
    // Only A to Z fold: bytes of other letters are left exactly as they are.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

}  // namespace

bool IsConvertedImage(const std::string& path) {
    static const char* const Converted[] = {".hex", ".a90", ".elf", ".srec", ".s19", ".s28", ".s37", ".mot"};
    const std::string extension = LowerExtensionOf(path);
    return std::find(std::begin(Converted), std::end(Converted), extension) != std::end(Converted);
}

std::string ConvertedPathOf(const std::string& path) {
    const std::size_t cut = LowerExtensionOf(path) == ".srec" ? 4 : 3;
    // Only characters are cut; the extension is not checked. A path shorter than the cut gives
    // just "bin".
    return path.substr(0, path.size() < cut ? 0 : path.size() - cut) + "bin";
}
