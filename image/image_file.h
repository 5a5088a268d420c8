#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "system/unique_fd.h"

// An image file opened for reading only (the tool never writes an image). Closed when it
// goes out of scope; Close() reports a failed close. Failures raise EInOutError.
class ImageFile {
public:
    // Nothing when no regular file (or link to one) is at the path: a directory, a FIFO or a
    // device is never opened, so nothing can make the window wait on it.
    static std::optional<ImageFile> OpenExisting(const std::string& path);

    std::uint64_t Size() const { return size_; }
    // Reads up to `count` bytes from the start; fewer at the end of the file.
    std::size_t ReadFromStart(std::uint8_t* buffer, std::size_t count) { return ReadAt(0, buffer, count); }
    // Reads up to `count` bytes from byte `offset` on; fewer at the end of the file.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);
    void Close();

private:
    ImageFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    UniqueFd fd_;
    std::uint64_t size_;
};

// Removes the file at the path if there is one. Nothing when no file is there any more,
// else the system's reason why it could not be removed ("Permission denied").
std::optional<std::string> DeleteFileIfThere(const std::string& path);
