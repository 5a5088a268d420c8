#include "image/image_paths.h"

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return {};
    return path.substr(dot);
}

bool IsHexImage(const std::string& path) {
    std::string extension = ExtensionOf(path);
    // Only A to Z fold: bytes of other letters are left exactly as they are.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".hex" || extension == ".a90";
}

std::string ConvertedPathOf(const std::string& path) {
    return path.substr(0, path.size() < 3 ? 0 : path.size() - 3) + "bin";
}
