/*
 * Makes the scratch folder once, with mkdtemp under TMPDIR or /tmp, and keeps its path until
 * Remove deletes it whole. RemoveLeftovers sweeps the temporary folder for scratch folders of this
 * user whose process, read from the name, is gone.
 */
#include "system/scratch_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "system/in_out_error.h"

namespace {

std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

bool ProcessIsGone(unsigned long pid) {
    // EPERM: it runs, as another user's process.
    return pid > 0 && pid <= static_cast<unsigned long>(INT32_MAX) && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

ScratchFolder::~ScratchFolder() { Remove(); }

std::string ScratchFolder::FilePath(const std::string& name) {
    if (!path_) {
        std::string pattern = TemporaryFolder() + "/m256prog-" + std::to_string(::getpid()) + "-XXXXXX";
        // mkdtemp fills in the six X in place, so the pattern becomes the folder's path.
        if (::mkdtemp(pattern.data()) == nullptr) throw InOutErrorFromErrno(errno);
        path_ = pattern;
    }
    return *path_ + "/" + name;
}

void ScratchFolder::Remove() {
    if (!path_) return;
    std::error_code ignored;
    std::filesystem::remove_all(*path_, ignored);
    // The path is forgotten even when removal failed, so the destructor's second call does
    // nothing.
    path_.reset();
}

void ScratchFolder::RemoveLeftovers() {
    namespace fs = std::filesystem;
    std::error_code failed;
    for (fs::directory_iterator it(TemporaryFolder(), failed), end; !failed && it != end; it.increment(failed)) {
        const std::optional<unsigned long> owner = ScratchFolderOwner(it->path().filename().string());
        // Only a real folder of this user's: a link of that name is never followed.
        std::error_code ignored;
        if (!owner || !it->is_directory(ignored) || it->is_symlink(ignored) || !ProcessIsGone(*owner)) continue;
        struct stat info {};
        // lstat looks at the entry itself, not at a link's target; another user's folder is left
        // even when its process is gone.
        if (::lstat(it->path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
        fs::remove_all(it->path(), ignored);
    }
}
