/*
 * Inspects ImageBuffer before a run and builds optional English and Russian texts: it counts
 * non-0xFF bytes in a range, reports those in the bootloader's area, compares the checksum field
 * with a freshly computed CRC, and refuses an all-erased application area.
 */
#include "programming/image_checks.h"

#include "programming/hex_text.h"
#include "programming/image.h"

namespace {

constexpr std::uint32_t kChecksumOffset = AppAreaSize - 2;  // 0x3DFFE, low byte first

// Five digits cover the largest address 0x3FFFF; smaller ones are zero-padded, e.g. 0x00100.
std::string Hex(std::uint32_t value) { return "0x" + FormatHex(value, 5); }

std::string Range(const ProgrammedBytes& bytes) {
    // A single byte is named by one address instead of a range like 0x3E000-0x3E000.
    return bytes.first == bytes.last ? Hex(bytes.first) : Hex(bytes.first) + "-" + Hex(bytes.last);
}

std::string ByteCount(std::size_t count, Language language) {
    // English picks singular or plural; the Russian text uses one word form for every count.
    if (language == Language::English) return std::to_string(count) + (count == 1 ? " byte" : " bytes");
    return std::to_string(count) + " байт";
}

}  // namespace

ProgrammedBytes ProgrammedBytesIn(std::uint32_t from, std::uint32_t to) {
    ProgrammedBytes found;
    for (std::uint32_t a = from; a < to; ++a) {
        if (ImageBuffer[a] == 0xFF) continue;
        // The post-increment tests the old count, so first is set only at the first non-0xFF byte,
        // while last follows every one found: bytes at 5 and 9 give count 2, first 5, last 9.
        if (found.count++ == 0) found.first = a;
        found.last = a;
    }
    return found;
}

std::optional<std::string> BootloaderAreaWarning(Language language) {
    // Covers 0x3E000 to the end of the buffer, the part past what is programmed.
    const ProgrammedBytes bytes = ProgrammedBytesIn(AppAreaSize, ImageCapacity);
    if (bytes.count == 0) return std::nullopt;
    return InLanguage(language,
                      ByteCount(bytes.count, language) + " at " + Range(bytes) +
                          (bytes.count == 1 ? " lies" : " lie") + " in the bootloader's area and " +
                          (bytes.count == 1 ? "is" : "are") + " not sent",
                      ByteCount(bytes.count, language) + (bytes.count == 1 ? " по адресу " : " по адресам ") +
                          Range(bytes) +
                          (bytes.count == 1 ? " лежит в области загрузчика и не передаётся"
                                            : " лежат в области загрузчика и не передаются"));
}

std::uint16_t ApplicationChecksum() {
    // The same computation as PlantImageChecksum, without writing into the buffer or logging; it
    // still overwrites the shared CrcValue.
    CrcValue = 0xFFFF;
    for (std::uint32_t i = 0; i < kChecksumOffset; ++i) CrcUpdate(ImageBuffer[i]);
    return CrcValue;
}

std::optional<std::string> ChecksumFieldWarning(Language language) {
    const std::uint8_t low = ImageBuffer[kChecksumOffset];
    const std::uint8_t high = ImageBuffer[kChecksumOffset + 1];
    if (low == 0xFF && high == 0xFF) return std::nullopt;  // erased: nothing of the image's is lost
    const std::uint16_t crc = ApplicationChecksum();
    if (low == (crc & 0xFFu) && high == (crc >> 8)) return std::nullopt;  // it already carries it
    // The found bytes and the checksum are both shown low byte first, as they lie in flash.
    const std::string found = "0x" + FormatHex(low, 2) + " 0x" + FormatHex(high, 2);
    const std::string planted = "0x" + FormatHex(crc & 0xFFu, 2) + " 0x" + FormatHex(crc >> 8, 2);
    return InLanguage(language,
                      "the image's bytes " + found + " at 0x3DFFE-0x3DFFF are replaced by the checksum " + planted,
                      "байты образа " + found + " по адресам 0x3DFFE-0x3DFFF заменяются контрольной суммой " +
                          planted);
}

std::optional<std::string> EmptyApplicationRefusal(Language language) {
    if (ProgrammedBytesIn(0, AppAreaSize).count != 0) return std::nullopt;
    return InLanguage(language,
                      "nothing to program: the application area 0x00000-0x3DFFF holds only 0xFF "
                      "(is this the right file?)",
                      "Нечего программировать: область программы 0x00000-0x3DFFF содержит только 0xFF "
                      "(тот ли это файл?)");
}
