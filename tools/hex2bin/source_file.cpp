/*
 * Holds the parts of SourceFile shared by both systems: the callback through which the ELF reader
 * gets ranges of the kept file, and the move-only Buffer's handover and growth. A range that lies
 * within the head is served from memory, and any other range is read from the file.
 */
#include "tools/hex2bin/source_file.h"

#include <cstring>
#include <utility>

namespace hex2bin {

ElfFile SourceFile::Elf() {
  return {kept_size_, [this](std::uint64_t offset, std::size_t count, std::string_view& bytes, std::string& reason) {
            if (offset + count <= head_size_) {
              bytes = std::string_view(head_.data() + offset, count);
              return true;
            }
            // Each read gets its own string at the list's front; a forward_list never moves its
            // elements, so views given out earlier stay valid while this object lives.
            std::string& table = tables_.emplace_front(count, '\0');
            if (auto fault = ReadAt(offset, table)) {
              reason = std::move(*fault);
              return false;
            }
            bytes = table;
            return true;
          }};
}

SourceFile::Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

SourceFile::Buffer& SourceFile::Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) Free(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SourceFile::Buffer::~Buffer() {
  if (data_ != nullptr) Free(data_, capacity_);
}

SourceFile::Buffer SourceFile::Buffer::Doubled(std::size_t used) const {
  Buffer larger(capacity_ * 2);
  if (larger.Data() != nullptr) std::memcpy(larger.Data(), data_, used);
  return larger;
}

}  // namespace hex2bin
