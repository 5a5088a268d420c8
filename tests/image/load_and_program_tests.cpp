/*
 * Drives LoadAndProgram and LoadImageFile through the fixture's fake station and answering dialog.
 * The cases are a cancelled choice, files refused before any run, how much of a large file is read
 * and what stays erased, warnings for content that is not sent, how the image descriptor is opened
 * and closed, and conversion of hex images by the fake converter, including each way it can fail.
 * Table-driven tests share one fixture across their rows, so each row clears the log and, where it
 * matters, port.writes or ImageBuffer first. Refused and failed loads must leave port.writes
 * empty.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "port/com_port_error.h"
#include "programming/image.h"
#include "tests/image/load_and_program_fixture.h"

namespace {

using namespace image_tests;

TEST_F(LoadAndProgramTest, CancelledDialogLogsNothingAndKeepsTheBuffer) {
    // 0x5A is a marker: a cancelled choice must leave every byte as it was, not erased to 0xFF.
    std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0x5A});
    Choose(std::nullopt);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(std::all_of(std::begin(ImageBuffer), std::end(ImageBuffer),
                            [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(port.writes.empty());
}

struct RefusedCase {
    const char* name;
    // The kind decides what sits at the path: nothing, a folder, a FIFO, or a file of size bytes
    // from ImageBytes.
    enum { Missing, Folder, Fifo, Sized } kind;
    std::size_t size;
    const char* message;
};

// A missing file, a folder and a FIFO all give the same message. Exactly 100000 bytes is still too
// short, while the Sizes table reads 100001, so a file must be longer than 100000 bytes.
const RefusedCase Refused[] = {
    {"Missing", RefusedCase::Missing, 0, "Нет файла!"},
    {"Folder", RefusedCase::Folder, 0, "Нет файла!"},
    {"Fifo", RefusedCase::Fifo, 0, "Нет файла!"},
    {"Empty", RefusedCase::Sized, 0, "Слишком короткий файл!"},
    {"ExactlyTheShortLimit", RefusedCase::Sized, 100000, "Слишком короткий файл!"},
};

TEST_F(LoadAndProgramTest, RefusedFilesStartNoRun) {
    for (const RefusedCase& c : Refused) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // Each row gets its own file name, so a folder or FIFO from an earlier row is never in the
        // way.
        const std::string path = dir.Path(std::string(c.name) + ".bin");
        if (c.kind == RefusedCase::Folder) fs::create_directory(path);
        if (c.kind == RefusedCase::Fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
        if (c.kind == RefusedCase::Sized) WriteFile(path, ImageBytes(c.size));
        Choose(path);
        EXPECT_EQ(log.Lines(), (Lines{"Загружаю файл: " + std::string(c.name) + ".bin", c.message}));
        EXPECT_TRUE(port.writes.empty());
        if (c.kind == RefusedCase::Sized) {
            // A file refused for its size must leave no descriptor open in this process.
            EXPECT_FALSE(DescriptorOf(path));
        }
    }
}

struct SizeCase {
    std::size_t size;
    std::size_t read;
    Lines warnings;  // what of the file the run does not send as it is
};

// 300000 bytes are cut to 262144, leaving 37856 unread. ImageBytes never yields 0xFF (i % 251 is
// at most 250), so all 37856 count as content. At 0x3DFFE, i % 251 is 189 (0xBD), which is why
// those two bytes are named.
const SizeCase Sizes[] = {
    {100001, 100001, {}},
    {200000, 200000, {}},
    {300000, 262144,
     {"37856 байт после 256 КиБ (с 0x40000) не прочитаны; 37856 из них не 0xFF и не передаются",
      "8192 байт по адресам 0x3E000-0x3FFFF лежат в области загрузчика и не передаются",
      "байты образа 0xBD 0xBE по адресам 0x3DFFE-0x3DFFF заменяются контрольной суммой 0x86 0xDC"}},
};

TEST_F(LoadAndProgramTest, ReadsAtMostTheFlashAndLeavesTheRestErased) {
    for (const SizeCase& c : Sizes) {
        SCOPED_TRACE(c.size);
        log.Clear();
        port.writes.clear();
        // Zero rather than 0xFF, so a byte the load fails to erase shows up.
        std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0x00});
        Choose(Put("image.bin", ImageBytes(c.size)));
        ExpectSuccessfulRun({"Загружаю файл: image.bin"}, c.read, c.warnings);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < ImageCapacity; ++i) {
            // The two checksum bytes are skipped because the run writes its own checksum there.
            if (i == ChecksumOffset || i == ChecksumOffset + 1) continue;
            // Bytes below the read count must equal the file, including the bootloader area that
            // is not sent; everything above must be erased to 0xFF.
            const std::uint8_t expected = i < c.read ? static_cast<std::uint8_t>(i % 251) : 0xFF;
            // Every mismatch is counted, but only the first three are reported one by one.
            if (ImageBuffer[i] != expected && wrong++ < 3) ADD_FAILURE() << "byte " << i;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// What of an image is not sent as it is gets a line, in the log and in the load's warnings,
// before any byte goes out; an application area of nothing but 0xFF is refused.
struct ContentCase {
    const char* name;
    std::size_t size;  // of the raw file, 0xFF where `bytes` put nothing
    // Half-open ranges, filled with 0x5A over a file of 0xFF.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bytes;  // [from, to) set to 0x5A
    Lines warnings;
    const char* refusal;  // nullptr: read
};

// 0x3E14D bytes leave 0x14D = 333 bytes from 0x3E000, while the application area stays all 0xFF,
// so that row is refused. 253953 is 0x3E001, exactly one byte into the bootloader's area.
const ContentCase Contents[] = {
    {"ABootloaderBuild", 0x3E14D, {{0x3E000, 0x3E14D}},
     {"333 bytes at 0x3E000-0x3E14C lie in the bootloader's area and are not sent"},
     "nothing to program: the application area 0x00000-0x3DFFF holds only 0xFF (is this the right file?)"},
    {"CodeOverTheChecksumField", 0x3E00A, {{0, 0x100}, {0x3DFF0, 0x3E00A}},
     {"10 bytes at 0x3E000-0x3E009 lie in the bootloader's area and are not sent",
      "the image's bytes 0x5A 0x5A at 0x3DFFE-0x3DFFF are replaced by the checksum 0x51 0x9E"},
     nullptr},
    {"OneByteOverTheApplicationArea", 253953, {{0, 0x100}, {0x3E000, 0x3E001}},
     {"1 byte at 0x3E000 lies in the bootloader's area and is not sent"}, nullptr},
    {"ErasedTailPast256KiB", 300000, {{0, 0x100}}, {"37856 bytes past 256 KiB (from 0x40000 on) are not read; all of them are 0xFF"},
     nullptr},
    {"ContentPast256KiB", 300000, {{0, 0x100}, {0x40000, 0x40010}},
     {"37856 bytes past 256 KiB (from 0x40000 on) are not read; 16 of them are not 0xFF and are not sent"}, nullptr},
    {"NothingButErasedFlash", 200000, {}, {},
     "nothing to program: the application area 0x00000-0x3DFFF holds only 0xFF (is this the right file?)"},
    {"ItsOwnChecksumIsNoWarning", 0x3E000, {{0, 0x100}, {0x3DFFE, 0x3E000}}, {}, nullptr},
};

TEST_F(LoadAndProgramTest, ContentThatIsNotSentIsNamedBeforeTheRun) {
    for (const ContentCase& c : Contents) {
        SCOPED_TRACE(c.name);
        log.Clear();
        std::string bytes(c.size, '\xFF');
        for (const auto& [from, to] : c.bytes) std::fill(bytes.begin() + from, bytes.begin() + to, '\x5A');
        // This row first computes the checksum the run would plant and writes it into the file
        // itself, so the image already carries it and no replacement warning is expected. The log
        // is cleared to drop the planting's own lines.
        if (std::string(c.name) == "ItsOwnChecksumIsNoWarning") {
            std::copy(bytes.begin(), bytes.begin() + AppAreaSize, ImageBuffer);
            PlantImageChecksum(log);
            bytes[ChecksumOffset] = static_cast<char>(ImageBuffer[ChecksumOffset]);
            bytes[ChecksumOffset + 1] = static_cast<char>(ImageBuffer[ChecksumOffset + 1]);
            log.Clear();
        }
        dialog.answer = Put("image.bin", bytes);
        ImageLoadRules rules;
        rules.format = ImageFormat::Binary;
        // Only the load runs here, with the format set to Binary, so nothing should reach the
        // port; that is checked once after all rows.
        const ImageLoad load = LoadImageFile(log, dialog, rules);

        Lines expected{"Загружаю файл: image.bin",
                       "Прочитано: " + std::to_string(std::min(c.size, ImageCapacity)) + " байт"};
        expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
        if (c.refusal) expected.push_back(c.refusal);
        EXPECT_EQ(log.Lines(), expected);
        EXPECT_EQ(load.warnings, c.warnings);
        EXPECT_EQ(load.file.has_value(), c.refusal == nullptr);
        if (c.refusal) {
            EXPECT_EQ(load.refusal, c.refusal);
            // A refused load leaves the whole buffer erased.
            EXPECT_TRUE(std::all_of(std::begin(ImageBuffer), std::end(ImageBuffer), [](std::uint8_t b) { return b == 0xFF; }));
        }
    }
    EXPECT_TRUE(port.writes.empty());
}

// The image is only read: one the operator may not write programs all the same. (Root
// ignores permissions, so the open mode itself is checked while the run holds the file.)
TEST_F(LoadAndProgramTest, ReadOnlyImageIsHeldOpenForReadingDuringTheRun) {
    // 150000 bytes: above the short limit and below the capacity.
    const std::string path = Put("image.bin", ImageBytes(150000));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    std::optional<int> heldMode;
    // At the first packet, which is sent while the run holds the image, the access mode of this
    // process's descriptor on the file is recorded; -1 means no descriptor was found.
    port.onPacket = [&](const Bytes&) {
        if (!heldMode) {
            const std::optional<int> fd = DescriptorOf(path);
            heldMode = fd ? ::fcntl(*fd, F_GETFL) & O_ACCMODE : -1;
        }
        return std::vector<FakePort::Arrival>{{5, MakeBlockReply()}};
    };
    Choose(path);
    ExpectSuccessfulRun({"Загружаю файл: image.bin"}, 150000);
    EXPECT_EQ(heldMode, O_RDONLY);
    // Once the run ends, the descriptor is gone.
    EXPECT_FALSE(DescriptorOf(path));
}

TEST_F(LoadAndProgramTest, PortFailureInTheRunClosesTheImage) {
    const std::string path = Put("image.bin", ImageBytes(150000));
    // With hangUp set, the fake port fails and EComPort escapes LoadAndProgram; even then the
    // image must end up closed.
    port.hangUp = true;
    EXPECT_THROW(Choose(path), EComPort);
    EXPECT_FALSE(DescriptorOf(path));
}

struct ConversionCase {
    const char* name;
    const char* chosen;
    std::vector<std::string> script;  // empty: the chosen file is a raw binary
    const char* read;                 // the file that is read, relative to the scratch folder
    Lines converterLines;
};

// A converted path keeps the stem's case ("MAIN.bin"). Converter output is logged line by line
// without "\r\n". A dot in a folder name, or a .bin file, means the file is read as it is.
const ConversionCase Conversions[] = {
    {"UpperCaseHex", "MAIN.HEX", {Out("Converting\r\n"), "target 150000"}, "MAIN.bin",
     {"Converting"}},
    {"A90", "fw/main.a90", {Out("records: 42\n"), Out("done"), "target 120000"}, "fw/main.bin",
     {"records: 42", "done"}},
    {"DotInFolderName", "fw.hex/main", {}, "fw.hex/main", {}},
    {"Bin", "main.bin", {}, "main.bin", {}},
};

TEST_F(LoadAndProgramTest, HexImagesAreConvertedOthersReadAsTheyAre) {
    for (const ConversionCase& c : Conversions) {
        SCOPED_TRACE(c.name);
        log.Clear();
        port.writes.clear();
        std::string path;
        if (c.script.empty()) {
            path = Put(c.chosen, ImageBytes(130000));
        } else {
            path = Put(c.chosen, "");
            WriteScript(path, c.script);
        }
        Choose(path);
        // The log names only the chosen file's name, not its folder.
        Lines first{"Загружаю файл: " + fs::path(c.chosen).filename().string()};
        first.insert(first.end(), c.converterLines.begin(), c.converterLines.end());
        // The expected count is the size of whatever file ends up at the read path, so it follows
        // what the converter wrote.
        ExpectSuccessfulRun(first, fs::file_size(dir.Path(c.read)));
    }
}

struct FailedConversionCase {
    const char* name;
    enum { NoConverter, OldBinaryStays, Script } kind;
    std::vector<std::string> script;
    Lines lines;  // after "Загружаю файл: main.hex"; "@" stands for the scratch folder
};

// A conversion that did not succeed programs nothing, whatever binary is at the target:
// the stale one from before, or the one the converter wrote before it failed. The window
// says why in Russian, as all of its lines.
const FailedConversionCase FailedConversions[] = {
    {"MissingConverter", FailedConversionCase::NoConverter, {Out("bad record\n")},
     {"Не удалось запустить hex2bin.exe @/tools/hex2bin.exe: No such file or directory", "Нет файла!"}},
    {"OldBinaryCannotBeDeleted", FailedConversionCase::OldBinaryStays, {Out("converting\n"), "target 150000"},
     {"Не удалось удалить старый @/main.bin: Is a directory", "Нет файла!"}},
    {"ExitStatusNotZero", FailedConversionCase::Script, {Out("bad record\n"), "exit 1"},
     {"bad record", "hex2bin.exe завершился с кодом 1", "Нет файла!"}},
    {"WritesAnImageThenFails", FailedConversionCase::Script, {"target 150000", Out("hex2bin: x:3: bad\n"), "exit 2"},
     {"hex2bin: x:3: bad", "hex2bin.exe завершился с кодом 2", "Нет файла!"}},
    {"KilledBySignal", FailedConversionCase::Script, {"target 150000", Out("half"), "kill 9"},
     {"half", "hex2bin.exe прерван сигналом 9 (Killed)", "Нет файла!"}},
};

TEST_F(LoadAndProgramTest, FailedConversionProgramsNothing) {
    for (const FailedConversionCase& c : FailedConversions) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // The converter link and any main.bin are removed first, so nothing from an earlier row
        // affects this one.
        fs::remove(dir.Path("tools/hex2bin.exe"));
        fs::remove_all(dir.Path("main.bin"));
        // Without the link, the converter cannot be started, and the log gives the errno text.
        if (c.kind != FailedConversionCase::NoConverter) fs::create_symlink(FAKE_CONVERTER, dir.Path("tools/hex2bin.exe"));
        WriteScript(dir.Path("main.hex"), c.script);
        if (c.kind == FailedConversionCase::OldBinaryStays) {
            // Put creates main.bin as a folder holding an empty file, so the old binary cannot be
            // deleted.
            Put("main.bin/keeps it", "");  // a folder, which no unlink removes
        } else {
            // A stale 150000-byte binary sits at the target, and it must not be programmed.
            Put("main.bin", ImageBytes(150000));
        }
        Choose(dir.Path("main.hex"));
        Lines expected{"Загружаю файл: main.hex"};
        for (std::string line : c.lines) {
            // Only the first "@" in a line is replaced by the scratch folder's path.
            if (const std::size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, dir.Path());
            expected.push_back(line);
        }
        EXPECT_EQ(log.Lines(), expected);
        EXPECT_TRUE(port.writes.empty());
        // After a failed conversion the buffer is left entirely 0xFF.
        EXPECT_TRUE(std::all_of(std::begin(ImageBuffer), std::end(ImageBuffer), [](std::uint8_t b) { return b == 0xFF; }));
    }
}

}  // namespace
