// LoadAndProgram with the real converter beside the tool, on a small Intel HEX file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/load_and_program.h"
#include "programming/image.h"
#include "tests/image/load_and_program_fixture.h"

namespace {

using namespace image_tests;

std::string Hex2(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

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
    line += Hex2((0x100 - (sum & 0xFF)) & 0xFF);
    line += "\r\n";
    return line;
}

TEST_F(LoadAndProgramTest, RealConverterTurnsHexIntoTheImage) {
    fs::remove(dir.Path("tools/hex2bin.exe"));
    fs::create_symlink(REAL_CONVERTER, dir.Path("tools/hex2bin.exe"));

    // 16 bytes at 0, 16 bytes ending at 110000 (0x1ADB0) under a linear base of 0x10000.
    const std::vector<std::uint8_t> low{0x0C, 0x94, 0x34, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<std::uint8_t> high(16, 0x5A);
    const std::string hex = Record(0, 0, low) + Record(4, 0, {0x00, 0x01}) +
                            Record(0, 0xADA0, high) + Record(1, 0, {});
    const std::string path = Put("fw.hex", hex);

    Choose(path);
    ExpectSuccessfulRun({"Загружаю файл: fw.hex", "hex2bin: wrote 110000 bytes to fw.bin"}, 110000);
    for (std::size_t i = 0; i < low.size(); ++i) EXPECT_EQ(ImageBuffer[i], low[i]) << i;
    EXPECT_EQ(ImageBuffer[16], 0xFF);
    EXPECT_EQ(ImageBuffer[109983], 0xFF);
    EXPECT_EQ(ImageBuffer[109984], 0x5A);
    EXPECT_EQ(ImageBuffer[109999], 0x5A);
    EXPECT_EQ(ImageBuffer[110000], 0xFF);
}

// HEX text for 120000 bytes (byte i = i % 251), 16 a record, under linear bases.
std::string BigHex() {
    std::string hex;
    std::vector<std::uint8_t> data(16);
    for (unsigned at = 0; at < 120000; at += 16) {
        if (at % 0x10000 == 0) hex += Record(4, 0, {0x00, static_cast<std::uint8_t>(at >> 16)});
        for (unsigned k = 0; k < 16; ++k) data[k] = static_cast<std::uint8_t>((at + k) % 251);
        hex += Record(0, at & 0xFFFF, data);
    }
    return hex + Record(1, 0, {});
}

struct FormatCase {
    const char* name;
    ImageFormat format;
    const char* chosen;
    bool hexText;        // the file holds HEX text, else the raw bytes
    bool converted;      // the converter ran
    const char* refusal; // the line that refuses it, or nullptr when it is read
};

const FormatCase Formats[] = {
    {"ByName: HEX text under another name is refused, not programmed as text", ImageFormat::ByExtension,
     "fw.ihex", true, false, "Это HEX-файл, а не двоичный образ!"},
    {"ByName: HEX text named .bin is refused", ImageFormat::ByExtension, "fw.bin", true, false,
     "Это HEX-файл, а не двоичный образ!"},
    {"ByName: a binary under any name is read", ImageFormat::ByExtension, "fw.ihex", false, false, nullptr},
    {"ByContent: HEX text under another name is converted", ImageFormat::ByContent, "fw.ihex", true, true, nullptr},
    {"ByContent: a binary named .hex is read raw", ImageFormat::ByContent, "fw.hex", false, false, nullptr},
    {"Binary: HEX text is read as it is", ImageFormat::Binary, "fw.hex", true, false, nullptr},
    {"IntelHex: HEX text named .bin is converted", ImageFormat::IntelHex, "fw.bin", true, true, nullptr},
};

TEST_F(LoadAndProgramTest, FormatComesFromTheFrontEndsRule) {
    fs::remove(dir.Path("tools/hex2bin.exe"));
    fs::create_symlink(REAL_CONVERTER, dir.Path("tools/hex2bin.exe"));
    const std::string hex = BigHex();
    for (const FormatCase& c : Formats) {
        SCOPED_TRACE(c.name);
        log.Clear();
        fs::remove_all(dir.Path("in"));
        const std::string path = Put(std::string("in/") + c.chosen, c.hexText ? hex : ImageBytes(130000));
        ImageLoadRules rules;
        rules.converterPath = dir.Path("tools/hex2bin.exe");
        rules.format = c.format;
        // The binary goes where the front end says: nothing is written beside the source.
        rules.convertedPathFor = [&](const std::string&) { return dir.Path("private.bin"); };
        dialog.answer = path;
        const ImageLoad load = LoadImageFile(log, dialog, rules);

        EXPECT_EQ(!load.converterOutput.empty(), c.converted) << testing::PrintToString(log.Lines());
        EXPECT_EQ(fs::directory_iterator(dir.Path("in"))->path(), path) << "no file beside the source";
        if (c.refusal != nullptr) {
            EXPECT_FALSE(load.file);
            EXPECT_EQ(log.Lines(), (Lines{"Загружаю файл: " + std::string(c.chosen), c.refusal}));
            EXPECT_EQ(ImageBuffer[0], 0xFF);
            continue;
        }
        ASSERT_TRUE(load.file) << testing::PrintToString(log.Lines());
        const std::size_t size = c.converted ? 120000 : c.hexText ? std::min(hex.size(), ImageCapacity) : 130000;
        EXPECT_EQ(log.LineAt(log.LineCount() - 1), "Прочитано: " + std::to_string(size) + " байт");
        EXPECT_EQ(ImageBuffer[0], c.hexText && !c.converted ? ':' : 0);
        EXPECT_EQ(ImageBuffer[1000], c.hexText && !c.converted ? static_cast<std::uint8_t>(hex[1000]) : 1000 % 251);
    }
}

}  // namespace
