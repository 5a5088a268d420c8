#include "tools/hex2bin/source_file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "system/unique_handle.h"
#include "system/wide_text.h"
#include "tools/hex2bin/file_error_win.h"

namespace hex2bin {
namespace {

const char* const kChanged = "changed while it was being read (is it still being written?)";

// Reads until `size` bytes are in or the file ends; false with the error on a failed read.
// A pipe whose writer has gone reads as its end.
bool ReadUpTo(HANDLE file, char* into, std::size_t size, std::size_t& have, DWORD& error) {
  have = 0;
  while (have < size) {
    const std::size_t left = size - have;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(file, into + have, ask, &got, nullptr)) {
      error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return true;
      return false;
    }
    if (got == 0) break;
    have += got;
  }
  return true;
}

struct FileState {
  unsigned long long size = 0;
  FILETIME written{};
};

bool State(HANDLE file, FileState& state) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  state.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  state.written = info.ftLastWriteTime;
  return true;
}

bool SameFile(const FileState& a, const FileState& b) {
  return a.size == b.size && a.written.dwLowDateTime == b.written.dwLowDateTime &&
         a.written.dwHighDateTime == b.written.dwHighDateTime;
}

// Reads from byte `offset` until `size` bytes are in or the file ends, as ReadUpTo does.
bool ReadUpToAt(HANDLE file, char* into, std::size_t size, std::uint64_t offset, std::size_t& have, DWORD& error) {
  have = 0;
  while (have < size) {
    const std::size_t left = size - have;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    OVERLAPPED at{};
    const std::uint64_t from = offset + have;
    at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    if (!::ReadFile(file, into + have, ask, &got, &at)) {
      error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) return true;
      return false;
    }
    if (got == 0) break;
    have += got;
  }
  return true;
}

}  // namespace

struct SourceFile::Kept {
  UniqueHandle file;
  FileState opened;
};

SourceFile::SourceFile() = default;
SourceFile::~SourceFile() = default;

std::optional<std::string> SourceFile::Open(const std::string& path) {
  const std::wstring wide = Widen(path);
  // Others may go on reading and writing it: a change while it is read is caught below.
  UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    const DWORD error = ::GetLastError();
    // Windows refuses to open a folder as a file; Linux opens it and then cannot read it.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Reason("cannot read", kIsADirectory);
    }
    return Reason("cannot open", error);
  }

  BY_HANDLE_FILE_INFORMATION identity{};
  if (::GetFileInformationByHandle(file.Get(), &identity)) {
    volume_ = identity.dwVolumeSerialNumber;
    index_ = (static_cast<std::uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
  }

  if (::GetFileType(file.Get()) == FILE_TYPE_DISK) {
    FileState before;
    if (!State(file.Get(), before)) return Reason("cannot read", ::GetLastError());
    if (before.size > 0) {
      // The first bytes tell the format. An ELF file is kept open: only its tables are read.
      std::size_t got = 0;
      DWORD error = 0;
      if (!ReadUpToAt(file.Get(), head_.data(), std::min<std::uint64_t>(before.size, head_.size()), 0, got, error)) {
        return Reason("cannot read", error);
      }
      if (IsElf(std::string_view(head_.data(), got))) {
        head_size_ = got;
        kept_size_ = before.size;
        kept_ = std::make_unique<Kept>(Kept{std::move(file), before});
        return std::nullopt;
      }
      // A read at an offset moves the file's position: the whole text is read from the start.
      if (!::SetFilePointerEx(file.Get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        return Reason("cannot read", ::GetLastError());
      }
      const auto size = static_cast<std::size_t>(before.size);
      // One byte more than the size said, to see a file that grew.
      Buffer text(size + 1);
      if (text.Data() == nullptr) return Reason("cannot read", static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY));
      if (!ReadUpTo(file.Get(), text.Data(), size + 1, got, error)) return Reason("cannot read", error);
      FileState after;
      if (!State(file.Get(), after)) return Reason("cannot read", ::GetLastError());
      if (got != size || !SameFile(before, after)) return std::string(kChanged);
      text_ = std::move(text);
      size_ = size;
      return std::nullopt;
    }
  }

  // A pipe, a device, or a file of size 0: read as a stream to its end.
  Buffer text(65536);
  std::size_t have = 0;
  for (;;) {
    if (text.Data() == nullptr) return Reason("cannot read", static_cast<unsigned long>(ERROR_NOT_ENOUGH_MEMORY));
    std::size_t got = 0;
    DWORD error = 0;
    if (!ReadUpTo(file.Get(), text.Data() + have, text.Capacity() - have, got, error)) {
      return Reason("cannot read", error);
    }
    have += got;
    if (have < text.Capacity()) break;  // the end came before the buffer was full
    text = text.Doubled(have);
  }
  text_ = std::move(text);
  size_ = have;
  return std::nullopt;
}

std::optional<std::string> SourceFile::ReadAt(std::uint64_t offset, std::span<char> into) const {
  std::size_t got = 0;
  DWORD error = 0;
  if (!ReadUpToAt(kept_->file.Get(), into.data(), into.size(), offset, got, error)) return Reason("cannot read", error);
  if (got != into.size()) return std::string(kChanged);
  return std::nullopt;
}

std::optional<std::string> SourceFile::Unchanged() const {
  FileState now;
  if (!State(kept_->file.Get(), now)) return Reason("cannot read", ::GetLastError());
  if (!SameFile(kept_->opened, now)) return std::string(kChanged);
  return std::nullopt;
}

bool SourceFile::IsAlso(const std::string& path) const {
  // Opened for no access at all, folders included, so that nothing is refused for sharing.
  UniqueHandle other(::CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!other.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION identity{};
  if (!::GetFileInformationByHandle(other.Get(), &identity)) return false;
  const std::uint64_t index =
      (static_cast<std::uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
  return identity.dwVolumeSerialNumber == volume_ && index == index_;
}

SourceFile::Buffer::Buffer(std::size_t capacity) {
  // Committed at once, so the read does not stop at every page.
  void* memory = ::VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) return;
  data_ = static_cast<char*>(memory);
  capacity_ = capacity;
}

void SourceFile::Buffer::Free(char* data, std::size_t) { ::VirtualFree(data, 0, MEM_RELEASE); }

}  // namespace hex2bin
