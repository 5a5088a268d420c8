// The built hex2bin.exe, run as the programmer runs it: two paths, output on stdout.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "tests/tools/hex2bin_support.h"

namespace hex2bin_test {
namespace {

namespace fs = std::filesystem;

// Root of the fixture folders; each folder used here holds an input.hex and the expected.bin that
// the reference tools made from it.
const fs::path kFixtures = HEX2BIN_FIXTURES;

std::string Fixture(const std::string& name, const std::string& file) {
  return ReadFile(kFixtures / name / file);
}

// The success line names only the target's file name, though every run below passes the converter
// full paths.
std::string Wrote(std::size_t bytes, const std::string& name) {
  return "hex2bin: wrote " + std::to_string(bytes) + " bytes to " + name + "\n";
}

// Splits a text at CR LF, keeping the line ends off.
std::vector<std::string> CrLfLines(const std::string& text) {
  // Only CR LF splits; a lone LF or CR stays inside a line. For example, "a\r\nb" gives {"a",
  // "b"}, "a\r\n" gives just {"a"} because start then equals the size, and "" gives no lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The end is appended after every line, the last one included, so a non-empty result always ends
// with it; no lines give "".
std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// ---------------------------------------------------------------------------------------
// Files made by the reference tools convert to exactly the bytes those tools produce.

class GoldenFixture : public testing::TestWithParam<const char*> {};

TEST_P(GoldenFixture, ConvertsByteForByte) {
  ScratchDir dir;
  const auto target = dir.Path() / "out.bin";
  const std::string expected = Fixture(GetParam(), "expected.bin");

  // Source and target go in as full paths; the output is compared with bare names.
  const auto run = RunConverter({(kFixtures / GetParam() / "input.hex").string(), target.string()});

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, Wrote(expected.size(), "out.bin"));
  EXPECT_TRUE(ReadFile(target) == expected) << "output differs from the reference tools'";
  // The scratch folder must hold only the target, so any temporary file used while writing is gone
  // after success.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bin"}) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(ReferenceTools, GoldenFixture,
                         testing::Values("small", "over64k", "gaps"));

// ---------------------------------------------------------------------------------------
// The same records written in other ways that files in the wild use give the same image.

struct Variant {
  const char* name;
  // Receives the text of small/input.hex and returns the same records written another way.
  std::function<std::string(const std::string&)> rewrite;  // of the objcopy text
};

std::string ToLower(std::string text) {
  // Each char goes through unsigned char before std::tolower, which is only defined for values an
  // unsigned char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Data lines of the objcopy text, without the end-of-file record at its end.
std::vector<std::string> DataLines(const std::string& text) {
  auto lines = CrLfLines(text);
  // Drops the final line; this relies on the end-of-file record being the text's last CR LF line.
  lines.pop_back();
  return lines;
}

const Variant kVariants[] = {
    {"LfEnds", [](const std::string& t) { return JoinLines(CrLfLines(t), "\n"); }},
    {"CrEnds", [](const std::string& t) { return JoinLines(CrLfLines(t), "\r"); }},
    {"LowerCaseDigits", [](const std::string& t) { return ToLower(t); }},
    {"BlankLinesAndTrailingBlanks",
     [](const std::string& t) {
       // A blank first line, blanks and a tab after each record, an extra LF giving an empty line
       // after each, and a last line of spaces only; the end record gets the trailing blanks too.
       std::string text = "\r\n";
       for (const auto& line : CrLfLines(t)) text += line + " \t\r\n\n";
       return text + "  \r\n";
     }},
    {"ByteOrderMarkFirst", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
    {"NoLineEndAtTheEnd", [](const std::string& t) { return t.substr(0, t.size() - 2); }},
    {"StartAddressRecords",
     [](const std::string& t) {
       // Type 03 and 05 records put ahead of the data carry no bytes for the image, so the
       // expected binary is unchanged.
       return Record(0x03, 0, {0x12, 0x34, 0x00, 0x00}) + Record(0x05, 0, {0, 0, 0x01, 0x00}) + t;
     }},
    {"RecordsInReverseOrder",
     [](const std::string& t) {
       auto lines = DataLines(t);
       std::reverse(lines.begin(), lines.end());
       // The end record is added back after the reversed data lines, so it is still last.
       return JoinLines(lines, "\r\n") + kEndRecord;
     }},
    {"SameDataTwice",
     [](const std::string& t) {
       const auto lines = DataLines(t);
       return JoinLines(lines, "\r\n") + JoinLines({lines.begin() + 3, lines.begin() + 9}, "\r\n") +
              kEndRecord;
     }},
};

TEST(Hex2binVariants, GiveTheSameImage) {
  const std::string hex = Fixture("small", "input.hex");
  const std::string expected = Fixture("small", "expected.bin");
  for (const auto& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    // A fresh folder for each variant, so one variant's fw.bin cannot satisfy the next one.
    ScratchDir dir;
    WriteFile(dir.Path() / "fw.hex", variant.rewrite(hex));

    const auto run = RunConverter({(dir.Path() / "fw.hex").string(), (dir.Path() / "fw.bin").string()});

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, Wrote(expected.size(), "fw.bin"));
    EXPECT_TRUE(ReadFile(dir.Path() / "fw.bin") == expected);
  }
}

// An AVR build converted with its EEPROM section: flash under 02 records, then a 04 record
// for the EEPROM at 0x810000. The 04 base replaces the 02 base (adding the two would put
// the EEPROM at 0x820000), and what is for EEPROM is left out with a line, so the binary
// ends at the highest flash address.
TEST(Hex2binAddressRecords, FlashUnderSegmentAndEepromUnderLinearBase) {
  const std::string flash_hex = Fixture("over64k", "input.hex");
  const std::string flash = Fixture("over64k", "expected.bin");
  // Without 02 records the fixture would no longer test that a 04 base replaces a 02 base.
  ASSERT_NE(flash_hex.find(":02000002"), std::string::npos) << "fixture lost its 02 records";
  const std::vector<std::uint8_t> eeprom{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01};

  ScratchDir dir;
  // The 04 record's data 00 81 gives the base 0x810000, so the six bytes at offset 0 land at
  // 0x810000.
  WriteFile(dir.Path() / "avr.hex", JoinLines(DataLines(flash_hex), "\r\n") +
                                        Record(0x04, 0, {0x00, 0x81}) + DataRecord(0, eeprom) +
                                        kEndRecord);
  const auto run = RunConverter({(dir.Path() / "avr.hex").string(), (dir.Path() / "avr.bin").string()});

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "hex2bin: avr.hex: left out what is not for flash: EEPROM (6 bytes at 0x810000)\n" +
                            Wrote(flash.size(), "avr.bin"));
  EXPECT_TRUE(ReadFile(dir.Path() / "avr.bin") == flash);
}

// ---------------------------------------------------------------------------------------
// A faulty file: one line naming the file, the line and the fault, a failing exit status,
// and nothing written beside the source.

struct BadInput {
  const char* name;
  std::string text;
  // The line the fault is reported on; 0 means a fault of the whole file, printed with no line
  // number.
  int line;
  const char* fault;
};

const BadInput kBadInputs[] = {
    {"BadChecksum", ":0100000055AB\r\n" + kEndRecord, 1, "bad checksum (expected 0xAA, found 0xAB)"},
    {"NotAHexDigit", DataRecord(0, {1}) + ":01000000G5AA\r\n" + kEndRecord, 2,
     "'G' at column 10 is not a hex digit"},
    {"ControlCharacterInside", ":01000000\x01" "5AA\r\n" + kEndRecord, 1,
     "byte 0x01 at column 10 is not a hex digit"},
    {"ShorterThanLengthByte", ":0200000055A9\r\n" + kEndRecord, 1,
     "record is shorter than its length byte says (2 data bytes need 14 hex digits, found 12)"},
    {"LongerThanLengthByte", ":0100000055AA00\r\n" + kEndRecord, 1,
     "record is longer than its length byte says"},
    {"OnlyAColon", ":\r\n" + kEndRecord, 1, "record too short"},
    {"UnknownRecordType", Record(0x06, 0, {}) + kEndRecord, 1, "unknown record type 0x06"},
    {"AddressRecordOfWrongLength", Record(0x04, 0, {0x01}) + kEndRecord, 1,
     "extended linear address record must have 2 data bytes, not 1"},
    {"EndRecordWithData", DataRecord(0, {1}) + Record(0x01, 0, {0}), 2,
     "end-of-file record must have 0 data bytes, not 1"},
    {"MissingEndRecord", DataRecord(0, {1}) + "\r\n" + DataRecord(1, {2}), 3, "missing end-of-file record"},
    // Line 0: a fault of the whole file, named without a line.
    {"EmptyFile", "", 0, "the file is empty"},
    {"CutElfMagic", "\x7F" "EL", 0, "at byte 0x000003: the file ends inside the ELF identification"},
    {"PastTheFlash", Record(0x04, 0, {0x00, 0x04}) + DataRecord(0x10, {1}) + kEndRecord, 2,
     "data at 0x040010 lies past the 256 KiB flash (0x000000-0x03FFFF)"},
    {"AcrossTheFlashEnd", Record(0x04, 0, {0x00, 0x03}) + DataRecord(0xFFFE, {1, 2, 3}) + kEndRecord, 2,
     "data at 0x040000 lies past the 256 KiB flash"},
    {"OnlyEeprom", Record(0x04, 0, {0x00, 0x81}) + DataRecord(0, {1, 2}) + kEndRecord, 3,
     "nothing for the flash: all its data is for EEPROM (2 bytes at 0x810000)"},
    {"NoData", "\r\n" + kEndRecord, 2, "no data before the end-of-file record"},
    {"OverlapWithOtherValue", DataRecord(0x10, {1, 2, 3}) + DataRecord(0x11, {2, 9}) + kEndRecord, 2,
     "data at 0x000012 overlaps earlier data with another value (0x03 before, 0x09 now)"},
    {"PastTheLimit", Record(0x04, 0, {0x01, 0x00}) + DataRecord(0, {1}) + kEndRecord, 2,
     "address 0x1000000 is past the 16 MiB limit"},
    {"AcrossTheLimit",
     Record(0x04, 0, {0x00, 0xFF}) + DataRecord(0xFFF8, std::vector<std::uint8_t>(16, 0x5A)) + kEndRecord, 2,
     "address 0x1000000 is past the 16 MiB limit"},
    {"NotARecord", DataRecord(0, {1}) + "hello\r\n" + kEndRecord, 2, "not a record"},
    {"IndentedRecord", std::string(" ").append(DataRecord(0, {1})).append(kEndRecord), 1, "not a record"},
    {"ByteOrderMarkFurtherDown", DataRecord(0, {1}) + "\xEF\xBB\xBF" + kEndRecord, 2, "not a record"},
    {"RecordsAfterTheEnd", DataRecord(0, {1}) + kEndRecord + DataRecord(1, {2}) + kEndRecord, 3,
     "text after the end-of-file record"},
};

TEST(Hex2binBadInput, NamesFileLineAndFaultAndWritesNothing) {
  for (const auto& bad : kBadInputs) {
    SCOPED_TRACE(bad.name);
    ScratchDir dir;
    WriteFile(dir.Path() / "bad.hex", bad.text);

    const auto run = RunConverter({(dir.Path() / "bad.hex").string(), (dir.Path() / "bad.bin").string()});

    EXPECT_EQ(run.exit_code, 1);
    const std::string prefix = "hex2bin: bad.hex:" + (bad.line == 0 ? "" : std::to_string(bad.line) + ":") + " ";
    // rfind with position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(run.output.rfind(prefix, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(bad.fault), std::string::npos) << run.output;
    // Exactly one newline: the fault is reported on a single line, with nothing else printed.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(run.output.back(), '\n');
    // Only the source remains: no target and no temporary file is left after a refusal.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bad.hex"});
  }
}

// A full 255-byte record overlapped at its last byte: the check reaches the end of a run.
TEST(Hex2binBadInput, OverlapAtTheLastByteOfALongRecord) {
  ScratchDir dir;
  // Bytes 0 to 254 hold 0x11. The second record writes 0x11 at 253, which is equal and taken, then
  // 0x22 at 254 = 0xFE, which differs and is reported.
  WriteFile(dir.Path() / "bad.hex", DataRecord(0, std::vector<std::uint8_t>(255, 0x11)) +
                                        DataRecord(253, {0x11, 0x22}) + kEndRecord);
  const auto run = RunConverter({(dir.Path() / "bad.hex").string(), (dir.Path() / "bad.bin").string()});
  EXPECT_EQ(run.output, "hex2bin: bad.hex:2: data at 0x0000FE overlaps earlier data with another "
                        "value (0x11 before, 0x22 now)\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"bad.hex"});
}

// ---------------------------------------------------------------------------------------
// Arguments, files that cannot be read or written.

TEST(Hex2binArguments, WrongCountPrintsUsageAndExits2) {
  // Zero, one and three arguments; each must give exit status 2, apart from the status 1 used for
  // file faults.
  const std::vector<std::vector<std::string>> counts{{}, {"fw.hex"}, {"fw.hex", "fw.bin", "extra"}};
  for (const auto& arguments : counts) {
    SCOPED_TRACE(arguments.size());
    const auto run = RunConverter(arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.output.rfind("hex2bin: usage: hex2bin.exe SOURCE TARGET", 0), 0u) << run.output;
  }
}

TEST(Hex2binFiles, UnreadableSourceOrUnwritableTargetIsReported) {
  ScratchDir dir;
  const auto good = (kFixtures / "small" / "input.hex").string();
  // A folder under the target's name makes the target impossible to write.
  fs::create_directory(dir.Path() / "taken.bin");
  struct Case {
    const char* name;
    std::string source, target, output;
  };
  const Case cases[] = {
      {"SourceMissing", (dir.Path() / "none.hex").string(), (dir.Path() / "a.bin").string(),
       "hex2bin: none.hex: cannot open (No such file or directory)\n"},
      {"SourceIsAFolder", dir.Path().string(), (dir.Path() / "a.bin").string(),
       "hex2bin: " + dir.Path().filename().string() + ": cannot read (Is a directory)\n"},
      {"TargetFolderMissing", good, (dir.Path() / "no" / "a.bin").string(),
       "hex2bin: a.bin: cannot create a file in its folder (No such file or directory)\n"},
      {"TargetIsAFolder", good, (dir.Path() / "taken.bin").string(),
       "hex2bin: taken.bin: cannot write (Is a directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = RunConverter({c.source, c.target});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, c.output);
    // After every case only the pre-made folder remains, so no a.bin or partial target was
    // created.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"taken.bin"}) << "a file was left behind";
  }
}

// The programmer deletes the target before each run; by hand, an older target stays as it
// was when the new source is faulty, and is replaced when it is good.
TEST(Hex2binFiles, OlderTargetIsReplacedOnlyBySuccess) {
  ScratchDir dir;
  // The same bad checksum as in BadChecksum, so this run must fail.
  WriteFile(dir.Path() / "bad.hex", ":0100000055AB\r\n" + kEndRecord);
  WriteFile(dir.Path() / "fw.bin", "older");
  const auto target = (dir.Path() / "fw.bin").string();

  EXPECT_EQ(RunConverter({(dir.Path() / "bad.hex").string(), target}).exit_code, 1);
  // The failed run left the older target as it was.
  EXPECT_EQ(ReadFile(target), "older");

  EXPECT_EQ(RunConverter({(kFixtures / "small" / "input.hex").string(), target}).exit_code, 0);
  EXPECT_TRUE(ReadFile(target) == Fixture("small", "expected.bin"));
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.hex", "fw.bin"}));
}

}  // namespace
}  // namespace hex2bin_test
