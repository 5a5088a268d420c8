// The converter on S-record and ELF files and on record texts in other encodings: the
// program for what it prints and writes, its reader called directly where a case is run
// over every line or byte of a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/tools/hex2bin_support.h"
#include "tools/hex2bin/read_source.h"

namespace hex2bin_test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = HEX2BIN_FIXTURES;

std::string Wrote(std::size_t bytes, const std::string& name) {
  return "hex2bin: wrote " + std::to_string(bytes) + " bytes to " + name + "\n";
}

const std::string kElfLeftOut =
    "hex2bin: firmware.elf: left out what is not for flash: EEPROM (4 bytes at 0x810000), fuses (3 bytes at "
    "0x820000), lock bits (1 byte at 0x830000), signature (3 bytes at 0x840000)\n";

// ---------------------------------------------------------------------------------------
// Files made by the toolchain and srec_cat convert to exactly what avr-objcopy and srec_cat
// make of them (expected.bin; tests/tools/hex2bin_reference.sh runs the tools themselves).

struct Golden {
  const char* folder;
  const char* file;
  std::string said;  // before the "wrote" line
  const char* expected = "expected.bin";
};

TEST(Hex2binFormats, ToolchainFilesConvertByteForByte) {
  const Golden cases[] = {
      {"avr", "firmware.elf", kElfLeftOut},
      {"avr", "firmware.srec", ""},  // avr-objcopy: S0, S1, S9
      {"avr", "firmware.s19", ""},   // srec_cat: S0, S1, S5 last, no end record
      {"gaps", "input.s37", ""},     // srec_cat: S3 with gaps, S5 last
      // avr-objcopy -O ihex of the whole ELF: what is not for flash is left out as from the ELF.
      {"mistakes", "whole.hex", kElfLeftOut, "../avr/expected.bin"},
      // srec_cat's default form of an image past 64 KiB: S1 records below 0x10000, S2 above.
      {"mistakes", "default.srec", "", "default.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    // Under a name that says nothing of the format: it is told by the content.
    const auto source = dir.Path() / (std::string(c.file) + ".img");
    fs::copy_file(kFixtures / c.folder / c.file, source);
    const std::string expected = ReadFile(kFixtures / c.folder / c.expected);

    const auto run = RunConverter({source.string(), (dir.Path() / "out.bin").string()});

    std::string said = c.said;
    if (!said.empty()) said.replace(said.find("firmware.elf"), 12, source.filename().string());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, said + Wrote(expected.size(), "out.bin"));
    EXPECT_TRUE(ReadFile(dir.Path() / "out.bin") == expected) << "output differs from the reference tools'";
  }
}

// ---------------------------------------------------------------------------------------
// A record text saved in UTF-8 with a mark or in UTF-16 with one converts as the plain text.

std::string Utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) {
    out.push_back(big_endian ? '\0' : c);
    out.push_back(big_endian ? c : '\0');
  }
  return out;
}

std::string Utf32(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
  for (const char c : ascii) {
    out += big_endian ? std::string(3, '\0') + c : c + std::string(3, '\0');
  }
  return out;
}

TEST(Hex2binEncodings, Utf8AndUtf16WithAMarkGiveTheSameImage) {
  struct Source {
    const char* folder;
    const char* file;
  };
  const Source sources[] = {{"small", "input.hex"}, {"avr", "firmware.srec"}};
  struct Encoding {
    const char* name;
    std::string (*encode)(const std::string&);
  };
  const Encoding encodings[] = {
      {"Utf8WithMark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
      {"Utf16LittleEndian", [](const std::string& t) { return Utf16(t, false); }},
      {"Utf16BigEndian", [](const std::string& t) { return Utf16(t, true); }},
  };
  for (const auto& source : sources) {
    const std::string text = ReadFile(kFixtures / source.folder / source.file);
    const std::string expected = ReadFile(kFixtures / source.folder / "expected.bin");
    for (const auto& encoding : encodings) {
      SCOPED_TRACE(std::string(source.file) + " " + encoding.name);
      ScratchDir dir;
      WriteFile(dir.Path() / "fw.hex", encoding.encode(text));
      const auto run = RunConverter({(dir.Path() / "fw.hex").string(), (dir.Path() / "fw.bin").string()});
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.output, Wrote(expected.size(), "fw.bin"));
      EXPECT_TRUE(ReadFile(dir.Path() / "fw.bin") == expected);
    }
  }
}

TEST(Hex2binEncodings, OtherEncodingsAreRefusedByName) {
  const std::string hex = ReadFile(kFixtures / "small" / "input.hex");
  const std::string tail = ", which hex2bin.exe does not read (save it as ASCII, UTF-8 or UTF-16 with a byte order mark)\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string output;
  };
  std::string no_mark_le = Utf16(hex, false).substr(2);
  std::string no_mark_be = Utf16(hex, true).substr(2);
  const Case cases[] = {
      {"Utf32LittleEndian", Utf32(hex, false), "hex2bin: fw.hex: the text is UTF-32LE" + tail},
      {"Utf32BigEndian", Utf32(hex, true), "hex2bin: fw.hex: the text is UTF-32BE" + tail},
      {"Utf16LittleEndianWithoutMark", no_mark_le,
       "hex2bin: fw.hex: the text is UTF-16LE without a byte order mark" + tail},
      {"Utf16BigEndianWithoutMark", no_mark_be, "hex2bin: fw.hex: the text is UTF-16BE without a byte order mark" + tail},
      {"Utf7", "+/v8-" + hex, "hex2bin: fw.hex: the text is UTF-7" + tail},
      {"Utf16CutInHalfACharacter", Utf16(hex, false).substr(0, 101),
       "hex2bin: fw.hex: the UTF-16 text ends in half a character\n"},
      // Outside ASCII the reader refuses the character on its line, as in UTF-8.
      {"Utf16WithCyrillicOnLineTwo", Utf16(":0100000055AA\r\n", false) + "\x14\x04" + Utf16(":00000001FF\r\n", false).substr(2),
       "hex2bin: fw.hex:2: not a record (a record starts with ':')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path() / "fw.hex", c.bytes);
    const auto run = RunConverter({(dir.Path() / "fw.hex").string(), (dir.Path() / "fw.bin").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"fw.hex"});
  }
}

// ---------------------------------------------------------------------------------------
// S-records: every refusal names the file, the line and the fault.

// One record with a right count and checksum; the address takes the type's width.
std::string S(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  static constexpr std::size_t kAddressBytes[] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
  const std::size_t width = kAddressBytes[type];
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(width + data.size() + 1)};
  for (std::size_t i = width; i-- > 0;) bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (auto b : bytes) sum += b;
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line = "S";
  line.push_back(static_cast<char>('0' + type));
  for (auto b : bytes) line += std::string{kDigits[b >> 4], kDigits[b & 0xF]};
  return line + "\r\n";
}

const std::string kS9 = S(9, 0, {});

TEST(Hex2binSRecords, PlaceEachTypeAtItsAddress) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"S1WithCount", S(0, 0, {'f', 'w'}) + S(1, 2, {1, 2}) + S(5, 1, {}) + kS9, "\xFF\xFF\x01\x02"},
      {"S2", S(2, 0x10003, {7}) + S(8, 0, {}), std::string(0x10003, '\xFF') + "\x07"},
      {"S3WithS6Count", S(3, 1, {7}) + S(3, 0, {6}) + S(6, 2, {}) + S(7, 0, {}), "\x06\x07"},
      {"LowerCaseDigits", "S10400005aa1\r\nS9030000fc\r\n", "\x5A"},
      // srec_cat's own form for an image past 64 KiB: S1 below 0x10000, S2 above, S3 too.
      {"S1S2AndS3Mixed", S(1, 0xFFFF, {1}) + S(2, 0x10000, {2}) + S(3, 0x10001, {3}) + S(5, 3, {}),
       std::string(0xFFFF, '\xFF') + "\x01\x02\x03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path() / "fw.srec", c.text);
    const auto run = RunConverter({(dir.Path() / "fw.srec").string(), (dir.Path() / "fw.bin").string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(ReadFile(dir.Path() / "fw.bin") == c.expected);
  }
}

TEST(Hex2binSRecords, FaultsNameTheLine) {
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* fault;
  };
  const std::string data = S(1, 0, {1, 2, 3});
  const Case cases[] = {
      {"BadChecksum", "S1040000550A\r\n" + kS9, 1, "bad checksum (expected 0xA6, found 0x0A)"},
      {"NotAHexDigit", data + "S104000G55A6\r\n" + kS9, 2, "'G' at column 8 is not a hex digit"},
      {"NotARecordType", "SX040000550A\r\n" + kS9, 1, "'X' at column 2 is not a record type (0 to 9)"},
      {"ReservedTypeS4", S(4, 0, {}) + kS9, 1, "unknown record type S4"},
      {"ShorterThanItsCount", "S1050000550A\r\n" + kS9, 1, "record is shorter than its count byte says"},
      {"CountLeavesNoRoomForTheAddress", "S10200FD\r\n" + kS9, 1,
       "S1 record must count at least 3 bytes (address and checksum), not 2"},
      {"WrongRecordCount", data + S(1, 3, {4}) + S(5, 3, {}) + kS9, 3,
       "record count says 3 data records, but 2 came before it"},
      {"EndRecordWithData", data + S(9, 0, {1}), 2, "S9 record must have no data bytes, not 1"},
      {"TextAfterTheEnd", data + kS9 + data, 3, "text after the end record"},
      {"NoEndAndNoCountLast", S(0, 0, {}) + data + S(5, 1, {}) + S(1, 3, {4}), 4, "missing end record"},
      {"NoData", S(0, 0, {}) + kS9, 2, "no data before the end record"},
      {"OverlapWithOtherValue", data + S(1, 2, {9}) + kS9, 2,
       "data at 0x000002 overlaps earlier data with another value (0x03 before, 0x09 now)"},
      {"PastTheLimit", S(3, 0xFFFFFF, {1, 2}) + S(7, 0, {}), 1, "address 0x1000000 is past the 16 MiB limit"},
      {"HeaderAfterData", data + S(0, 0, {1}) + kS9, 2, "S0 header record after the first record"},
      {"HexRecordAmongThem", data + ":00000001FF\r\n", 2, "not a record (a record starts with 'S')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir.Path() / "bad.s19", c.text);
    const auto run = RunConverter({(dir.Path() / "bad.s19").string(), (dir.Path() / "bad.bin").string()});
    EXPECT_EQ(run.exit_code, 1);
    const std::string prefix = "hex2bin: bad.s19:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(run.output.rfind(prefix, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(c.fault), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bad.s19"});
  }
}

// A file cut short at any line, and a file with any one byte changed, is refused whole:
// nothing of it may pass for the image. (The reader called directly: a run per byte.)
TEST(Hex2binSRecords, CutAtAnyRecordOrWithAnyByteFlippedIsRefused) {
  for (const auto* file : {"firmware.srec", "firmware.s19"}) {
    SCOPED_TRACE(file);
    const std::string text = ReadFile(kFixtures / "avr" / file);
    hex2bin::SparseImage whole;
    ASSERT_FALSE(hex2bin::ReadSource(text, whole).fault);
    for (std::size_t end = text.find('\n'); end + 1 < text.size(); end = text.find('\n', end + 1)) {
      hex2bin::SparseImage image;
      EXPECT_TRUE(hex2bin::ReadSource(std::string_view(text).substr(0, end + 1), image).fault)
          << "accepted when cut after byte " << end;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::string flipped = text;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
      hex2bin::SparseImage image;
      EXPECT_TRUE(hex2bin::ReadSource(flipped, image).fault) << "accepted with byte " << at << " flipped";
    }
  }
}

// ---------------------------------------------------------------------------------------
// ELF: every refusal names the file and the byte of the file where the fault is.

void PutHalf(std::string& elf, std::size_t at, std::uint16_t value) {
  elf[at] = static_cast<char>(value & 0xFF);
  elf[at + 1] = static_cast<char>(value >> 8);
}
void PutWord(std::string& elf, std::size_t at, std::uint32_t value) {
  PutHalf(elf, at, static_cast<std::uint16_t>(value & 0xFFFF));
  PutHalf(elf, at + 2, static_cast<std::uint16_t>(value >> 16));
}
std::uint32_t GetWord(const std::string& elf, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(elf[at + static_cast<std::size_t>(i)]);
  return value;
}

// The fixture's program headers: six loadable segments from byte 52, 32 bytes each, the
// code and the initialised data first.
constexpr std::size_t kSegment0 = 52;
constexpr std::size_t kSegment1 = 52 + 32;

TEST(Hex2binElf, FaultsNameTheByteOfTheFile) {
  const std::string fixture = ReadFile(kFixtures / "avr" / "firmware.elf");
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    const char* at;
    const char* fault;
  };
  const Case cases[] = {
      {"SixtyFourBit", [](std::string& e) { e[4] = 2; }, "0x000004", "a 64-bit ELF file; AVR programs are 32-bit ELF"},
      {"BigEndian", [](std::string& e) { e[5] = 2; }, "0x000005", "a big-endian ELF file"},
      {"AnotherMachine", [](std::string& e) { PutHalf(e, 18, 40); }, "0x000012",
       "built for ARM (ELF machine 40), not for AVR (83)"},
      {"AnUnknownMachine", [](std::string& e) { PutHalf(e, 18, 4242); }, "0x000012", "built for machine 4242"},
      {"NotLinked", [](std::string& e) { PutHalf(e, 16, 1); }, "0x000010", "a relocatable object, not a linked program"},
      {"EntryPastTheFlash", [](std::string& e) { PutWord(e, 24, 0x40000); }, "0x000018",
       "the entry point 0x040000 lies past the 256 KiB flash"},
      {"SegmentPastTheFileEnd", [](std::string& e) { PutWord(e, kSegment1 + 16, 0x100000); }, "0x000054",
       "segment 1 (1048576 bytes at 0x0001C6) runs past the end of the file"},
      {"SegmentsOverlap", [](std::string& e) { PutWord(e, kSegment1 + 12, 0x100); }, "0x000054",
       "segment 1 (32 bytes at 0x000100) overlaps segment 0 (454 bytes at 0x000000)"},
      {"ContentsPastTheFlash", [](std::string& e) { PutWord(e, kSegment1 + 12, 0x3FFF0); }, "0x000054",
       "segment 1 (32 bytes at 0x03FFF0) lies past the 256 KiB flash"},
      {"NothingForTheFlash",
       [](std::string& e) {
         PutWord(e, kSegment0 + 12, 0x860000);
         PutWord(e, kSegment1 + 12, 0x870000);
       },
       "0x", "nothing for the flash: no loadable contents below 0x800000"},
      {"ShortProgramHeaderEntries", [](std::string& e) { PutHalf(e, 42, 16); }, "0x00002A",
       "program header entries of 16 bytes are too short (32 needed)"},
      {"HeaderTablePastTheFileEnd", [](std::string& e) { PutWord(e, 28, 0xFFFF00); }, "0x00001C",
       "program header table (6 entries at byte 16776960) runs past the end of the file"},
      {"CutInsideTheHeader", [](std::string& e) { e.resize(40); }, "0x000028", "the file ends inside the ELF header"},
      {"CutInsideTheIdentification", [](std::string& e) { e.resize(10); }, "0x00000A",
       "the file ends inside the ELF identification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string elf = fixture;
    c.change(elf);
    ScratchDir dir;
    WriteFile(dir.Path() / "fw.elf", elf);
    const auto run = RunConverter({(dir.Path() / "fw.elf").string(), (dir.Path() / "fw.bin").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output.rfind(std::string("hex2bin: fw.elf: at byte ") + c.at, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(c.fault), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"fw.elf"});
  }
}

// Without program headers the allocated sections are read at their addresses: the code
// goes to flash; the initialised data, whose flash address only a segment gives, is left out.
TEST(Hex2binElf, WithoutSegmentsTheSectionsAreRead) {
  std::string elf = ReadFile(kFixtures / "avr" / "firmware.elf");
  PutHalf(elf, 44, 0);
  ScratchDir dir;
  WriteFile(dir.Path() / "fw.elf", elf);
  const auto run = RunConverter({(dir.Path() / "fw.elf").string(), (dir.Path() / "fw.bin").string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output.rfind("hex2bin: fw.elf: left out what is not for flash: data memory (32 bytes at 0x800200), EEPROM", 0), 0u)
      << run.output;
  EXPECT_TRUE(ReadFile(dir.Path() / "fw.bin") == ReadFile(kFixtures / "avr" / "expected.bin").substr(0, 0x1C6));
}

// The contents go to their load addresses in address order, whatever their order in the
// file, and the addresses between them are erased flash.
TEST(Hex2binElf, ContentsGoToTheirAddressesWithGapsErased) {
  const std::string fixture = ReadFile(kFixtures / "avr" / "firmware.elf");
  const std::string expected = ReadFile(kFixtures / "avr" / "expected.bin");
  const std::string code = expected.substr(0, 0x1C6);
  const std::string data = expected.substr(0x1C6, 32);
  struct Case {
    const char* name;
    std::uint32_t code_at;
    std::uint32_t data_at;
    std::string image;
  };
  const Case cases[] = {
      {"GapBetween", 0, 0x200, code + std::string(0x200 - 0x1C6, '\xFF') + data},
      {"DataBeforeCode", 0x100, 0, data + std::string(0x100 - 32, '\xFF') + code},
      {"BothPastAGap", 0x10000, 0x30000,
       std::string(0x10000, '\xFF') + code + std::string(0x30000 - 0x10000 - 0x1C6, '\xFF') + data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string elf = fixture;
    PutWord(elf, kSegment0 + 12, c.code_at);
    PutWord(elf, kSegment1 + 12, c.data_at);
    ScratchDir dir;
    WriteFile(dir.Path() / "fw.elf", elf);
    const auto run = RunConverter({(dir.Path() / "fw.elf").string(), (dir.Path() / "fw.bin").string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(Wrote(c.image.size(), "fw.bin")), std::string::npos) << run.output;
    EXPECT_TRUE(ReadFile(dir.Path() / "fw.bin") == c.image);
  }
}

// Cut inside any segment's contents, the file is refused; the tables after the contents
// (sections, debugging data) are not needed for the image.
TEST(Hex2binElf, CutInsideAnySegmentIsRefused) {
  const std::string elf = ReadFile(kFixtures / "avr" / "firmware.elf");
  for (std::size_t segment = 0; segment < 6; ++segment) {
    const std::size_t at = kSegment0 + 32 * segment;
    const std::uint32_t start = GetWord(elf, at + 4);
    const std::uint32_t size = GetWord(elf, at + 16);
    for (const std::uint32_t cut : {start, start + size - 1}) {
      SCOPED_TRACE("segment " + std::to_string(segment) + " cut at " + std::to_string(cut));
      hex2bin::SparseImage image;
      const auto report = hex2bin::ReadSource(std::string_view(elf).substr(0, cut), image);
      ASSERT_TRUE(report.fault);
      EXPECT_NE(report.fault->find("runs past the end of the file"), std::string::npos) << *report.fault;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The source is never written over, whatever the name the target is given under.

TEST(Hex2binFiles, TargetThatIsTheSourceIsRefused) {
  ScratchDir dir;
  const std::string hex = ReadFile(kFixtures / "small" / "input.hex");
  WriteFile(dir.Path() / "fw.hex", hex);
  fs::create_directory(dir.Path() / "sub");
  fs::create_hard_link(dir.Path() / "fw.hex", dir.Path() / "sub" / "link.hex");
  const std::string source = (dir.Path() / "fw.hex").string();
  const std::pair<std::string, std::string> targets[] = {
      {source, "fw.hex"},
      {(dir.Path() / "sub" / ".." / "fw.hex").string(), "fw.hex"},
      {(dir.Path() / "sub" / "link.hex").string(), "link.hex"},
  };
  for (const auto& [target, shown] : targets) {
    SCOPED_TRACE(target);
    const auto run = RunConverter({source, target});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, "hex2bin: " + shown + ": the target is the source file itself; name another target\n");
    EXPECT_TRUE(ReadFile(dir.Path() / "fw.hex") == hex);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fw.hex", "sub"}));
  }
}

}  // namespace
// Programs built for another device, and files with nothing for the flash, are refused
// with what they are, and leave no target.
TEST(Hex2binFormats, ImagesForAnotherDeviceOrWithoutFlashAreRefused) {
  const struct {
    const char* file;
    const char* says;  // after "hex2bin: FILE"
  } cases[] = {
      {"atmega1280.elf",
       ": at byte 0x000024: built for avr51 (e_flags 0x33), not for avr6, the core of the 256 KiB parts "
       "(ATmega2560, ATmega2561)"},
      {"signature.elf",
       ": at byte 0x000074: its signature 1E 97 03 (ATmega1280) names another device, not a Mega256-class part "
       "(1E 98 01 ATmega2560, 1E 98 02 ATmega2561)"},
      {"eeprom.hex", ":3: nothing for the flash: all its data is for EEPROM (4 bytes at 0x810000)"},
      {"utf16le.hex",
       ": the text is UTF-16LE without a byte order mark, which hex2bin.exe does not read (save it as ASCII, UTF-8 "
       "or UTF-16 with a byte order mark)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    fs::copy_file(kFixtures / "mistakes" / c.file, dir.Path() / c.file);
    const auto run = RunConverter({(dir.Path() / c.file).string(), (dir.Path() / "out.bin").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, "hex2bin: " + std::string(c.file) + c.says + "\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{c.file});
  }
}

// A Ctrl-Z after the last record, as DOS tools end a text file, is taken.
TEST(Hex2binFormats, CtrlZAtTheEndIsTaken) {
  ScratchDir dir;
  WriteFile(dir.Path() / "fw.hex", ReadFile(kFixtures / "small" / "input.hex") + "\x1A");
  const auto run = RunConverter({(dir.Path() / "fw.hex").string(), (dir.Path() / "fw.bin").string()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(ReadFile(dir.Path() / "fw.bin") == ReadFile(kFixtures / "small" / "expected.bin"));
}

}  // namespace hex2bin_test
