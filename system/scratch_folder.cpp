#include "system/scratch_folder.h"

#include <charconv>

std::optional<unsigned long> ScratchFolderOwner(const std::string& name) {
    constexpr std::string_view kPrefix = "m256prog-";
    if (name.rfind(kPrefix, 0) != 0) return std::nullopt;
    const char* begin = name.data() + kPrefix.size();
    const char* end = name.data() + name.size();
    unsigned long pid = 0;
    const auto [at, error] = std::from_chars(begin, end, pid);
    // The id, a "-" and the random part: a folder of an older build has no id to go by.
    if (error != std::errc() || at == begin || at == end || *at != '-' || at + 1 == end || pid == 0) return std::nullopt;
    return pid;
}
