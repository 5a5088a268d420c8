#include "tools/hex2bin/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/unique_fd.h"

namespace hex2bin {
namespace {

std::string Reason(const char* doing, int error) {
  return std::string(doing) + " (" + std::strerror(error) + ")";
}

const char* const kChanged = "changed while it was being read (is it still being written?)";

// Reads until `size` bytes are in or the file ends; returns the count, or -1 with errno.
ssize_t ReadUpTo(int fd, char* into, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = ::read(fd, into + have, size - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::optional<std::string> SourceFile::Open(const std::string& path) {
  // Opened without waiting: a FIFO with no writer would hold the open, and the programmer
  // that started us, for ever. Reads then block as usual, so a pipe with a writer is read
  // to its end, and one without reads as empty.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return Reason("cannot open", errno);
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Reason("cannot read", errno);

  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Reason("cannot read", errno);
  if (S_ISDIR(info.st_mode)) return Reason("cannot read", EISDIR);
  // A regular file of size 0 may still hold text (the kernel's own files say 0): read it
  // as a stream, as a pipe is read.
  if (S_ISREG(info.st_mode) && info.st_size > 0) return ReadRegular(fd.Get(), info);
  return ReadStream(fd.Get());
}

std::optional<std::string> SourceFile::ReadRegular(int fd, const struct stat& before) {
  const auto size = static_cast<std::size_t>(before.st_size);
  // One byte more than the size said, to see a file that grew.
  auto text = std::make_unique_for_overwrite<char[]>(size + 1);
  const ssize_t got = ReadUpTo(fd, text.get(), size + 1);
  if (got < 0) return Reason("cannot read", errno);
  struct stat after {};
  if (::fstat(fd, &after) != 0) return Reason("cannot read", errno);
  if (static_cast<std::size_t>(got) != size || !SameFile(before, after)) return std::string(kChanged);
  text_ = std::move(text);
  size_ = size;
  return std::nullopt;
}

std::optional<std::string> SourceFile::ReadStream(int fd) {
  std::size_t capacity = 65536;
  auto text = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t have = 0;
  for (;;) {
    if (have == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), text.get(), have);
      text = std::move(larger);
      capacity *= 2;
    }
    const ssize_t got = ReadUpTo(fd, text.get() + have, capacity - have);
    if (got < 0) return Reason("cannot read", errno);
    have += static_cast<std::size_t>(got);
    if (have < capacity) break;  // the end came before the buffer was full
  }
  text_ = std::move(text);
  size_ = have;
  return std::nullopt;
}

}  // namespace hex2bin
