/*
 * Turns the Win32 error codes a file operation can give into the strerror texts the converter
 * prints on Linux; Reason formats "doing (words)", and for a code with no such text it writes the
 * code in decimal instead.
 */
#include "tools/hex2bin/file_error_win.h"

#include <windows.h>

namespace hex2bin {
namespace {

// Several codes fold into one text; null means none fits, and Reason then falls back to the
// numeric form.
const char* Words(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "Permission denied";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Cannot allocate memory";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    case ERROR_DIRECTORY:
      return "Not a directory";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    default:
      return nullptr;
  }
}

}  // namespace

std::string Reason(const char* doing, unsigned long error) {
  const char* words = Words(error);
  if (words != nullptr) return Reason(doing, words);
  return std::string(doing) + " (win error code: " + std::to_string(error) + ")";
}

std::string Reason(const char* doing, const char* words) {
  return std::string(doing) + " (" + words + ")";
}

}  // namespace hex2bin
