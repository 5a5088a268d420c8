#include "tools/hex2bin/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/hex2bin/unique_fd.h"

namespace hex2bin {

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& content) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::string("cannot open (") + std::strerror(errno) + ")";

  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return std::string("cannot read (") + std::strerror(errno) + ")";
  if (S_ISDIR(info.st_mode)) return std::string("cannot read (") + std::strerror(EISDIR) + ")";

  content.clear();
  // The size is a hint only: a file that grows or shrinks meanwhile is read to its end.
  content.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 65536);
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(content.size() * 2);
    const ssize_t got = ::read(fd.Get(), content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string("cannot read (") + std::strerror(errno) + ")";
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return std::nullopt;
}

}  // namespace hex2bin
