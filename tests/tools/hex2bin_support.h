#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hex2bin_test {

// What one run of the converter printed and how it ended.
struct RunResult {
  int exit_code = -1;  // -1 when it did not end normally
  std::string output;  // standard output
};

// Runs the built hex2bin.exe with exactly these arguments, no shell in between.
RunResult RunConverter(const std::vector<std::string>& arguments);

// A fresh folder under the system's temporary folder, removed with all it holds.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  const std::filesystem::path& Path() const { return path_; }
  // The names of the files in it, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// One record line with a correct checksum and a CR LF end.
std::string Record(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data);
std::string DataRecord(std::uint16_t offset, const std::vector<std::uint8_t>& data);
inline const std::string kEndRecord = ":00000001FF\r\n";

}  // namespace hex2bin_test
