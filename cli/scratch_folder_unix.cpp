/*
 * The folder is made with mkdtemp on the first FilePath call and deleted with its contents by
 * Remove, which the destructor also calls.
 */
#include "cli/scratch_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "image/in_out_error.h"

ScratchFolder::~ScratchFolder() { Remove(); }

std::string ScratchFolder::FilePath(const std::string& name) {
    if (!path_) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/m256prog-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw InOutErrorFromErrno(errno);
        path_ = pattern;
    }
    return *path_ + "/" + name;
}

void ScratchFolder::Remove() {
    if (!path_) return;
    // A failed removal is ignored, and the path is dropped all the same.
    std::error_code ignored;
    std::filesystem::remove_all(*path_, ignored);
    path_.reset();
}
