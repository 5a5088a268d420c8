// hex2bin.exe SOURCE TARGET
//
// Turns the Intel HEX file SOURCE into the flat binary image TARGET: byte k of TARGET holds
// address k, from address 0 up to the highest address the file writes, with every address
// it leaves out filled with 0xFF (erased flash). Its messages go to standard output, one
// line each, because the programmer copies only standard output into its log.
//
// What it accepts:
// - records 00 data, 01 end of file, 02 extended segment address (base = value * 16),
//   03 start segment address, 04 extended linear address (base = value << 16) and 05 start
//   linear address; 03 and 05 are checked and otherwise ignored;
// - each 02 or 04 record replaces the base set by the one before it, so a file with both
//   (flash under 02, EEPROM at 0x810000 under 04) places every part where it belongs;
// - under a 02 base the offset of a data record wraps at 64 KiB inside the segment; under
//   a 04 base it runs on past it;
// - hex digits in either case; CR, LF or CR LF line ends; blank lines; blanks and tabs at
//   the end of a line; a UTF-8 byte order mark at the very start of the file is skipped;
// - the same bytes written twice with the same values.
//
// What it refuses, naming the file and the line: any other line (a byte order mark further
// down included), a character that is not a hex digit, a record shorter or longer than its
// length byte says, a bad checksum, an unknown record type, a 01..05 record with the wrong
// number of data bytes, data that overwrites earlier data with another value, data at or
// past 16 MiB, anything but blank lines after the end-of-file record, a file without an
// end-of-file record, and a file with no data at all (an empty image programs nothing).
//
// On any fault no new TARGET appears: the image is written to a temporary file beside
// TARGET and renamed to it only when all of it is written. A TARGET that already existed
// is left as it was.
//
// Exit status: 0 converted, 1 refused or failed, 2 wrong arguments.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/hex2bin/hex_parser.h"
#include "tools/hex2bin/program.h"
#include "tools/hex2bin/source_file.h"
#include "tools/hex2bin/target_file.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The log shows names without their folders, as the programmer does itself.
std::string ShownName(const std::string& path) {
  const auto slash = path.find_last_of(kPathSeparators);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? path : name;
}

void Say(const std::string& text) {
  const std::string line = "hex2bin: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int ConvertMain(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) {
    Say("usage: hex2bin.exe SOURCE TARGET (converts an Intel HEX file into a binary image)");
    return kExitUsage;
  }
  const std::string& source = arguments[0];
  const std::string& target = arguments[1];

  hex2bin::SourceFile file;
  if (auto fault = file.Open(source)) {
    Say(ShownName(source) + ": " + *fault);
    return kExitFailed;
  }
  hex2bin::SparseImage image;
  if (auto fault = hex2bin::ParseHexText(file.Text(), image)) {
    Say(ShownName(source) + ":" + std::to_string(fault->line) + ": " + fault->what);
    return kExitFailed;
  }
  if (auto fault = hex2bin::WriteImageFile(image, target)) {
    Say(ShownName(target) + ": " + *fault);
    return kExitFailed;
  }
  Say("wrote " + std::to_string(image.End()) + " bytes to " + ShownName(target));
  return 0;
}
