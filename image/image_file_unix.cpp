#include "image/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/in_out_error.h"

std::optional<ImageFile> ImageFile::OpenExisting(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // O_NONBLOCK: should a FIFO have taken the file's place since the look, opening it must
    // not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) throw InOutErrorFromErrno(errno);
    if (::fstat(fd.Get(), &info) != 0) throw InOutErrorFromErrno(errno);
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return ImageFile(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

std::size_t ImageFile::ReadFromStart(std::uint8_t* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t r = ::pread(fd_.Get(), buffer + got, count - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw InOutErrorFromErrno(errno);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

void ImageFile::Close() {
    // The descriptor is gone after close() whatever it returns, so it is never closed twice.
    if (::close(fd_.Release()) != 0 && errno != EINTR) throw InOutErrorFromErrno(errno);
}

std::optional<std::string> DeleteFileIfThere(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return std::string(std::strerror(errno));
}
