// The station's pure parts and its shared files: where and how a serial number goes into an
// image, the serial file and the record shared by several processes at once, a torn record's
// mending, a record that cannot grow, and the texts a record line is made of.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "station/durable_file.h"
#include "station/serial_numbers.h"
#include "station/sha256.h"
#include "station/station_record.h"
#include "programming/image.h"
#include "programming/serial_stamp.h"
#include "tests/cli/command_run.h"
#include "tools/devsim/serial_read.h"

namespace {

using namespace cli_test;
using Bytes = std::vector<std::uint8_t>;

// value() throws when the text is refused, so this helper is only for formats the tests know are
// good.
SerialFormat Format(const std::string& text) { return ParseSerialFormat(text).value(); }

// Example: 100017 is 0x000186B1, so u32le gives B1 86 01 00 and u32be gives the reverse. ascii:N
// writes N zero-padded decimal digits. The largest numbers that fit are 0xFFFFFFFF for u32, 65535
// for u16 and 999999 for ascii:6; one more gives no bytes.
TEST(SerialStamp, EachFormatsBytesAndItsLargestNumber) {
    const struct {
        const char* format;
        std::uint64_t number;
        Bytes bytes;  // empty: does not fit
    } cases[] = {
        {"u32le", 100017, {0xB1, 0x86, 0x01, 0x00}},
        {"u32be", 100017, {0x00, 0x01, 0x86, 0xB1}},
        {"u32le", 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"u32le", 0x100000000, {}},
        {"u16le", 65535, {0xFF, 0xFF}},
        {"u16le", 65536, {}},
        {"ascii:6", 42, {'0', '0', '0', '0', '4', '2'}},
        {"ascii:6", 999999, {'9', '9', '9', '9', '9', '9'}},
        {"ascii:6", 1000000, {}},
    };
    for (const auto& c : cases) {
        const SerialFormat format = Format(c.format);
        const auto bytes = SerialBytes(c.number, format);
        EXPECT_EQ(bytes.value_or(Bytes{}), c.bytes) << c.format << " " << c.number;
        if (c.bytes.empty()) continue;
        // The device's side reads back what the tool planted.
        std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), 0xFF);
        StampSerialNumber(0x3D000, c.number, format);
        // devsim parses the same format text with its own reader, so the stamp and the device's
        // read are checked against each other.
        const auto found = devsim::ReadSerial(ImageBuffer, 0x3D000, devsim::ParseSerialLayout(c.format));
        EXPECT_EQ(found, c.number) << c.format;
        EXPECT_EQ(ImageBuffer[0x3D000 + format.Width()], 0xFF) << "nothing past the number";
    }
    // Refused formats: 64-bit, an ASCII width that is missing, zero, 20 or not a number,
    // uppercase, and empty.
    for (const char* bad : {"u64le", "ascii:", "ascii:0", "ascii:20", "ascii:x", "U32LE", ""})
        EXPECT_FALSE(ParseSerialFormat(bad).has_value()) << bad;
}

// The cases show the application area ending before 0x3E000, with its last two bytes, 0x3DFFE and
// 0x3DFFF, as the checksum field. A number starting there "is on" the field; one starting before
// it but ending at 0x3DFFE or later "runs into" it. Example: ascii:14 at 0x3DFF0 ends at 0x3DFFD
// and fits, while ascii:15 ends at 0x3DFFE.
TEST(SerialStamp, ThePlaceMustEndBeforeTheChecksumField) {
    const struct {
        std::uint32_t address;
        const char* format;
        const char* problem;  // nullptr: fits
    } cases[] = {
        {0x00000, "u32le", nullptr},
        {0x3DFFA, "u32le", nullptr},  // its last byte is 0x3DFFD
        {0x3DFFB, "u32le", "runs into the checksum field"},
        {0x3DFFC, "u16le", nullptr},
        {0x3DFFD, "u16le", "runs into the checksum field"},
        {0x3DFFE, "ascii:1", "is on the checksum field"},
        {0x3DFFF, "u16le", "is on the checksum field"},
        {0x3E000, "u16le", "outside the application area"},
        {0xFFFFFFFF, "u32le", "outside the application area"},
        {0x3DFF0, "ascii:14", nullptr},
        {0x3DFF0, "ascii:15", "runs into the checksum field"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> problem = SerialPlacementProblem(c.address, Format(c.format));
        // The streamed message is only built when the check fails, that is when problem holds
        // text.
        if (c.problem == nullptr) EXPECT_FALSE(problem) << c.address << " " << c.format << ": " << *problem;
        else EXPECT_NE(problem.value_or("").find(c.problem), std::string::npos) << c.address << " " << c.format;
    }
}

SerialPlan PlanIn(const TempFolder& folder, const std::string& format = "u32le") {
    return SerialPlan{0x3D000, Format(format), folder / "serial.txt"};
}

// With no file and no start, CheckSerialFile throws a FileError with advice and creates nothing.
// With a start, it creates the file holding that number. A file that exists wins over the start.
// TakeSerialNumber returns the file's number and writes the next one.
TEST(SerialFile, IsCheckedCreatedOnlyWhenAskedAndAdvancedDurably) {
    TempFolder folder;
    const SerialPlan plan = PlanIn(folder, "u16le");
    // Returns the FileError text, or an empty string when the check passes.
    const auto refusal = [&](std::optional<std::uint64_t> start) {
        try {
            CheckSerialFile(plan, start);
        } catch (const FileError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(refusal(std::nullopt).find("does not exist (give --serial-start N"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(plan.file));
    // Only plain decimal digits count: empty, letters, two numbers, a sign or hex are all refused.
    for (const char* text : {"", "abc\n", "12 13\n", "-5\n", "+5\n", "0x10\n"}) {
        WriteFile(plan.file, text);
        EXPECT_NE(refusal(std::nullopt).find("does not hold a number"), std::string::npos) << text;
    }
    // A trailing CR LF is still read as the number 65536, which is then refused for size.
    WriteFile(plan.file, "65536\r\n");
    EXPECT_NE(refusal(7).find("holds 65536, which does not fit u16le (at most 65535)"), std::string::npos);
    // A file that is there is never overwritten by --serial-start.
    WriteFile(plan.file, "65534\n");
    EXPECT_EQ(CheckSerialFile(plan, 7), 65534u);
    EXPECT_EQ(TakeSerialNumber(plan), 65534u);
    EXPECT_EQ(TakeSerialNumber(plan), 65535u);
    // Taking 65535 leaves 65536 in the file; the size check happens only when a number is taken.
    EXPECT_EQ(ReadFile(plan.file), "65536\n");
    EXPECT_THROW(TakeSerialNumber(plan), FileError);  // nothing is taken that does not fit
    EXPECT_EQ(ReadFile(plan.file), "65536\n");
    std::filesystem::remove(plan.file);
    EXPECT_EQ(CheckSerialFile(plan, 100), 100u);
    EXPECT_EQ(ReadFile(plan.file), "100\n");
}

// Runs `body` in `count` forked processes at once and waits for all; each must exit 0.
template <typename Body>
void InProcesses(int count, Body body) {
    std::vector<pid_t> children;
    for (int k = 0; k < count; ++k) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int status = 0;
            try {
                body(k);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// Six processes take 40 numbers each from 1000. 240 distinct values means no duplicate, and with a
// minimum of 1000 and a maximum of 1239 that also means no gap; the file is left at 1240.
TEST(SerialFile, ProcessesSharingItNeverTakeOneNumberTwice) {
    TempFolder folder;
    const SerialPlan plan = PlanIn(folder);
    WriteFile(plan.file, "1000\n");
    constexpr int kProcesses = 6, kEach = 40;
    InProcesses(kProcesses, [&](int k) {
        std::string taken;
        for (int i = 0; i < kEach; ++i) taken += std::to_string(TakeSerialNumber(plan)) + "\n";
        WriteFile(folder / ("taken." + std::to_string(k)), taken);
    });
    std::set<std::uint64_t> all;
    for (int k = 0; k < kProcesses; ++k)
        for (const std::string& line : Lines(ReadFile(folder / ("taken." + std::to_string(k))))) all.insert(std::stoull(line));
    ASSERT_EQ(all.size(), std::size_t{kProcesses * kEach}) << "a number was handed out twice";
    EXPECT_EQ(*all.begin(), 1000u);
    EXPECT_EQ(*all.rbegin(), 1000u + kProcesses * kEach - 1) << "a gap";
    EXPECT_EQ(ReadFile(plan.file), std::to_string(1000 + kProcesses * kEach) + "\n");
}

// The image path holds quotes and the message is non-ASCII text, so JSON escaping and UTF-8 pass
// through the record line.
RecordEntry Entry(const std::string& slot, std::uint64_t serial) {
    RecordEntry entry;
    entry.slot = slot;
    entry.station = "bench-3";
    entry.port = {{"device", "/dev/ttyUSB0"}, {"usb", "0403:6001"}};
    entry.image = "/srv/fw \"v2\".bin";
    entry.tool = "m256prog-cli 1.1";
    entry.report.result = BoardResult::DeviceFailure;
    entry.report.message = "Ошибка программирования!!!!!";
    entry.report.crc = "0x1A2B";
    entry.report.serial = serial;
    entry.report.seconds = 46.125;
    entry.report.resends = 3;
    return entry;
}

TEST(StationRecord, EveryFieldInOneJsonLine) {
    RecordEntry entry = Entry("ttyUSB0", 100017);
    // 951782400500 ms is 59 days and 0.5 s past 2000-01-01, which is the leap day 2000-02-29. The
    // -1250 ms end checks that a time before the epoch rounds down to 23:59:58 with .750.
    entry.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(951782400500));
    entry.end = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1250));
    entry.imageSha256 = Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const std::string line = RecordLine(entry);
    // Exactly one newline, at the end, so each entry is one line.
    ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    ASSERT_EQ(line.back(), '\n');
    const nlohmann::json record = nlohmann::json::parse(line);
    EXPECT_EQ(record["start"], "2000-02-29T00:00:00.500Z");
    EXPECT_EQ(record["end"], "1969-12-31T23:59:58.750Z");
    EXPECT_EQ(record["station"], "bench-3");
    EXPECT_EQ(record["slot"], "ttyUSB0");
    EXPECT_EQ(record["port"], nlohmann::json({{"device", "/dev/ttyUSB0"}, {"usb", "0403:6001"}}));
    EXPECT_EQ(record["image"], "/srv/fw \"v2\".bin");
    EXPECT_EQ(record["image_sha256"], "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(record["crc"], "0x1A2B");
    EXPECT_EQ(record["serial"], 100017);
    EXPECT_EQ(record["result"], "device-failure");
    EXPECT_EQ(record["message"], "Ошибка программирования!!!!!");
    EXPECT_DOUBLE_EQ(record["seconds"].get<double>(), 46.125);
    EXPECT_EQ(record["resends"], 3);
    EXPECT_EQ(record["tool"], "m256prog-cli 1.1");
    // A board that never got as far as its number and checksum says so with nulls.
    entry.report.serial.reset();
    entry.report.crc.clear();
    const nlohmann::json early = nlohmann::json::parse(RecordLine(entry));
    EXPECT_TRUE(early["serial"].is_null() && early["crc"].is_null());
    // An empty input and a 64-byte input both need a padding block of their own, which tests
    // SHA-256 padding at its edges.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

// A last line with no newline is moved whole into a units.jsonl.torn-* file beside the record, and
// the record is cut back to its last whole line. Notice reports the size in bytes, and the next
// Append starts on a line boundary. This is tried with no whole lines before the torn one and with
// two.
TEST(StationRecord, ATornLastLineIsSetAsideWholeAndNeverAppendedTo) {
    TempFolder folder;
    const std::string path = folder / "units.jsonl";
    const std::string whole = RecordLine(Entry("a", 1)) + RecordLine(Entry("b", 2));
    const std::string torn = R"({"start": "2026-12-17T1)";
    for (const std::string& before : {std::string(), whole}) {
        WriteFile(path, before + torn);
        StationRecord record(path);
        ASSERT_TRUE(record.Notice().has_value());
        EXPECT_NE(record.Notice()->find("torn (" + std::to_string(torn.size()) + " bytes"), std::string::npos);
        EXPECT_EQ(ReadFile(path), before);
        record.Append(Entry("c", 3));
        EXPECT_EQ(ReadFile(path), before + RecordLine(Entry("c", 3)));
        std::vector<std::string> aside;
        for (const auto& file : std::filesystem::directory_iterator(folder.Path()))
            if (file.path().filename().string().rfind("units.jsonl.torn-", 0) == 0) aside.push_back(file.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadFile(aside[0]), torn);
        // Removed so that the next pass finds exactly one file set aside.
        std::filesystem::remove(aside[0]);
    }
    WriteFile(path, whole);
    // A record ending in a newline gives no notice and is left as it is.
    EXPECT_FALSE(StationRecord(path).Notice().has_value());
    EXPECT_EQ(ReadFile(path), whole);
}

// Six processes append 30 long lines each to one record. Every line must parse as JSON, or parse
// throws, and 180 distinct serials (k*1000+i, with i under 1000) shows no line was lost or merged.
TEST(StationRecord, ProcessesAppendingAtOnceNeverInterleave) {
    TempFolder folder;
    const std::string path = folder / "units.jsonl";
    constexpr int kProcesses = 6, kEach = 30;
    InProcesses(kProcesses, [&](int k) {
        StationRecord record(path);
        RecordEntry entry = Entry("slot" + std::to_string(k), 0);
        entry.report.message = std::string(3000, 'x');  // more than one pipe-sized write
        for (int i = 0; i < kEach; ++i) {
            entry.report.serial = static_cast<std::uint64_t>(k * 1000 + i);
            record.Append(entry);
        }
    });
    std::set<std::uint64_t> serials;
    for (const std::string& line : Lines(ReadFile(path))) serials.insert(nlohmann::json::parse(line)["serial"].get<std::uint64_t>());
    EXPECT_EQ(serials.size(), std::size_t{kProcesses * kEach});
}

// The file-size limit leaves room for only 100 more bytes, less than the second line. SIGXFSZ is
// ignored so the write fails with an error instead of ending the process. Append must then throw a
// FileError starting "cannot write <path>", and the record must still hold only the first line.
TEST(StationRecord, AnAppendThatCannotLandLeavesOnlyWholeLines) {
    TempFolder folder;
    const std::string path = folder / "units.jsonl";
    const std::string first = RecordLine(Entry("a", 1));
    WriteFile(path, first);
    InProcesses(1, [&](int) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{first.size() + 100, first.size() + 100};  // room for part of a line
        ::setrlimit(RLIMIT_FSIZE, &limit);
        StationRecord record(path);
        try {
            record.Append(Entry("b", 2));
        } catch (const FileError& e) {
            if (std::string(e.what()).find("cannot write " + path) == 0) return;
        }
        // Any other outcome exits 1, which fails the status check in InProcesses.
        std::exit(1);
    });
    EXPECT_EQ(ReadFile(path), first);
}

}  // namespace
