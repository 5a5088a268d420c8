// LoadAndProgram with the real converter beside the tool, on a small Intel HEX file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace
