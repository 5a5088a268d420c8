// LoadAndProgram with the real converter beside the tool, on a small Intel HEX file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image/load_and_program.h"
#include "programming/image.h"
#include "tests/image/load_and_program_fixture.h"

namespace {

using namespace image_tests;

// Formats the low byte of value as two uppercase hex digits, high nibble first, so 0xAD gives
// "AD"; bits above the low byte are dropped, which is why callers pass offset >> 8 and offset &
// 0xFF separately.
std::string Hex2(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

// Builds one Intel HEX record: ':' then byte count, offset high and low, record type, the data,
// and a checksum, ending in CR LF; sum gathers every byte before the checksum, so Record(4, 0,
// {0x00, 0x01}) sums to 7 and gives ":020000040001F9".
std::string Record(unsigned type, unsigned offset, const std::vector<std::uint8_t>& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
    std::string line(1, ':');
    line += Hex2(static_cast<unsigned>(data.size()));
    line += Hex2(offset >> 8);
    line += Hex2(offset & 0xFF);
    line += Hex2(type);
    for (std::uint8_t b : data) {
        line += Hex2(b);
        sum += b;
    }
    // The checksum is the two's complement of the sum's low byte, so all record bytes add to 0 mod
    // 256; the outer & 0xFF turns 0x100 into 00 when the sum's low byte is 0, as in Record(1, 0,
    // {}) whose sum 1 gives ":00000001FF".
    line += Hex2((0x100 - (sum & 0xFF)) & 0xFF);
    line += "\r\n";
    return line;
}

TEST_F(LoadAndProgramTest, RealConverterTurnsHexIntoTheImage) {
    // The tool's converter is swapped for a link to the real one, so the run below goes through
    // actual HEX parsing.
    fs::remove(dir.Path("tools/hex2bin.exe"));
    fs::create_symlink(REAL_CONVERTER, dir.Path("tools/hex2bin.exe"));

    // 16 bytes at 0, 16 bytes ending at 110000 (0x1ADB0) under a linear base of 0x10000.
    const std::vector<std::uint8_t> low{0x0C, 0x94, 0x34, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Offset 0xADA0 under the linear base 0x10000 places these bytes at 65536 + 44448 = 109984, so
    // they fill 109984..109999 and the image ends at 110000.
    const std::vector<std::uint8_t> high(16, 0x5A);
    // Type 4 sets the upper address to 0x0001 for the records after it; type 1 ends the file.
    const std::string hex = Record(0, 0, low) + Record(4, 0, {0x00, 0x01}) +
                            Record(0, 0xADA0, high) + Record(1, 0, {});
    const std::string path = Put("fw.hex", hex);

    Choose(path);
    ExpectSuccessfulRun({"Загружаю файл: fw.hex", "hex2bin: wrote 110000 bytes to fw.bin"}, 110000);
    for (std::size_t i = 0; i < low.size(); ++i) EXPECT_EQ(ImageBuffer[i], low[i]) << i;
    // Addresses the HEX file never names are checked as 0xFF, on both sides of the gap between the
    // two records.
    EXPECT_EQ(ImageBuffer[16], 0xFF);
    EXPECT_EQ(ImageBuffer[109983], 0xFF);
    EXPECT_EQ(ImageBuffer[109984], 0x5A);
    EXPECT_EQ(ImageBuffer[109999], 0x5A);
    EXPECT_EQ(ImageBuffer[110000], 0xFF);
}

// HEX text for 120000 bytes (byte i = i % 251), 16 a record, under linear bases.
std::string BigHex() {
    // 120000 is a multiple of 16, so this gives 7500 data records, each 16 bytes.
    std::string hex;
    std::vector<std::uint8_t> data(16);
    for (unsigned at = 0; at < 120000; at += 16) {
        // A new linear base record goes out at each 64 KiB boundary, here at 0 and at 65536 (base
        // 1), and each data record carries only the low 16 bits of its address.
        if (at % 0x10000 == 0) hex += Record(4, 0, {0x00, static_cast<std::uint8_t>(at >> 16)});
        for (unsigned k = 0; k < 16; ++k) data[k] = static_cast<std::uint8_t>((at + k) % 251);
        hex += Record(0, at & 0xFFFF, data);
    }
    return hex + Record(1, 0, {});
}

// The same bytes as S2 records, 32 a record, with a count and an end record.
std::string BigSRecords() {
    // Each S2 line holds a count byte of 36 (three address bytes, 32 data bytes, one checksum) and
    // its checksum is the ones' complement of the low byte of the sum of count, address and data.
    std::string text;
    unsigned records = 0;
    for (unsigned at = 0; at < 120000; at += 32, ++records) {
        std::vector<std::uint8_t> bytes{36, static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 8),
                                        static_cast<std::uint8_t>(at)};
        for (unsigned k = 0; k < 32; ++k) bytes.push_back(static_cast<std::uint8_t>((at + k) % 251));
        unsigned sum = 0;
        text += "S2";
        for (std::uint8_t b : bytes) {
            text += Hex2(b);
            sum += b;
        }
        text += Hex2(~sum & 0xFF) + "\r\n";
    }
    // The S5 record counts the 3750 data lines (0x0EA6): 3 + 0x0E + 0xA6 = 183, whose complement
    // byte is 0x48; the S8 end record has address 0 and checksum ~0x04 = 0xFB.
    const unsigned count_sum = 3 + (records >> 8) + (records & 0xFF);
    return text + "S503" + Hex2(records >> 8) + Hex2(records & 0xFF) + Hex2(~count_sum & 0xFF) + "\r\nS804000000FB\r\n";
}

// As PowerShell 5.1's redirection saves it: UTF-16LE after a byte order mark.
std::string Utf16(const std::string& text) {
    // Each char is followed by a zero byte, which is UTF-16LE only for ASCII text such as the HEX
    // and S-record text built here.
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string{c, '\0'};
    return out;
}

struct FormatCase {
    const char* name;
    ImageFormat format;
    const char* chosen;
    const char* content;  // "raw", "hex", "hex16" (UTF-16LE), "srec" or "elf" (its start only)
    bool converted;       // the converter ran
    const char* refusal;  // the line that refuses it, or nullptr when it is read
};

// Each row pairs the format rule with a chosen name and content, giving whether the converter must
// run and which refusal line, if any, the log must end with.
const FormatCase Formats[] = {
    {"ByName: HEX text under another name is refused, not programmed as text", ImageFormat::ByExtension,
     "fw.ihex", "hex", false, "Это HEX-файл, а не двоичный образ!"},
    {"ByName: HEX text named .bin is refused", ImageFormat::ByExtension, "fw.bin", "hex", false,
     "Это HEX-файл, а не двоичный образ!"},
    {"ByName: UTF-16 HEX text named .bin is refused", ImageFormat::ByExtension, "fw.bin", "hex16", false,
     "Это HEX-файл, а не двоичный образ!"},
    {"ByName: S-records named .bin are refused", ImageFormat::ByExtension, "fw.bin", "srec", false,
     "Это файл S-record, а не двоичный образ!"},
    {"ByName: an ELF file named .bin is refused", ImageFormat::ByExtension, "fw.bin", "elf", false,
     "Это ELF-файл, а не двоичный образ!"},
    {"ByName: a binary under any name is read", ImageFormat::ByExtension, "fw.ihex", "raw", false, nullptr},
    {"ByName: .s19 is converted", ImageFormat::ByExtension, "fw.s19", "srec", true, nullptr},
    {"ByName: .srec is converted", ImageFormat::ByExtension, "fw.SREC", "srec", true, nullptr},
    {"ByContent: HEX text under another name is converted", ImageFormat::ByContent, "fw.ihex", "hex", true, nullptr},
    {"ByContent: UTF-16 HEX text is converted", ImageFormat::ByContent, "fw.ihex", "hex16", true, nullptr},
    {"ByContent: S-records under any name are converted", ImageFormat::ByContent, "fw.txt", "srec", true, nullptr},
    {"ByContent: a binary named .hex is read raw", ImageFormat::ByContent, "fw.hex", "raw", false, nullptr},
    {"Binary: HEX text is read as it is", ImageFormat::Binary, "fw.hex", "hex", false, nullptr},
    {"Converted: HEX text named .bin is converted", ImageFormat::Converted, "fw.bin", "hex", true, nullptr},
};

TEST_F(LoadAndProgramTest, FormatComesFromTheFrontEndsRule) {
    fs::remove(dir.Path("tools/hex2bin.exe"));
    fs::create_symlink(REAL_CONVERTER, dir.Path("tools/hex2bin.exe"));
    const std::string hex = BigHex();
    // "\x7F" "ELF" is two literals so the hex escape stops after 7F; written as one, "\x7FE..."
    // would read E and F as more hex digits.
    const std::map<std::string, std::string> contents{
        {"raw", ImageBytes(130000)},
        {"hex", hex},
        {"hex16", Utf16(hex)},
        {"srec", BigSRecords()},
        {"elf", "\x7F" "ELF" + ImageBytes(130000)},
    };
    for (const FormatCase& c : Formats) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // The input folder is emptied for each case so the check on its entries below sees only
        // this case's source.
        fs::remove_all(dir.Path("in"));
        const std::string& bytes = contents.at(c.content);
        const std::string path = Put(std::string("in/") + c.chosen, bytes);
        ImageLoadRules rules;
        rules.converterPath = dir.Path("tools/hex2bin.exe");
        rules.format = c.format;
        // The binary goes where the front end says: nothing is written beside the source.
        rules.convertedPathFor = [&](const std::string&) { return dir.Path("private.bin"); };
        dialog.answer = path;
        const ImageLoad load = LoadImageFile(log, dialog, rules);

        EXPECT_EQ(!load.converterOutput.empty(), c.converted) << testing::PrintToString(log.Lines());
        // The first entry of the input folder must be the source itself.
        EXPECT_EQ(fs::directory_iterator(dir.Path("in"))->path(), path) << "no file beside the source";
        if (c.refusal != nullptr) {
            EXPECT_FALSE(load.file);
            EXPECT_EQ(log.Lines(), (Lines{"Загружаю файл: " + std::string(c.chosen), c.refusal}));
            // A refused file must leave the first buffer byte at 0xFF, so nothing of it was read.
            EXPECT_EQ(ImageBuffer[0], 0xFF);
            continue;
        }
        ASSERT_TRUE(load.file) << testing::PrintToString(log.Lines());
        // A converted file is always 120000 bytes; a raw read is the file's size capped at
        // ImageCapacity.
        const std::size_t size = c.converted ? 120000 : std::min(bytes.size(), ImageCapacity);
        const Lines& lines = log.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Прочитано: " + std::to_string(size) + " байт"), lines.end());
        // Byte 1000 of the converted image is 1000 % 251 = 247, while a raw read must hold the
        // file's own byte 1000.
        EXPECT_EQ(ImageBuffer[1000], c.converted ? 1000 % 251 : static_cast<std::uint8_t>(bytes[1000]));
    }
}

// Images an engineer may pick by mistake, as the toolchain builds them, chosen in the
// window: each is refused before a block goes out, or programmed with a line for every part
// of it the run does not send as it is.
struct MistakeCase {
    const char* file;     // in the fixtures' mistakes folder
    const char* chosen;   // the name it is chosen under
    bool widened;         // turned into UTF-16LE without a mark first
    Lines says;           // lines the log holds, in this order (a line ending in "*": its start)
    bool programmed;
};

const MistakeCase Mistakes[] = {
    {"boot.elf", "boot.elf", false,
     {"271 байт по адресам 0x3E000-0x3E10F лежат в области загрузчика и не передаются",
      "Нечего программировать: область программы 0x00000-0x3DFFF содержит только 0xFF (тот ли это файл?)"},
     false},
    {"atmega1280.elf", "atmega1280.elf", false,
     {"hex2bin: atmega1280.elf: at byte 0x000024: built for avr51*", "hex2bin.exe завершился с кодом 1", "Нет файла!"},
     false},
    {"signature.elf", "signature.elf", false, {"*its signature 1E 97 03 (ATmega1280) names another device*", "Нет файла!"}, false},
    {"eeprom.hex", "eeprom.hex", false, {"hex2bin: eeprom.hex:3: nothing for the flash*", "Нет файла!"}, false},
    {"utf16le.hex", "utf16le.hex", false, {"*the text is UTF-16LE without a byte order mark*", "Нет файла!"}, false},
    {"default.srec", "default.bin", true, {"Это файл S-record, а не двоичный образ!"}, false},
    {"default.srec", "default.srec", false, {"Прочитано: 110000 байт", "Программирование успешно завершено."}, true},
    {"past_app.elf", "past_app.elf", false,
     {"429 байт по адресам 0x3E000-0x3E1AD лежат в области загрузчика и не передаются",
      "байты образа 0x00 0x00 по адресам 0x3DFFE-0x3DFFF заменяются контрольной суммой *",
      "Программирование успешно завершено."},
     true},
    {"over_checksum.elf", "over_checksum.elf", false,
     {"16 байт по адресам 0x3E000-0x3E00F лежат в области загрузчика и не передаются",
      "байты образа * по адресам 0x3DFFE-0x3DFFF заменяются контрольной суммой *", "Программирование успешно завершено."},
     true},
};

// Matches line against a pattern whose "*" stands for any text: the pieces between stars are found
// in order, the first piece must start the line unless the pattern starts with "*", and the last
// must end it unless the pattern ends with "*". For "a*c", "abc" matches: "a" at 0, then "c" at 2
// ends at 3, the line's size; "abcd" does not.
bool LineMatches(const std::string& line, const std::string& wanted) {
    // "*" stands for any text; the pieces between must come in order.
    std::size_t at = 0;
    std::size_t from = 0;
    while (from <= wanted.size()) {
        const std::size_t star = wanted.find('*', from);
        const std::string piece = wanted.substr(from, star == std::string::npos ? std::string::npos : star - from);
        const std::size_t found = line.find(piece, at);
        if (found == std::string::npos || (from == 0 && found != 0 && wanted[0] != '*')) return false;
        at = found + piece.size();
        if (star == std::string::npos) return at == line.size() || wanted.back() == '*';
        from = star + 1;
    }
    return true;
}

TEST_F(LoadAndProgramTest, ImagesPickedByMistakeAreRefusedOrNamedInTheWindow) {
    fs::remove(dir.Path("tools/hex2bin.exe"));
    fs::create_symlink(REAL_CONVERTER, dir.Path("tools/hex2bin.exe"));
    for (const MistakeCase& c : Mistakes) {
        SCOPED_TRACE(c.chosen);
        log.Clear();
        port.writes.clear();
        fs::remove_all(dir.Path("in"));
        fs::create_directories(dir.Path("in"));
        std::string bytes = ReadFile(std::string(HEX2BIN_FIXTURES "/mistakes/") + c.file);
        // Dropping the first two bytes removes the FF FE mark, so the file is UTF-16LE with no
        // byte order mark.
        if (c.widened) bytes = Utf16(bytes).substr(2);
        WriteFile(dir.Path(std::string("in/") + c.chosen), bytes);
        Choose(dir.Path(std::string("in/") + c.chosen));

        std::size_t next = 0;
        for (const std::string& wanted : c.says) {
            while (next < log.LineCount() && !LineMatches(log.LineAt(next), wanted)) ++next;
            EXPECT_LT(next, log.LineCount()) << wanted << "\n" << testing::PrintToString(log.Lines());
        }
        // Programmed runs must send exactly 992 port writes, and refused runs none.
        EXPECT_EQ(port.writes.size(), c.programmed ? 992u : 0u);
    }
}

}  // namespace
