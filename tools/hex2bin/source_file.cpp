#include "tools/hex2bin/source_file.h"

#include <cstring>
#include <utility>

namespace hex2bin {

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
