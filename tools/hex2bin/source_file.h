#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hex2bin {

// The whole text of the source file. A regular file is mapped into memory rather than
// copied, which is most of what a conversion costs; anything else is read to its end.
class SourceFile {
 public:
  SourceFile() = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  // On failure returns the reason, in words, and Text() stays empty.
  std::optional<std::string> Open(const std::string& path);
  std::string_view Text() const { return mapped_ != nullptr ? std::string_view(mapped_, size_) : read_; }

 private:
  char* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::string read_;
};

}  // namespace hex2bin
