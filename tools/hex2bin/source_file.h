#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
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
  std::string_view Text() const { return {text_.Data(), size_}; }

  // Whether `path` names the file that was opened (by the file's identity, not its name:
  // through another spelling, a link or a hard link too). A path that names nothing is not.
  bool IsAlso(const std::string& path) const;

  // Reads the open regular file `fd` whole. `before` is what fstat said of it before the
  // read: when the file then holds other bytes than its size said, or its size or time of
  // change differs after the read, it was changed while being read, and that is the reason
  // returned.
  std::optional<std::string> ReadRegular(int fd, const struct stat& before);

 private:
  // Memory for the text, made present by one call before the read instead of one fault per
  // page as the read reaches it: on this kind of machine a fault costs over 10 us, and the
  // text of a full image is 175 pages of 4 KiB (a quarter of the conversion's time).
  class Buffer {
   public:
    Buffer() = default;
    explicit Buffer(std::size_t capacity);  // Data() is null when there was no memory
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();
    char* Data() const { return data_; }
    std::size_t Capacity() const { return capacity_; }
    // A buffer of twice the capacity holding the first `used` bytes of this one; its Data()
    // is null when there was no memory.
    Buffer Doubled(std::size_t used) const;

   private:
    // Gives memory made by the constructor back to the system.
    static void Free(char* data, std::size_t capacity);

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
  };

  std::optional<std::string> ReadStream(int fd);

  Buffer text_;
  std::size_t size_ = 0;
  // The opened file's device (volume) and its number on it.
  std::uint64_t volume_ = 0;
  std::uint64_t index_ = 0;
};

}  // namespace hex2bin
