#include "tools/hex2bin/source_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "system/unique_fd.h"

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

// The same from byte `offset`, leaving the file's position where it is.
ssize_t ReadUpToAt(int fd, char* into, std::size_t size, off_t offset) {
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = ::pread(fd, into + have, size - have, offset + static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

// What a copy in the kernel fails with when it cannot copy between these two files (another
// file system, a kernel without the call, a filter that forbids it), not when a file fails.
bool CannotCopyHere(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// A failed copy, blamed on the target when the error is one only a write gives.
CopyFault CopyFailed(int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS) {
    return {true, Reason("cannot write", error)};
  }
  return {false, Reason("cannot read", error)};
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

// How the kept file's contents are copied: copy_file_range, else sendfile, else the caller
// copies them through memory. A way refused once is not tried again.
enum class CopyWay { kCopyRange, kSendfile, kNone };

struct SourceFile::Kept {
  UniqueFd fd;
  struct stat opened {};
  mutable CopyWay way = CopyWay::kCopyRange;
};

SourceFile::SourceFile() = default;
SourceFile::~SourceFile() = default;

std::optional<std::string> SourceFile::Open(const std::string& path) {
  // Opened without waiting: a FIFO with no writer would hold the open, and the programmer
  // that started us, for ever. Reads then block as usual, so a pipe with a writer is read
  // to its end, and one without reads as empty. On a regular file the flag does nothing.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return Reason("cannot open", errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Reason("cannot read", errno);
  if (S_ISDIR(info.st_mode)) return Reason("cannot read", EISDIR);
  volume_ = static_cast<std::uint64_t>(info.st_dev);
  index_ = static_cast<std::uint64_t>(info.st_ino);
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    // The first bytes tell the format. An ELF file is kept open: only its tables are read.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const ssize_t got = ReadUpToAt(fd.Get(), head_.data(), std::min<std::uint64_t>(size, head_.size()), 0);
    if (got < 0) return Reason("cannot read", errno);
    if (IsElf(std::string_view(head_.data(), static_cast<std::size_t>(got)))) {
      head_size_ = static_cast<std::size_t>(got);
      kept_size_ = size;
      kept_ = std::make_unique<Kept>(Kept{std::move(fd), info});
      return std::nullopt;
    }
    return ReadRegular(fd.Get(), info);
  }
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Reason("cannot read", errno);
  // A regular file of size 0 may still hold text (the kernel's own files say 0): read it
  // as a stream, as a pipe is read.
  return ReadStream(fd.Get());
}

std::optional<std::string> SourceFile::ReadAt(std::uint64_t offset, std::span<char> into) const {
  const ssize_t got = ReadUpToAt(kept_->fd.Get(), into.data(), into.size(), static_cast<off_t>(offset));
  if (got < 0) return Reason("cannot read", errno);
  if (static_cast<std::size_t>(got) != into.size()) return std::string(kChanged);
  return std::nullopt;
}

std::optional<CopyFault> SourceFile::CopyTo(int target, std::uint64_t offset, std::size_t count,
                                            std::size_t& copied) const {
  copied = 0;
  auto from = static_cast<off_t>(offset);
  while (copied < count && kept_->way != CopyWay::kNone) {
    ssize_t moved = 0;
    if (kept_->way == CopyWay::kCopyRange) {
      moved = ::copy_file_range(kept_->fd.Get(), &from, target, nullptr, count - copied, 0);
      if (moved < 0 && CannotCopyHere(errno)) {
        kept_->way = CopyWay::kSendfile;
        continue;
      }
    } else {
      moved = ::sendfile(target, kept_->fd.Get(), &from, count - copied);
      if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
        kept_->way = CopyWay::kNone;
        continue;
      }
    }
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return CopyFailed(errno);
    // The file ends before the contents its tables gave: it was cut short since.
    if (moved == 0) return CopyFault{false, kChanged};
    copied += static_cast<std::size_t>(moved);
  }
  return std::nullopt;
}

std::optional<std::string> SourceFile::Unchanged() const {
  struct stat now {};
  if (::fstat(kept_->fd.Get(), &now) != 0) return Reason("cannot read", errno);
  if (!SameFile(kept_->opened, now)) return std::string(kChanged);
  return std::nullopt;
}

bool SourceFile::IsAlso(const std::string& path) const {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return static_cast<std::uint64_t>(info.st_dev) == volume_ && static_cast<std::uint64_t>(info.st_ino) == index_;
}

std::optional<std::string> SourceFile::ReadRegular(int fd, const struct stat& before) {
  const auto size = static_cast<std::size_t>(before.st_size);
  // One byte more than the size said, to see a file that grew.
  Buffer text(size + 1);
  if (text.Data() == nullptr) return Reason("cannot read", ENOMEM);
  const ssize_t got = ReadUpTo(fd, text.Data(), size + 1);
  if (got < 0) return Reason("cannot read", errno);
  struct stat after {};
  if (::fstat(fd, &after) != 0) return Reason("cannot read", errno);
  if (static_cast<std::size_t>(got) != size || !SameFile(before, after)) return std::string(kChanged);
  text_ = std::move(text);
  size_ = size;
  return std::nullopt;
}

std::optional<std::string> SourceFile::ReadStream(int fd) {
  Buffer text(65536);
  std::size_t have = 0;
  for (;;) {
    if (text.Data() == nullptr) return Reason("cannot read", ENOMEM);
    const ssize_t got = ReadUpTo(fd, text.Data() + have, text.Capacity() - have);
    if (got < 0) return Reason("cannot read", errno);
    have += static_cast<std::size_t>(got);
    if (have < text.Capacity()) break;  // the end came before the buffer was full
    text = text.Doubled(have);
  }
  text_ = std::move(text);
  size_ = have;
  return std::nullopt;
}

SourceFile::Buffer::Buffer(std::size_t capacity) {
  // Whole huge pages on a huge-page boundary: the kernel can then back the text with one or
  // two 2 MiB pages. Where it will not, the same call makes 4 KiB pages present instead.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  constexpr std::size_t kSmallPage = 4096;
  if (capacity < kHugePage / 2) {
    // Below half a huge page, clearing the whole of one costs more than the faults it saves.
    const std::size_t size = (capacity + kSmallPage - 1) / kSmallPage * kSmallPage;
    // cppcheck-suppress invalidFunctionArg
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) return;
    data_ = static_cast<char*>(memory);
    capacity_ = size;
    return;
  }
  const std::size_t size = (capacity + kHugePage - 1) / kHugePage * kHugePage;
  // An anonymous mapping takes -1 for its descriptor, which cppcheck's table does not know.
  // cppcheck-suppress invalidFunctionArg
  void* memory = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  char* const start = static_cast<char*>(memory);
  const std::size_t skip = (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
  if (skip > 0) ::munmap(start, skip);
  ::munmap(start + skip + size, kHugePage - skip);  // never empty: skip is below a huge page
  data_ = start + skip;
  capacity_ = size;
  // Advice only: an older kernel that knows neither leaves the read to fault the pages in.
  ::madvise(data_, capacity_, MADV_HUGEPAGE);
  ::madvise(data_, capacity_, MADV_POPULATE_WRITE);
}

void SourceFile::Buffer::Free(char* data, std::size_t capacity) { ::munmap(data, capacity); }

}  // namespace hex2bin
