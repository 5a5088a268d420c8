#include "tools/hex2bin/source_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/hex2bin/unique_fd.h"

namespace hex2bin {
namespace {

std::string Reason(const char* doing, int error) {
  return std::string(doing) + " (" + std::strerror(error) + ")";
}

std::optional<std::string> ReadToEnd(int fd, std::string& content) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Reason("cannot read", errno);
    if (got == 0) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

SourceFile::~SourceFile() {
  if (mapped_ != nullptr) ::munmap(mapped_, size_);
}

std::optional<std::string> SourceFile::Open(const std::string& path) {
  // Opened without waiting: a FIFO with no writer would hold the open, and the programmer
  // that started us, for ever. Reads then block as usual, so a pipe with a writer is read
  // to its end, and one without reads as empty.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Reason("cannot open", errno);
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Reason("cannot read", errno);

  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Reason("cannot read", errno);
  if (S_ISDIR(info.st_mode)) return Reason("cannot read", EISDIR);
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.Get(), 0);
    if (map != MAP_FAILED) {
      mapped_ = static_cast<char*>(map);
      size_ = size;
      return std::nullopt;
    }
  }
  return ReadToEnd(fd.Get(), read_);
}

}  // namespace hex2bin
