#pragma once
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/hex2bin/elf_reader.h"

namespace hex2bin {

// A fault while the source's bytes were copied into the target: the source's (it could not
// be read, or it changed) or the target's (it could not be written), in words.
struct CopyFault {
  bool in_target;
  std::string what;
};

// The whole text of the source file, read into memory when it is opened. The conversion
// works on that copy, so a file that a build cuts short or rewrites meanwhile cannot pull
// the text from under it (a mapped file that shrinks kills its reader with SIGBUS); a
// regular file that changes while it is being read is refused.
//
// An ELF file on disk is the exception: it is kept open instead, only its tables are read
// (Elf()), and the target's writer copies its contents from file to file. A file that ends
// early then reads short, and one that changed is seen by Unchanged() after the copy.
class SourceFile {
 public:
  SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  // On failure returns the reason, in words, and Text() stays empty.
  std::optional<std::string> Open(const std::string& path);
  std::string_view Text() const { return {text_.Data(), size_}; }

  // Whether the source is an ELF file kept open on disk: then Text() is empty, and its
  // tables are read through Elf().
  bool KeptOpen() const { return kept_ != nullptr; }
  // The kept file for the ELF reader; its views live as long as this object.
  ElfFile Elf();
  // Reads the bytes at `offset` into the whole of `into`; a file that ends before is one
  // that changed while it was being read, and that is the reason returned.
  std::optional<std::string> ReadAt(std::uint64_t offset, std::span<char> into) const;
  // Copies `count` bytes from byte `offset` of the kept file to the descriptor `target` at
  // its position, in the kernel (Linux). `copied` says how many: fewer when the kernel
  // cannot copy between these files, and the caller then copies the rest through memory.
  std::optional<CopyFault> CopyTo(int target, std::uint64_t offset, std::size_t count, std::size_t& copied) const;
  // Whether the kept file still has the size and time of change it had when it was opened;
  // the reason when it has not.
  std::optional<std::string> Unchanged() const;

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

  // The open file of an ELF source and what the system said of it at the open, as each
  // system holds them.
  struct Kept;

  Buffer text_;
  std::size_t size_ = 0;
  std::unique_ptr<Kept> kept_;
  // The kept file's size, its first bytes (its header and, as the toolchain lays a program
  // out, its program headers: 52 bytes and 32 a segment) and the tables read from further
  // on. The head is kept small enough not to take the stack onto another page.
  std::uint64_t kept_size_ = 0;
  std::array<char, 1024> head_{};
  std::size_t head_size_ = 0;
  std::forward_list<std::string> tables_;  // allocates nothing until a table is read
  // The opened file's device (volume) and its number on it.
  std::uint64_t volume_ = 0;
  std::uint64_t index_ = 0;
};

}  // namespace hex2bin
