#pragma once
// A private folder for the converted image, so that no two runs on one HEX file share a
// binary and nothing is written beside the user's source. Made on first use (on Linux mode
// 0700 in $TMPDIR, else /tmp; on Windows in the user's temporary folder) and removed with
// what it holds when this goes out of scope.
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

private:
    std::optional<std::string> path_;
};
