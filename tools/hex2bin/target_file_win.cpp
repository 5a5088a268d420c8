#include "tools/hex2bin/target_file.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "system/unique_handle.h"
#include "system/wide_text.h"
#include "tools/hex2bin/file_error_win.h"

namespace hex2bin {
namespace {

// A new file beside the target, deleted again unless it was moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::wstring& beside) {
    // A name no other run uses: this process's id and a count, tried until one is free.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      std::wstring name = beside + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                          std::to_wstring(::GetTickCount() + attempt) + L".tmp";
      file_ = UniqueHandle(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_.Valid()) {
        path_ = std::move(name);
        return;
      }
      error_ = ::GetLastError();
      if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) return;
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_.Close();
    if (!path_.empty()) ::DeleteFileW(path_.c_str());
  }

  bool Created() const { return !path_.empty(); }
  DWORD Error() const { return error_; }
  HANDLE Handle() const { return file_.Get(); }
  bool Close() { return file_.Close(); }
  bool MoveTo(const std::wstring& target) {
    if (!::MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  std::wstring path_;
  UniqueHandle file_;
  DWORD error_ = ERROR_SUCCESS;
};

bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD put = 0;
    if (!::WriteFile(file, bytes.data(), ask, &put, nullptr)) return false;
    bytes = bytes.subspan(put);
  }
  return true;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Writes a target through `fill`, which puts its bytes into the open temporary file.
template <class Fill>
std::optional<CopyFault> WriteTarget(const std::string& path, const Fill& fill) {
  const std::wstring target = Widen(path);
  TemporaryFile temporary(target);
  if (!temporary.Created()) return CopyFault{true, Reason("cannot create a file in its folder", temporary.Error())};
  if (auto fault = fill(temporary.Handle())) return fault;
  if (!temporary.Close()) return CopyFault{true, Reason("cannot write", ::GetLastError())};
  // Windows answers a folder in the way with "access denied"; say what Linux says.
  if (IsFolder(target)) return CopyFault{true, Reason("cannot write", kIsADirectory)};
  if (!temporary.MoveTo(target)) return CopyFault{true, Reason("cannot write", ::GetLastError())};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteImageFile(const SparseImage& image, const std::string& path) {
  auto fault = WriteTarget(path, [&](HANDLE file) -> std::optional<CopyFault> {
    if (WriteImageBytes(image, [file](std::span<const std::uint8_t> bytes) { return WriteAll(file, bytes); })) {
      return std::nullopt;
    }
    return CopyFault{true, Reason("cannot write", ::GetLastError())};
  });
  if (!fault) return std::nullopt;
  return std::move(fault->what);
}

std::optional<CopyFault> WriteExtentsFile(const SourceFile& source, std::span<const ElfExtent> extents,
                                          const std::string& path) {
  return WriteTarget(path, [&](HANDLE file) -> std::optional<CopyFault> {
    const PutBytes put = [file](std::span<const std::uint8_t> bytes) -> std::optional<CopyFault> {
      if (WriteAll(file, bytes)) return std::nullopt;
      return CopyFault{true, Reason("cannot write", ::GetLastError())};
    };
    // Windows has no copy between two open files: the bytes go through memory.
    const auto copy = [&](const ElfExtent& extent) { return CopyThroughMemory(source, extent.offset, extent.size, put); };
    if (auto fault = WriteExtentBytes(extents, put, copy)) return fault;
    if (auto changed = source.Unchanged()) return CopyFault{false, std::move(*changed)};
    return std::nullopt;
  });
}

}  // namespace hex2bin
