#pragma once
// Small files that a station's slots, processes and whole stations share: the next serial
// number and the record. Every change is made under an exclusive lock and is on the disk
// before the call returns; a crash leaves either the old state or the new, never half.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// A file that could not be read, written, locked or flushed; the text names the file and the
// system's reason ("cannot write /srv/units.jsonl: No space left on device").
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& text) : std::runtime_error(text) {}
};

// An exclusive lock on the file at `path` (created when missing and left in place), held
// until destruction. Waits while another process or another slot holds it.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    struct Handle;

private:
    std::unique_ptr<Handle> handle_;
};

// The whole file; nothing when it does not exist. Raises FileError on any other failure.
std::optional<std::string> ReadIfPresent(const std::string& path);

// Puts `text` in place of the file at `path`, all or nothing: written to a file beside it,
// flushed, renamed over it, and the folder flushed so the rename itself survives a power loss.
void ReplaceDurably(const std::string& path, const std::string& text);

// A file that only grows by whole appends, each under the lock and flushed to the disk.
class AppendOnlyFile {
public:
    // Opens the file, creating it (and flushing its folder) when missing.
    explicit AppendOnlyFile(const std::string& path);
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Holds the file's lock for its life; the calls below are made while one is held.
    class Hold {
    public:
        explicit Hold(AppendOnlyFile& file);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        AppendOnlyFile& file_;
    };

    std::string ReadAll() const;
    // Cuts the file to its first `size` bytes and flushes it.
    void TruncateTo(std::uint64_t size);
    // One write of the whole text at the end, then a flush to the disk.
    void Append(const std::string& text);

    const std::string& Path() const { return path_; }

    struct Handle;

private:
    std::string path_;
    std::unique_ptr<Handle> handle_;
};
