/*
 * Table-driven checks of three helpers: how a path yields its file name, whether its extension
 * marks an image for conversion and which .bin path the conversion gets; how an errno becomes an
 * EInOutError with the operator's code and text; and how the first bytes of a file decide its
 * ImageContent. Each row runs under SCOPED_TRACE with its own key, so a failure names its row. The
 * sniff rows also require LooksLikeIntelHex to be true exactly for the rows whose content is
 * IntelHex.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "image/image_format.h"
#include "image/image_paths.h"
#include "system/in_out_error.h"

namespace {

struct PathCase {
    const char* path;
    const char* name;
    bool converted;
    // Rows that are not converted leave this empty, and the test never compares it.
    const char* convertedPath;  // only looked at when converted
};

// Extensions match in any case, but the stem keeps its case and the new extension is always
// ".bin": "/FW/MAIN.HEX" becomes "/FW/MAIN.bin". Only the final extension counts, so ".s1" and
// ".hexx" stay unconverted, and a name that is only ".hex" still converts.
const PathCase PathCases[] = {
    {"/fw/main.hex", "main.hex", true, "/fw/main.bin"},
    {"/fw/main.a90", "main.a90", true, "/fw/main.bin"},
    {"/FW/MAIN.HEX", "MAIN.HEX", true, "/FW/MAIN.bin"},
    {"/fw/Main.A90", "Main.A90", true, "/fw/Main.bin"},
    {"main.hex", "main.hex", true, "main.bin"},
    {"/fw/main.elf", "main.elf", true, "/fw/main.bin"},
    {"/fw/main.SREC", "main.SREC", true, "/fw/main.bin"},
    {"/fw/main.s19", "main.s19", true, "/fw/main.bin"},
    {"/fw/main.S28", "main.S28", true, "/fw/main.bin"},
    {"/fw/main.s37", "main.s37", true, "/fw/main.bin"},
    {"/fw/main.mot", "main.mot", true, "/fw/main.bin"},
    {"/fw/main.s1", "main.s1", false, ""},
    {"/fw/main.bin", "main.bin", false, ""},
    {"/fw/main.hexx", "main.hexx", false, ""},
    {"/fw/main", "main", false, ""},
    // The last dot belongs to a folder: no extension.
    {"/fw.hex/main", "main", false, ""},
    // Backslash and colon are ordinary characters of a name here.
    {"/fw/a\\b:c.hex", "a\\b:c.hex", true, "/fw/a\\b:c.bin"},
    {"/fw/.hex", ".hex", true, "/fw/.bin"},
    {"/fw/", "", false, ""},
};

TEST(ImagePaths, NameExtensionAndConvertedPath) {
    for (const PathCase& c : PathCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNameOf(c.path), c.name);
        EXPECT_EQ(IsConvertedImage(c.path), c.converted);
        if (c.converted) {
            // The converted path is checked only where the table says the file is converted.
            EXPECT_EQ(ConvertedPathOf(c.path), c.convertedPath);
        }
    }
}

struct ErrnoCase {
    int error;
    // The code the operator sees, which is not the errno itself for known errors.
    int code;
    const char* text;
};

// Several errnos share one code: ENAMETOOLONG and ENOTDIR both give 3, EMFILE and ENFILE both give
// 4, EACCES and EPERM both give 5.
const ErrnoCase ErrnoCases[] = {
    {ENOENT, 2, "File not found"},
    {ENAMETOOLONG, 3, "Invalid filename"},
    {ENOTDIR, 3, "Invalid filename"},
    {EMFILE, 4, "Too many open files"},
    {ENFILE, 4, "Too many open files"},
    {EACCES, 5, "File access denied"},
    {EPERM, 5, "File access denied"},
    {ENOSPC, 101, "Disk full"},
    // Unknown errors keep their own number, even one that equals a known code.
    {EIO, EIO, "I/O error 5"},
    {ETXTBSY, ETXTBSY, "I/O error 26"},
};

TEST(InOutError, SystemErrorsTakeTheOperatorsCodes) {
    for (const ErrnoCase& c : ErrnoCases) {
        SCOPED_TRACE(c.error);
        const EInOutError e = InOutErrorFromErrno(c.error);
        EXPECT_EQ(e.ErrorCode, c.code);
        EXPECT_STREQ(e.what(), c.text);
    }
    // Codes 100 and 106 come from no errno in the table but still have their own texts; 32 has
    // none, so it gets the generic "I/O error N" form.
    EXPECT_EQ(InOutErrorText(100), "Read beyond end of file");
    EXPECT_EQ(InOutErrorText(106), "Invalid numeric input");
    EXPECT_EQ(InOutErrorText(32), "I/O error 32");
}

struct SniffCase {
    const char* name;
    std::string bytes;
    ImageContent content;
};

// Each byte of the text becomes one two-byte unit with a zero partner, after an optional byte
// order mark; ":" in little-endian order becomes ':' then '\0'.
std::string Utf16(const std::string& text, bool bigEndian, bool mark = true) {
    std::string out = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

// Same as Utf16 with four-byte units; here the mark flag has no default.
std::string Utf32(const std::string& text, bool bigEndian, bool mark) {
    // The length-taking constructor is needed because the marks contain NUL bytes, where
    // construction from a plain const char* would stop.
    std::string out = !mark ? "" : bigEndian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
    for (char c : text) out += bigEndian ? std::string{'\0', '\0', '\0', c} : std::string{c, '\0', '\0', '\0'};
    return out;
}

constexpr ImageContent Hex = ImageContent::IntelHex;
constexpr ImageContent Raw = ImageContent::Raw;

// Utf16CutInAUnit keeps 7 bytes: the 2-byte mark, the units ':' and '0', and half of the next
// unit. BinaryPastTheLook is ':' plus FormatSniffBytes - 1 zeros, exactly FormatSniffBytes bytes,
// so its NUL is the first byte beyond them.
const SniffCase Sniffs[] = {
    {"Record", ":00000001FF\r\n", Hex},
    {"BrokenRecord: the converter names the fault", ":10000000ZZ\r\n", Hex},
    {"ByteOrderMarkAndBlankLines", "\xEF\xBB\xBF\r\n \t\n:00000001FF\n", Hex},
    {"NoLineEnd", ":00000001FF", Hex},
    {"Utf16LittleEndian", Utf16("\r\n:00000001FF\r\n", false), Hex},
    {"Utf16BigEndian", Utf16(":00000001FF\r\n", true), Hex},
    // One character of the look cut in half does not count.
    {"Utf16CutInAUnit", Utf16(":00000001FF", false).substr(0, 7), Hex},
    {"Utf16OutsideAscii", Utf16(":0000", false) + "\x14\x04", Raw},
    {"ColonThenBinary", std::string(":0000\0\x01", 7), Raw},
    {"ColonThenHighByte", ":00\xFF\n", Raw},
    // Every encoding the converter names is told as text, so that it is never sent raw.
    {"Utf16LittleEndianWithoutMark", Utf16(":00000001FF\r\n", false, false), Hex},
    {"Utf16BigEndianWithoutMark", Utf16("S9030000FC\r\n", true, false), ImageContent::SRecord},
    {"Utf32LittleEndian", Utf32(":00000001FF\r\n", false, true), Hex},
    {"Utf32BigEndianWithoutMark", Utf32(":00000001FF\r\n", true, false), Hex},
    {"Utf7Mark", "\x2B\x2F\x76\x38:00000001FF\r\n", Hex},
    {"Latin1CommentLine", "; Firmware f\xFCr M\xFCnchen\r\n:00000001FF\r\n", Hex},
    {"CtrlZAtTheEnd", ":00000001FF\r\n\x1A", Hex},
    {"RecordAfterBinary", std::string("\x0C\x94\r\n:00000001FF\r\n"), Raw},
    {"SRecords", "S00F000068656C6C6F\n", ImageContent::SRecord},
    {"Utf16SRecords", Utf16("S9030000FC", false), ImageContent::SRecord},
    {"SThenNoDigit", "Some text\n", Raw},
    {"Elf", std::string("\x7F" "ELF\x01\x01\x01\0\0", 9), ImageContent::Elf},
    {"Blank", " \r\n", Raw},
    {"Empty", "", Raw},
    // A binary byte after the part looked at does not count.
    {"BinaryPastTheLook", std::string(":").append(FormatSniffBytes - 1, '0').append(1, '\0'), Hex},
};

TEST(ImageFormat, ContentIsToldByItsFirstBytes) {
    for (const SniffCase& c : Sniffs) {
        SCOPED_TRACE(c.name);
        // The size is passed explicitly, so embedded NULs in rows such as Elf and ColonThenBinary
        // are part of what is sniffed.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(ContentOf(bytes, c.bytes.size()), c.content);
        EXPECT_EQ(LooksLikeIntelHex(bytes, c.bytes.size()), c.content == Hex);
    }
}

}  // namespace
