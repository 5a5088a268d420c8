#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "image/image_format.h"
#include "image/image_paths.h"
#include "image/in_out_error.h"

namespace {

struct PathCase {
    const char* path;
    const char* name;
    bool converted;
    const char* convertedPath;  // only looked at when converted
};

const PathCase PathCases[] = {
    {"/fw/main.hex", "main.hex", true, "/fw/main.bin"},
    {"/fw/main.a90", "main.a90", true, "/fw/main.bin"},
    {"/FW/MAIN.HEX", "MAIN.HEX", true, "/FW/MAIN.bin"},
    {"/fw/Main.A90", "Main.A90", true, "/fw/Main.bin"},
    {"main.hex", "main.hex", true, "main.bin"},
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
        EXPECT_EQ(IsHexImage(c.path), c.converted);
        if (c.converted) {
            EXPECT_EQ(ConvertedPathOf(c.path), c.convertedPath);
        }
    }
}

struct ErrnoCase {
    int error;
    int code;
    const char* text;
};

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
    EXPECT_EQ(InOutErrorText(100), "Read beyond end of file");
    EXPECT_EQ(InOutErrorText(106), "Invalid numeric input");
    EXPECT_EQ(InOutErrorText(32), "I/O error 32");
}

struct SniffCase {
    const char* name;
    std::string bytes;
    bool hex;
};

const SniffCase Sniffs[] = {
    {"Record", ":00000001FF\r\n", true},
    {"ByteOrderMarkAndBlankLines", "\xEF\xBB\xBF\r\n \t\n:00000001FF\n", true},
    {"NoLineEnd", ":00000001FF", true},
    {"ColonThenBinary", std::string(":0000\0\x01", 7), false},
    {"ColonThenHighByte", ":00\xFF\n", false},
    {"TextWithoutColon", "S00F000068656C6C6F\n", false},
    {"Blank", " \r\n", false},
    {"Empty", "", false},
    // A binary byte after the part looked at does not count.
    {"BinaryPastTheLook", std::string(":").append(FormatSniffBytes - 1, '0').append(1, '\0'), true},
};

TEST(ImageFormat, HexTextIsToldByItsFirstBytes) {
    for (const SniffCase& c : Sniffs) {
        SCOPED_TRACE(c.name);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(LooksLikeIntelHex(bytes, c.bytes.size()), c.hex);
    }
}

}  // namespace
