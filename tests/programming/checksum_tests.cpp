/*
 * Checks the CRC engine behind CrcValue and CrcUpdate, PlantImageChecksum and FormatHex.
 * PlantImageChecksum stores the CRC of the application area in its last two bytes and logs it. The
 * vectors include the well-known Modbus check value 0x4B37 for "123456789", and every planted
 * image must check to zero over AppAreaSize.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes.h"
#include "programming/hex_text.h"
#include "programming/image.h"
#include "programming/log.h"

namespace {

std::uint16_t EngineCrc(const Bytes& data) {
    // CrcValue is global, so it is reset to 0xFFFF before each run; an empty input returns that
    // start value.
    CrcValue = 0xFFFF;
    for (std::uint8_t b : data) CrcUpdate(b);
    return CrcValue;
}

Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

TEST(Crc, KnownVectors) {
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::string nine = "123456789";
    const struct {
        const char* name;
        Bytes input;
        std::uint16_t crc;
    } cases[] = {
        {"check value", Bytes(nine.begin(), nine.end()), 0x4B37},
        {"modbus frame", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
        {"one zero byte", {0x00}, 0x40BF},
        {"empty", {}, 0xFFFF},
        {"bytes 00..FF", all, 0xDE6C},
        {"261 x FF", Repeat(0xFF, 261), 0x940E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EngineCrc(c.input), c.crc);
    }
}

TEST(Crc, AppendedLowByteFirstGivesZero) {
    Bytes msg{0x00, 0x12, 0x34, 0x56};
    const std::uint16_t crc = EngineCrc(msg);
    // Appending the CRC low byte first makes the CRC of the whole message zero, which the image
    // and packet checks rely on.
    msg.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    msg.push_back(static_cast<std::uint8_t>(crc >> 8));
    EXPECT_EQ(EngineCrc(msg), 0);
}

class PlantChecksum : public ::testing::Test {
protected:
    void SetUp() override { std::memset(ImageBuffer, 0xFF, ImageCapacity); }
    MemoryLog log;
};

TEST_F(PlantChecksum, AllFFImageGivesD001) {
    PlantImageChecksum(log);
    // The CRC 0xD001 is stored low byte first: 0x01 at 0x3DFFE, then 0xD0.
    EXPECT_EQ(ImageBuffer[0x3DFFE], 0x01);
    EXPECT_EQ(ImageBuffer[0x3DFFF], 0xD0);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"CRC=0xD001"});
    EXPECT_EQ(ModbusCrc(ImageBuffer, AppAreaSize), 0);
}

TEST_F(PlantChecksum, IgnoresOldChecksumAndUpperAreaAndIsRepeatable) {
    for (std::size_t i = 0; i < AppAreaSize; ++i) ImageBuffer[i] = static_cast<std::uint8_t>(i * 7 + 3);
    PlantImageChecksum(log);
    const Bytes first(ImageBuffer, ImageBuffer + ImageCapacity);

    ImageBuffer[0x3DFFE] = 0x55;  // what the file held in the checksum field
    ImageBuffer[0x3DFFF] = 0xAA;
    std::memset(ImageBuffer + AppAreaSize, 0x00, ImageCapacity - AppAreaSize);
    // The CRC leaves out its own two bytes and everything past AppAreaSize, so changing them and
    // planting again gives the same area and the same log line.
    PlantImageChecksum(log);

    EXPECT_TRUE(std::equal(first.begin(), first.begin() + AppAreaSize, ImageBuffer));
    ASSERT_EQ(log.LineCount(), 2u);
    EXPECT_EQ(log.LineAt(0), log.LineAt(1));
    EXPECT_EQ(ModbusCrc(ImageBuffer, AppAreaSize), 0);
}

TEST_F(PlantChecksum, LogsFourDigitsWithLeadingZeros) {
    // Search for an image whose CRC is below 0x1000 by varying one byte.
    for (int v = 0; v < 256; ++v) {
        ImageBuffer[0] = static_cast<std::uint8_t>(v);
        log.Clear();
        PlantImageChecksum(log);
        // The loop stops at the first byte value giving a CRC under 0x1000. Its log line must
        // still be ten characters: "CRC=0x" plus four digits.
        const std::uint16_t crc = static_cast<std::uint16_t>(ImageBuffer[0x3DFFE] | ImageBuffer[0x3DFFF] << 8);
        if (crc < 0x1000) {
            EXPECT_EQ(log.LineAt(0), "CRC=0x" + std::string(crc < 0x100 ? "00" : "0") + FormatHex(crc, 1));
            EXPECT_EQ(log.LineAt(0).size(), 10u);
            return;
        }
    }
    FAIL() << "no image with a CRC below 0x1000 among 256 candidates";
}

TEST(HexText, PadsButNeverCuts) {
    const struct {
        std::uint32_t value;
        int width;
        const char* text;
    } cases[] = {{0x3DF00, 4, "3DF00"}, {0x100, 4, "0100"}, {0, 4, "0000"}, {0xFF, 4, "00FF"},
                 {0xD001, 4, "D001"}, {0xabc, 1, "ABC"}, {0xFFFFFFFF, 4, "FFFFFFFF"}};
    // Width is only a minimum: short values get leading zeros, longer ones such as 0x3DF00 keep
    // every digit, and digits are uppercase.
    for (const auto& c : cases) EXPECT_EQ(FormatHex(c.value, c.width), c.text);
}

}  // namespace
