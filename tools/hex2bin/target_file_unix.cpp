#include "tools/hex2bin/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "system/unique_fd.h"

namespace hex2bin {
namespace {

std::string Reason(const char* doing, int error) {
  return std::string(doing) + " (" + std::strerror(error) + ")";
}

// A file made with mkstemp that is deleted again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& beside) : path_(beside + ".XXXXXX") {
    fd_ = UniqueFd(::mkostemp(path_.data(), O_CLOEXEC));
    if (!fd_.Valid()) path_.clear();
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
  std::string path_;
  UniqueFd fd_;
};

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return true;
}

// mkstemp makes the file private to its owner; the target gets the permissions any new
// file of this user gets.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::optional<std::string> WriteImageFile(const SparseImage& image, const std::string& path) {
  TemporaryFile temporary(path);
  if (!temporary.Created()) return Reason("cannot create a file in its folder", errno);
  if (::fchmod(temporary.Fd(), NewFileMode()) != 0) return Reason("cannot write", errno);

  if (!WriteImageBytes(image, [&](std::span<const std::uint8_t> bytes) { return WriteAll(temporary.Fd(), bytes); })) {
    return Reason("cannot write", errno);
  }
  if (!temporary.Close()) return Reason("cannot write", errno);
  if (!temporary.RenameTo(path)) return Reason("cannot write", errno);
  return std::nullopt;
}

}  // namespace hex2bin
