/*
 * Wraps std::filesystem for the station's path checks, carrying names as UTF-8 in both directions.
 * Each call uses the error_code overloads: ResolvedPath turns an error into FileError, the others
 * fold it into their answer of nothing, false or 0.
 */
#include "station/file_identity.h"

#include <filesystem>
#include <system_error>

#include "station/durable_file.h"

namespace fs = std::filesystem;

namespace {

// Names are UTF-8 inside the program; the path type would take a plain string in the ANSI
// code page on Windows.
fs::path PathOf(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

// Copies the bytes of the UTF-8 text back into a plain string, the reverse of PathOf.
std::string NameOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
    std::error_code error;
    // weakly_canonical follows links in the part that exists and appends the rest, so a file not
    // made yet still resolves, with "." and ".." removed.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(PathOf(path), error), error);
    if (error) throw FileError("cannot resolve " + path + ": " + error.message());
    return NameOf(resolved);
}

std::optional<std::string> NotARegularFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(PathOf(path), error);
    switch (status.type()) {
        case fs::file_type::regular:
        case fs::file_type::not_found: return std::nullopt;
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::character: return "a character device";
        case fs::file_type::block: return "a block device";
        case fs::file_type::socket: return "a socket";
        // On an error status reports no type, which lands here and gives nothing; any other type
        // gives the generic text.
        default: return error ? std::nullopt : std::optional<std::string>("not a regular file");
    }
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const bool same = fs::equivalent(PathOf(a), PathOf(b), error);
    return !error && same;
}

std::uintmax_t NameCount(const std::string& path) {
    std::error_code error;
    const std::uintmax_t count = fs::hard_link_count(PathOf(path), error);
    return error ? 0 : count;
}
