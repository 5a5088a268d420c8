// Starting the converter and making a scratch folder, the Win32 way: CreateProcessW with
// the arguments quoted as CommandLineToArgvW splits them, its standard output through a pipe.
#include <windows.h>

#include <stdexcept>

#include "system/unique_handle.h"
#include "system/wide_text.h"
#include "tests/tools/hex2bin_support.h"

namespace hex2bin_test {
namespace {

// One argument as CommandLineToArgvW reads it back: quoted, with the backslashes before a
// quote (and before the closing quote) doubled.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes not followed by a quote stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

RunResult RunConverter(const std::vector<std::string>& arguments) {
  const std::wstring program = Widen(HEX2BIN_EXE);
  std::wstring command = Quoted(program);
  for (const auto& argument : arguments) command += L" " + Quoted(Widen(argument));

  // Inheritable, so the child can be given the write end as its standard output.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE ends[2] = {};
  if (!::CreatePipe(&ends[0], &ends[1], &inherit, 0)) throw std::runtime_error("pipe failed");
  // The read end's inherit flag is cleared below so the child does not hold it; otherwise the pipe
  // would never report end of input.
  const UniqueHandle read_end(ends[0]);
  UniqueHandle write_end(ends[1]);
  ::SetHandleInformation(read_end.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The child takes all three handles from here: its output goes into the pipe, while input and
  // errors are the test's own.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end.Get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // bInheritHandles must be TRUE for the pipe's write end to reach the child.
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    throw std::runtime_error("cannot start " HEX2BIN_EXE);
  }
  ::CloseHandle(process.hThread);
  // With our copy closed, ReadFile fails or returns 0 bytes once the child exits, which ends the
  // read loop.
  write_end.Close();

  RunResult result;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(read_end.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  // If GetExitCodeProcess fails, exit_code stays at -1.
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
  ::CloseHandle(process.hProcess);
  return result;
}

ScratchDir::ScratchDir() {
  // Names are built from the process id and an attempt number; create_directory returns false when
  // the name already exists, so the next number is tried.
  for (unsigned attempt = 0;; ++attempt) {
    path_ = std::filesystem::temp_directory_path() /
            ("hex2bin_test." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(attempt));
    if (std::filesystem::create_directory(path_)) return;
    // Throws once attempt 1001 has failed, that is after 1002 names.
    if (attempt > 1000) throw std::runtime_error("cannot make a scratch folder");
  }
}

}  // namespace hex2bin_test
