#include "tools/hex2bin/read_source.h"

#include <utility>

#include "tools/hex2bin/elf_reader.h"
#include "tools/hex2bin/hex_number.h"
#include "tools/hex2bin/hex_parser.h"
#include "tools/hex2bin/srec_parser.h"
#include "tools/hex2bin/text_encoding.h"

namespace hex2bin {
namespace {

// The first byte that is not a blank or a line end, or 0 when there is none.
char FirstMark(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c;
  }
  return '\0';
}

std::string ElfFault(const ElfError& fault) {
  if (fault.unreadable) return ": " + fault.what;
  std::string where = ": at byte ";
  where.append(HexNumber(static_cast<std::uint32_t>(fault.offset), 6)).append(": ").append(fault.what);
  return where;
}

}  // namespace

SourceReport ReadElfTables(const ElfFile& file, ElfLayout& layout) {
  SourceReport report;
  if (auto fault = ReadElfLayout(file, layout)) {
    report.fault = ElfFault(*fault);
  } else {
    report.left_out = layout.left_out;
  }
  return report;
}

SourceReport ReadSource(std::string_view bytes, SparseImage& image) {
  SourceReport report;
  if (bytes.empty()) {
    report.fault = ": the file is empty";
    return report;
  }
  // The first bytes of the ELF magic and no more: an ELF file cut short, which the ELF
  // reader names as such.
  if (IsElf(bytes) || (bytes.size() < 4 && std::string_view("\x7F" "ELF").starts_with(bytes))) {
    if (auto fault = ReadElf(bytes, image, report.left_out)) report.fault = ElfFault(*fault);
    return report;
  }
  std::string storage;
  std::string_view text;
  if (auto fault = DecodeRecordText(bytes, storage, text)) {
    report.fault = std::string(": ").append(*fault);
    return report;
  }
  // DOS tools end a text file with Ctrl-Z (0x1A).
  while (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
  // Records for the memories above flash (EEPROM, fuses, ... as the toolchain's HEX and
  // S-record files hold them) are left out, as they are from an ELF file.
  image.KeepFlashOnly();
  // A text that is neither goes to the HEX reader, which names what its first line holds.
  const auto fault = FirstMark(text) == 'S' ? ParseSRecordText(text, image) : ParseHexText(text, image);
  if (fault) {
    std::string where = ":";
    where.append(std::to_string(fault->line)).append(": ").append(fault->what);
    report.fault = std::move(where);
  } else {
    report.left_out = image.LeftOutBytes().Text();
  }
  return report;
}

}  // namespace hex2bin
