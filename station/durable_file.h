#pragma once
// Small files that a station's slots, processes and whole stations share: the next serial
// number and the record. Every change is made under an exclusive lock and is on the disk
// before the call returns; a crash leaves either the old state or the new, never half.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "station/lock_wait.h"

// A file that could not be read, written, locked or flushed; the text names the file and the
// system's reason ("cannot write /srv/units.jsonl: No space left on device").
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& text) : std::runtime_error(text) {}
};

// A file replaced by ReplaceDurably whose rename was done but whose folder the disk did not
// confirm: the new content is in place for every reader, but may not survive a power loss.
class UnconfirmedReplace : public FileError {
public:
    explicit UnconfirmedReplace(const std::string& text) : FileError(text) {}
};

// An append that landed in part and could not be cut back: the file now ends in a fragment.
// An append that was written whole but whose flush failed.
class UnflushedAppend : public FileError {
public:
    explicit UnflushedAppend(const std::string& text) : FileError(text) {}
};

class TornAppend : public FileError {
public:
    explicit TornAppend(const std::string& text) : FileError(text) {}
};

// An exclusive lock on the file at `path` (created when missing and left in place), held
// until destruction. While another process or another slot holds it, waits as `wait` says;
// `whatFor` names what the lock guards in the notice ("the serial file /srv/next-serial").
class FileLock {
public:
    FileLock(const std::string& path, const LockWait& wait, const std::string& whatFor);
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
// Raises UnconfirmedReplace when only that last flush failed.
void ReplaceDurably(const std::string& path, const std::string& text);

// Writes `text` as a new file at `path`, flushed with its folder; never replaces a file
// (false when `path` exists already). Raises FileError.
bool CreateDurably(const std::string& path, const std::string& text);

// A file that only grows by whole appends, each under the lock and flushed to the disk.
class AppendOnlyFile {
public:
    // Opens the file, creating it (and flushing its folder) when missing.
    explicit AppendOnlyFile(const std::string& path);
    // True while the open file is still the one at the path (not moved away, removed or
    // replaced). Raises FileError when the path cannot be looked at.
    bool StillAtPath() const;
    // Opens the file at the path again, creating it when missing. Raises FileError.
    void Reopen();
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Holds the file's lock for its life; the calls below are made while one is held.
    class Hold {
    public:
        Hold(AppendOnlyFile& file, const LockWait& wait);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        AppendOnlyFile& file_;
    };

    std::string ReadAll() const;
    // True when the file is empty or its last byte is a line end.
    bool EndsWithLineEnd() const;
    // Cuts the file to its first `size` bytes and flushes it.
    void TruncateTo(std::uint64_t size);
    // One write of the whole text at the end, then a flush to the disk. A write that lands
    // in part is cut back (TornAppend when that fails too); a failed flush raises
    // UnflushedAppend: the text is in the file.
    void Append(const std::string& text);

    const std::string& Path() const { return path_; }

    struct Handle;

private:
    std::string path_;
    std::unique_ptr<Handle> handle_;
};
