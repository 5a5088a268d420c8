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
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "station/durable_file.h"
#include "station/file_identity.h"
#include "station/serial_numbers.h"
#include "station/sha256.h"
#include "station/station_loop.h"
#include "station/station_record.h"
#include "programming/image.h"
#include "programming/serial_stamp.h"
#include "tests/cli/command_run.h"
#include "tools/devsim/serial_read.h"

namespace {

using namespace cli_test;
using Bytes = std::vector<std::uint8_t>;

SerialFormat Format(const std::string& text) { return ParseSerialFormat(text).value(); }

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
        const auto found = devsim::ReadSerial(ImageBuffer, 0x3D000, devsim::ParseSerialLayout(c.format));
        EXPECT_EQ(found, c.number) << c.format;
        EXPECT_EQ(ImageBuffer[0x3D000 + format.Width()], 0xFF) << "nothing past the number";
    }
    for (const char* bad : {"u64le", "ascii:", "ascii:0", "ascii:20", "ascii:x", "U32LE", ""})
        EXPECT_FALSE(ParseSerialFormat(bad).has_value()) << bad;
}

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
        if (c.problem == nullptr) EXPECT_FALSE(problem) << c.address << " " << c.format << ": " << *problem;
        else EXPECT_NE(problem.value_or("").find(c.problem), std::string::npos) << c.address << " " << c.format;
    }
}

SerialPlan PlanIn(const TempFolder& folder, const std::string& format = "u32le") {
    return SerialPlan{0x3D000, Format(format), folder / "serial.txt"};
}

TEST(SerialFile, IsCheckedCreatedOnlyWhenAskedAndAdvancedDurably) {
    TempFolder folder;
    const SerialPlan plan = PlanIn(folder, "u16le");
    const auto refusal = [&](std::optional<std::uint64_t> start) {
        try {
            SerialFile(plan).Prepare(start, {});
        } catch (const FileError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(refusal(std::nullopt).find("does not exist (give --serial-start N"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(plan.file));
    for (const char* text : {"", "abc\n", "12 13\n", "-5\n", "+5\n", "0x10\n"}) {
        WriteFile(plan.file, text);
        EXPECT_NE(refusal(std::nullopt).find("does not hold a number"), std::string::npos) << text;
    }
    WriteFile(plan.file, "65536\r\n");
    EXPECT_NE(refusal(7).find("holds 65536, which does not fit u16le (at most 65535)"), std::string::npos);
    // A file that is there is never overwritten by --serial-start.
    WriteFile(plan.file, "65534\n");
    EXPECT_EQ(SerialFile(plan).Prepare(7, {}), 65534u);
    EXPECT_EQ(SerialFile(plan).Take({}), 65534u);
    EXPECT_EQ(SerialFile(plan).Take({}), 65535u);
    EXPECT_EQ(ReadFile(plan.file), "65536\n");
    EXPECT_THROW(SerialFile(plan).Take({}), FileError);  // nothing is taken that does not fit
    EXPECT_EQ(ReadFile(plan.file), "65536\n");
    std::filesystem::remove(plan.file);
    EXPECT_EQ(SerialFile(plan).Prepare(100, {}), 100u);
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

TEST(SerialFile, ProcessesSharingItNeverTakeOneNumberTwice) {
    TempFolder folder;
    const SerialPlan plan = PlanIn(folder);
    WriteFile(plan.file, "1000\n");
    constexpr int kProcesses = 6, kEach = 40;
    InProcesses(kProcesses, [&](int k) {
        std::string taken;
        for (int i = 0; i < kEach; ++i) taken += std::to_string(SerialFile(plan).Take({})) + "\n";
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
    entry.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(951782400500));
    entry.end = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1250));
    entry.imageSha256 = Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const std::string line = RecordLine(entry);
    // As readers (jq, the yield query) have always been given it.
    EXPECT_EQ(line, R"({"start": "2000-02-29T00:00:00.500Z", "end": "1969-12-31T23:59:58.750Z", "station": "bench-3", )"
                    R"("slot": "ttyUSB0", "port": {"device": "/dev/ttyUSB0", "usb": "0403:6001"}, "image": "/srv/fw \"v2\".bin", )"
                    R"("image_sha256": "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "crc": "0x1A2B", )"
                    R"("serial": 100017, "result": "device-failure", "message": "Ошибка программирования!!!!!", )"
                    R"("seconds": 46.125, "resends": 3, "tool": "m256prog-cli 1.1"})"
                    "\n");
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
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(StationRecord, ATornLastLineIsSetAsideWholeAndNeverAppendedTo) {
    TempFolder folder;
    const std::string path = folder / "units.jsonl";
    const std::string whole = RecordLine(Entry("a", 1)) + RecordLine(Entry("b", 2));
    const std::string torn = R"({"start": "2026-12-17T1)";
    for (const std::string& before : {std::string(), whole}) {
        WriteFile(path, before + torn);
        StationRecord record(path, {});
        ASSERT_TRUE(record.Notice().has_value());
        EXPECT_NE(record.Notice()->find("torn (" + std::to_string(torn.size()) + " bytes"), std::string::npos);
        EXPECT_EQ(ReadFile(path), before);
        record.Append(RecordLine(Entry("c", 3)), {});
        EXPECT_EQ(ReadFile(path), before + RecordLine(Entry("c", 3)));
        std::vector<std::string> aside;
        for (const auto& file : std::filesystem::directory_iterator(folder.Path()))
            if (file.path().filename().string().rfind("units.jsonl.torn-", 0) == 0) aside.push_back(file.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadFile(aside[0]), torn);
        std::filesystem::remove(aside[0]);
    }
    WriteFile(path, whole);
    EXPECT_FALSE(StationRecord(path, {}).Notice().has_value());
    EXPECT_EQ(ReadFile(path), whole);
}

TEST(StationRecord, ProcessesAppendingAtOnceNeverInterleave) {
    TempFolder folder;
    const std::string path = folder / "units.jsonl";
    constexpr int kProcesses = 6, kEach = 30;
    InProcesses(kProcesses, [&](int k) {
        StationRecord record(path, {});
        RecordEntry entry = Entry("slot" + std::to_string(k), 0);
        entry.report.message = std::string(3000, 'x');  // more than one pipe-sized write
        for (int i = 0; i < kEach; ++i) {
            entry.report.serial = static_cast<std::uint64_t>(k * 1000 + i);
            record.Append(RecordLine(entry), {});
        }
    });
    std::set<std::uint64_t> serials;
    for (const std::string& line : Lines(ReadFile(path))) serials.insert(nlohmann::json::parse(line)["serial"].get<std::uint64_t>());
    EXPECT_EQ(serials.size(), std::size_t{kProcesses * kEach});
}

TEST(StationRecord, AnAppendThatCannotLandLeavesOnlyWholeLines) {
    TempFolder folder;
    const std::string path = folder / "units.jsonl";
    const std::string first = RecordLine(Entry("a", 1));
    WriteFile(path, first);
    InProcesses(1, [&](int) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{first.size() + 100, first.size() + 100};  // room for part of a line
        ::setrlimit(RLIMIT_FSIZE, &limit);
        StationRecord record(path, {});
        try {
            record.Append(RecordLine(Entry("b", 2)), {});
        } catch (const RecordError& e) {
            if (std::string(e.what()) == "cannot write " + path + ": File too large (the process's file-size limit)" &&
                !e.Written())
                return;
        }
        std::exit(1);
    });
    EXPECT_EQ(ReadFile(path), first);
}

}  // namespace

namespace {

// Editors on Windows save a number with a mark in front; anything else is named, not misread.
TEST(SerialFile, TakesTextWithAByteOrderMarkAndNamesOtherEncodings) {
    TempFolder folder;
    const SerialPlan plan = PlanIn(folder);
    const struct {
        const char* name;
        std::string bytes;
        std::string refusal;  // empty: the file holds 42
    } cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF" "42\r\n", ""},
        {"UTF-16LE with a mark (Notepad's Unicode)", std::string("\xFF\xFE" "4\0" "2\0" "\r\0\n\0", 10), ""},
        {"UTF-16BE with a mark", std::string("\xFE\xFF\0" "4\0" "2", 6), ""},
        {"UTF-16LE without a mark", std::string("4\0" "2\0", 4), "is UTF-16 or UTF-32 without a byte order mark"},
        {"UTF-32LE", std::string("\xFF\xFE\0\0" "4\0\0\0", 8), "is UTF-32"},
        {"UTF-16 cut short", std::string("\xFF\xFE" "4\0" "2", 5), "is UTF-16 cut short"},
        {"UTF-16 with a letter beyond ASCII", std::string("\xFF\xFE" "4\0\x16\x04", 6), "UTF-16 with characters other than digits"},
        {"Windows-1251", "42\xB9\n", "is not ASCII"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(plan.file, c.bytes);
        if (c.refusal.empty()) {
            EXPECT_EQ(SerialFile(plan).Take({}), 42u);
            EXPECT_EQ(ReadFile(plan.file), "43\n") << "written back as plain text";
            continue;
        }
        try {
            SerialFile(plan).Take({});
            ADD_FAILURE() << "taken";
        } catch (const SerialFileRefused& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("save it as plain text"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(plan.file), c.bytes) << "nothing taken";
    }
}

// One station names a link to the shared file, another the file itself: they share one lock
// and one count, and the link stays a link.
TEST(SerialFile, ALinkAndTheFileItLeadsToShareOneCount) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "share");
    std::filesystem::create_directory(folder / "localA");
    WriteFile(folder / "share/next-serial", "100\n");
    std::filesystem::create_symlink("../share/next-serial", folder / "localA/next-serial");
    const SerialPlan direct{0x3D000, Format("u32le"), ResolvedPath(folder / "share/next-serial")};
    const SerialPlan linked{0x3D000, Format("u32le"), ResolvedPath(folder / "localA/next-serial")};
    EXPECT_EQ(linked.file, direct.file);
    constexpr int kProcesses = 4, kEach = 25;
    InProcesses(kProcesses, [&](int k) {
        std::string taken;
        for (int i = 0; i < kEach; ++i) taken += std::to_string(SerialFile(k % 2 ? linked : direct).Take({})) + "\n";
        WriteFile(folder / ("taken." + std::to_string(k)), taken);
    });
    std::set<std::uint64_t> all;
    for (int k = 0; k < kProcesses; ++k)
        for (const std::string& line : Lines(ReadFile(folder / ("taken." + std::to_string(k))))) all.insert(std::stoull(line));
    EXPECT_EQ(all.size(), std::size_t{kProcesses * kEach}) << "a number was handed out twice";
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "localA/next-serial"));
    EXPECT_EQ(ReadFile(folder / "localA/next-serial"), std::to_string(100 + kProcesses * kEach) + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "localA/next-serial.lock")) << "the lock stands beside the real file";
}

// While another holds the lock the wait says what it waits for after a second, and a stop
// ends it at once with nothing taken.
TEST(SerialFile, ALockWaitSaysWhatItWaitsForAndEndsAtAStop) {
    TempFolder folder;
    const SerialPlan plan = PlanIn(folder);
    WriteFile(plan.file, "7\n");
    const FileLock held(plan.file + ".lock", {}, "the test's hold");
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::string> told;
    LockWait wait;
    std::chrono::steady_clock::time_point stoppedAt{};
    wait.giveUp = [&] {
        if (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(1500)) return false;
        if (stoppedAt == std::chrono::steady_clock::time_point{}) stoppedAt = std::chrono::steady_clock::now();
        return true;
    };
    wait.tell = [&](const std::string& text) { told.push_back(text); };
    InProcesses(1, [&](int) {
        // Another process: this one's own lock would not hold the wait up on every system.
        try {
            SerialFile(plan).Take(wait);
        } catch (const LockWaitAbandoned& e) {
            if (told.size() == 1 && told[0] == "waiting for the lock on the serial file " + plan.file + ", held by another station" &&
                std::chrono::steady_clock::now() - stoppedAt < std::chrono::milliseconds(300))
                return;
        }
        std::exit(1);
    });
    EXPECT_EQ(ReadFile(plan.file), "7\n");
}

std::vector<std::string> TornAsides(const TempFolder& folder) {
    std::vector<std::string> aside;
    for (const auto& file : std::filesystem::directory_iterator(folder.Path()))
        if (file.path().filename().string().rfind("units.jsonl.torn-", 0) == 0) aside.push_back(ReadFile(file.path()));
    std::sort(aside.begin(), aside.end());
    return aside;
}

// A record rotated (mv), removed, or cut off from its folder: the next line goes to a new
// record at the name, with a notice, or fails; it never lands in the moved file.
TEST(StationRecord, ARecordMovedAwayOrRemovedIsStartedAnewAtItsName) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "moved");
        TempFolder folder;
        const std::string path = folder / "units.jsonl";
        StationRecord record(path, {});
        EXPECT_FALSE(record.Append(RecordLine(Entry("a", 1)), {}).has_value());
        std::filesystem::rename(path, path + ".1");
        if (removed) std::filesystem::remove(path + ".1");
        const std::optional<std::string> notice = record.Append(RecordLine(Entry("a", 2)), {});
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(*notice, "the record was moved away or removed; a new one started at " + path);
        EXPECT_FALSE(record.Append(RecordLine(Entry("a", 3)), {}).has_value()) << "said once";
        EXPECT_EQ(ReadFile(path), RecordLine(Entry("a", 2)) + RecordLine(Entry("a", 3)));
        if (!removed) {
            EXPECT_EQ(ReadFile(path + ".1"), RecordLine(Entry("a", 1)));
        }
    }
    TempFolder folder;
    std::filesystem::create_directory(folder / "day");
    StationRecord record(folder / "day/units.jsonl", {});
    std::filesystem::remove_all(folder / "day");
    try {
        record.Append(RecordLine(Entry("a", 1)), {});
        ADD_FAILURE() << "appended to a record that is gone";
    } catch (const RecordError& e) {
        EXPECT_FALSE(e.Written());
        EXPECT_NE(std::string(e.what()).find("cannot open " + (folder / "day/units.jsonl")), std::string::npos) << e.what();
    }
}

// Another station's half line (a power loss on the shared folder) stays as it is; the next
// line starts on a line of its own, so every whole line still parses.
TEST(StationRecord, ALineNeverStartsOnAnotherWritersFragment) {
    TempFolder folder;
    const std::string path = folder / "units.jsonl";
    StationRecord record(path, {});
    record.Append(RecordLine(Entry("a", 1)), {});
    const std::string fragment = R"({"start": "2026-12-1)";
    {
        std::FILE* other = std::fopen(path.c_str(), "ab");
        ASSERT_NE(other, nullptr);
        std::fputs(fragment.c_str(), other);
        std::fclose(other);
    }
    record.Append(RecordLine(Entry("a", 2)), {});
    EXPECT_EQ(ReadFile(path), RecordLine(Entry("a", 1)) + fragment + "\n" + RecordLine(Entry("a", 2)));
}

// Two starts within one second, each finding a torn tail: both fragments are kept.
TEST(StationRecord, ATornLineAsideNeverReplacesAnEarlierOne) {
    TempFolder folder;
    const std::string path = folder / "units.jsonl";
    for (const std::string torn : {"{\"first", "{\"second", "{\"third"}) {
        WriteFile(path, RecordLine(Entry("a", 1)) + torn);
        const StationRecord record(path, {});
        ASSERT_TRUE(record.Notice().has_value());
    }
    EXPECT_EQ(TornAsides(folder), (std::vector<std::string>{"{\"first", "{\"second", "{\"third"}));
}

}  // namespace

namespace {

// A stop counts against the boards it cut short, never against boards that had ended before
// it: the same rule after all successes and after an earlier port error.
TEST(StationExitStatus, AStopAddsOnlyTheBoardsItCutShort) {
    const auto board = [](BoardResult result, const std::string& message = "") {
        BoardReport report;
        report.result = result;
        report.message = message;
        return report;
    };
    const BoardReport success = board(BoardResult::Success, "Программирование успешно завершено.");
    const BoardReport portError = board(BoardResult::PortError, "cannot open /dev/ttyUSB3");
    const struct {
        const char* name;
        std::vector<BoardReport> reports;
        std::size_t endedBeforeStop;
        int status;
    } cases[] = {
        {"no stop, all successes", {success, success}, 2, 0},
        {"stopped while waiting, after successes", {success, success}, 2, 0},
        {"stopped while waiting, after a port error", {success, portError}, 2, 3},
        {"a board cut short by the stop", {success, board(BoardResult::Stopped, "stopped at Адрес: 0x1000")}, 1, 130},
        {"a port error at the stop counts as stopped", {portError, portError}, 1, 130},
        {"a verdict that came after the stop stands", {portError, success}, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationOutcome outcome;
        outcome.reports = c.reports;
        outcome.endedBeforeStop = c.endedBeforeStop;
        EXPECT_EQ(StationExitStatus(outcome), c.status);
    }
}

}  // namespace
