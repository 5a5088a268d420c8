#pragma once
// A private folder for the converted image, so that no two runs on one HEX file share a
// binary and nothing is written beside the user's source. Made on first use (on Linux mode
// 0700 in $TMPDIR, else /tmp; on Windows in the user's temporary folder) and removed with
// what it holds when this goes out of scope. Its name carries this process's id,
// "m256prog-<pid>-<random>", so that a later start can tell a folder that a killed run left.
#include <optional>
#include <string>

class ScratchFolder {
public:
    ScratchFolder() = default;
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The path of a file named `name` inside the folder. Raises EInOutError when the
    // folder cannot be made.
    std::string FilePath(const std::string& name);
    // Removes the folder now (also done at the end of the scope). On Windows a file in it that
    // is still open keeps the folder until the end of the scope.
    void Remove();

    // Removes the folders in the temporary folder that runs left whose process is gone (one
    // killed, or ended by a power cut); a folder whose process still runs is kept, whoever's.
    static void RemoveLeftovers();

private:
    std::optional<std::string> path_;
};

// Whether no process of that id runs now. (One per system.)
bool ProcessIsGone(unsigned long pid);
// The process id a scratch folder's name carries: nothing for any other name.
std::optional<unsigned long> ScratchFolderOwner(const std::string& name);
