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
    // A write that puts no bytes would be tried again for ever.
    if (put == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes = bytes.subspan(put);
  }
  return true;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The file a path names at the end of its symbolic links, or the path itself when it is no
// link or names nothing yet: the target is made beside that file and moved there.
std::wstring ThroughLinks(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  UniqueHandle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return path;
  std::wstring final(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(file.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
  if (length == 0 || length >= final.size()) return path;
  final.resize(length);
  return final;
}

// A device (NUL, CON, a COM port) or a pipe opened for writing as a stream, or nothing
// when the path names no such thing.
UniqueHandle OpenStream(const std::wstring& path) {
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return {};
  const DWORD type = ::GetFileType(file.Get());
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) return {};
  return file;
}

// Writes a target through `fill`, which puts its bytes into the open temporary file. A
// device or a pipe is never replaced by a file: the image is written into it as a stream.
template <class Fill>
std::optional<CopyFault> WriteTarget(const std::string& path, const Fill& fill) {
  const std::wstring target = ThroughLinks(Widen(path));
  if (UniqueHandle stream = OpenStream(target); stream.Valid()) {
    if (auto fault = fill(stream.Get())) return fault;
    if (!stream.Close()) return CopyFault{true, Reason("cannot write", ::GetLastError())};
    return std::nullopt;
  }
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
