#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hex2bin {

// The whole text of the source file, read into memory when it is opened. The conversion
// works on that copy, so a file that a build cuts short or rewrites meanwhile cannot pull
// the text from under it (a mapped file that shrinks kills its reader with SIGBUS); a
// regular file that changes while it is being read is refused.
class SourceFile {
 public:
  // On failure returns the reason, in words, and Text() stays empty.
  std::optional<std::string> Open(const std::string& path);
  std::string_view Text() const { return {text_.get(), size_}; }

  // Reads the open regular file `fd` whole. `before` is what fstat said of it before the
  // read: when the file then holds other bytes than its size said, or its size or time of
  // change differs after the read, it was changed while being read, and that is the reason
  // returned.
  std::optional<std::string> ReadRegular(int fd, const struct stat& before);

 private:
  std::optional<std::string> ReadStream(int fd);

  std::unique_ptr<char[]> text_;  // not initialised before the read: it is written once
  std::size_t size_ = 0;
};

}  // namespace hex2bin
