#include "tools/hex2bin/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "system/unique_fd.h"

namespace hex2bin {
namespace {

// A write that puts no bytes is a failure that has no errno: a writer that tried it again
// would spin for ever.
constexpr int kWroteNothing = 0;

std::string Reason(const char* doing, int error) {
  if (error == kWroteNothing) return std::string(doing) + " (the system took no bytes)";
  return std::string(doing) + " (" + std::strerror(error) + ")";
}

// The file a path names at the end of its symbolic links (itself when it is none): the
// target is made beside that file and renamed there, so the links stay. Nothing, errno
// set, when the links go round or cannot be read.
std::optional<std::string> ThroughLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return std::nullopt;
    link.resize(static_cast<std::size_t>(length));
    if (link.empty() || link[0] != '/') {
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    }
    path = std::move(link);
  }
  errno = ELOOP;
  return std::nullopt;
}

// A new file beside the target, deleted again unless it was renamed into place. It is
// created under a name no file has (O_EXCL) with the permissions any new file of this user
// gets, so that, unlike a file made with mkstemp, it needs no chmod to become the target.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& beside) {
    // Names told apart by the process and where its stack lies (the clock would cost a
    // page fault on its first reading); a name taken by another run or an old leftover is
    // passed over for the next.
    std::uint64_t state = static_cast<std::uint64_t>(::getpid());
    state = (state << 32) ^ reinterpret_cast<std::uintptr_t>(&state);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = beside + "." + NameFrom(state);
      fd_ = UniqueFd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd_.Valid()) {
        path_ = std::move(name);
        return;
      }
      if (errno != EEXIST) return;
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    fd_.Close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool Created() const { return !path_.empty(); }
  int Fd() const { return fd_.Get(); }
  bool Close() { return fd_.Close(); }
  bool RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  // Six letters or digits from the next value of a SplitMix64 sequence.
  static std::string NameFrom(std::uint64_t& state) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t value = (state += 0x9E3779B97F4A7C15u);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
    value ^= value >> 31;
    std::string name(6, 'X');
    for (char& c : name) {
      c = kLetters[value % 62];
      value /= 62;
    }
    return name;
  }

  std::string path_;
  UniqueFd fd_;
};

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = kWroteNothing;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return true;
}

// Writes a target through `fill`, which puts its bytes into the open temporary file.
// A device node or a FIFO is never replaced by a file: the image is written into it as a
// stream, as `cat` would write it (/dev/null takes it, /dev/full says it is full, a FIFO
// with nobody reading it is refused at once rather than waited on).
template <class Fill>
std::optional<CopyFault> WriteTarget(const std::string& path, const Fill& fill) {
  const std::optional<std::string> target = ThroughLinks(path);
  if (!target) return CopyFault{true, Reason("cannot follow its symbolic links", errno)};
  struct stat info {};
  if (::stat(target->c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    if (S_ISSOCK(info.st_mode)) return CopyFault{true, "is a socket, which takes no image: name a file"};
    UniqueFd stream(::open(target->c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!stream.Valid() && errno == ENXIO) return CopyFault{true, "is a FIFO that nothing reads from"};
    if (!stream.Valid()) return CopyFault{true, Reason("cannot open", errno)};
    const int flags = ::fcntl(stream.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(stream.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return CopyFault{true, Reason("cannot write", errno)};
    }
    if (auto fault = fill(stream.Get())) return fault;
    if (!stream.Close()) return CopyFault{true, Reason("cannot write", errno)};
    return std::nullopt;
  }
  TemporaryFile temporary(*target);
  if (!temporary.Created()) return CopyFault{true, Reason("cannot create a file in its folder", errno)};
  if (auto fault = fill(temporary.Fd())) return fault;
  if (!temporary.Close() || !temporary.RenameTo(*target)) return CopyFault{true, Reason("cannot write", errno)};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteImageFile(const SparseImage& image, const std::string& path) {
  auto fault = WriteTarget(path, [&](int fd) -> std::optional<CopyFault> {
    if (WriteImageBytes(image, [fd](std::span<const std::uint8_t> bytes) { return WriteAll(fd, bytes); })) {
      return std::nullopt;
    }
    return CopyFault{true, Reason("cannot write", errno)};
  });
  if (!fault) return std::nullopt;
  return std::move(fault->what);
}

std::optional<CopyFault> WriteExtentsFile(const SourceFile& source, std::span<const ElfExtent> extents,
                                          const std::string& path) {
  return WriteTarget(path, [&](int fd) -> std::optional<CopyFault> {
    const PutBytes put = [fd](std::span<const std::uint8_t> bytes) -> std::optional<CopyFault> {
      if (WriteAll(fd, bytes)) return std::nullopt;
      return CopyFault{true, Reason("cannot write", errno)};
    };
    const auto copy = [&](const ElfExtent& extent) -> std::optional<CopyFault> {
      std::size_t copied = 0;
      if (auto fault = source.CopyTo(fd, extent.offset, extent.size, copied)) return fault;
      if (copied == extent.size) return std::nullopt;
      return CopyThroughMemory(source, extent.offset + copied, extent.size - copied, put);
    };
    if (auto fault = WriteExtentBytes(extents, put, copy)) return fault;
    if (auto changed = source.Unchanged()) return CopyFault{false, std::move(*changed)};
    return std::nullopt;
  });
}

}  // namespace hex2bin
