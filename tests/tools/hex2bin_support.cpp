/*
 * Test helpers shared by the POSIX and Win32 builds: a scratch folder that is deleted with
 * everything in it when it goes, whole-file binary reads and writes that throw on failure, and
 * builders of Intel HEX record lines used as converter input. Record packs the byte count, the
 * big-endian offset and the type, appends the two's-complement checksum, then spells each byte as
 * two uppercase hex digits.
 */
#include "tests/tools/hex2bin_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hex2bin_test {

ScratchDir::~ScratchDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a file that failed to open and a short write both end up here.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Example: type 0, offset 0x1234, data {0xAB} gives bytes 01 12 34 00 AB, which sum to 0xF2, so
// the checksum is 0x100 - 0xF2 = 0x0E and the line is ":01123400AB0E".
std::string Record(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()),
                                  static_cast<std::uint8_t>(offset >> 8),
                                  static_cast<std::uint8_t>(offset & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (auto b : bytes) sum += b;
  // All bytes plus the checksum then sum to 0 mod 256; a sum already ending in 00 gives 0x100,
  // which the cast turns into 00.
  bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));

  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line = ":";
  for (auto b : bytes) {
    line.push_back(kDigits[b >> 4]);
    line.push_back(kDigits[b & 0xF]);
  }
  return line + "\r\n";
}

std::string DataRecord(std::uint16_t offset, const std::vector<std::uint8_t>& data) {
  return Record(0x00, offset, data);
}

}  // namespace hex2bin_test
