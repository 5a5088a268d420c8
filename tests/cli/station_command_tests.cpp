// The station's options as a user runs them, over pseudo-terminals with the simulated device:
// each board's own serial number and checksum, the record's lines, every refusal before a
// port is touched, and a record that cannot grow; then what guards the units when things go
// wrong: numbers taken and kept (StationNumbers), record lines whole (StationRecordLines),
// stops and waits obeyed (StationStops), with faults injected by strace where only that
// reaches them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <set>
#include <thread>

#include "command_run.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/flash_check.h"
#include "tools/devsim/pty_pair.h"
#include "tools/devsim/serial_read.h"
#include "tests/tools/devsim_program.h"

namespace {

// LeakSanitizer cannot work in a process that strace traces (it ends the process instead):
// a sanitizer build's leak check of the tool is left to the runs without strace.
constexpr const char* kUntracedLeaks = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" ";

using namespace cli_test;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSerialAt = 0x3D000;

std::string MakeImage(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 13 + 5) ^ (i >> 9));
    return data;
}

struct Board {
    PtyPair pty;
    std::unique_ptr<devsim::DeviceSimulator> device;
    Board() {
        devsim::Options options;
        options.replyDelayMs = 5;
        device = std::make_unique<devsim::DeviceSimulator>(pty, options);
        device->Start();
    }
    const std::string& Port() const { return pty.SlavePath(); }
};

std::vector<nlohmann::json> RecordLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : Lines(ReadFile(path))) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(StationRun, EachBoardGetsItsOwnNumberAndChecksumAndARecordLine) {
    TempFolder folder;
    const std::string image = MakeImage(150000);
    WriteFile(folder / "image.bin", image);
    Board first, second;
    const Finished done = RunCommand({"--settings", "/dev/null", "-b", "115200", "-p", first.Port(), "-p", second.Port(),
                                      "--serial-at", "0x3D000", "--serial-file", folder / "next serial",
                                      "--serial-start", "4294967294", "--record", folder / "units.jsonl", "--json",
                                      folder / "image.bin"},
                                     folder.Path());
    ASSERT_EQ(done.status, 0) << done.out << done.err;
    // The last two numbers a u32 holds: one each, and the file holds one past them.
    EXPECT_EQ(ReadFile(folder / "next serial"), "4294967296\n");
    const nlohmann::json report = nlohmann::json::parse(done.out);
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 2u) << ReadFile(folder / "units.jsonl");
    std::set<std::uint64_t> serials;
    for (const Board* board : {&first, &second}) {
        SCOPED_TRACE(board->Port());
        board->device->Stop();
        const Bytes flash = board->device->Flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        const std::optional<std::uint64_t> serial =
            devsim::ReadSerial(flash, kSerialAt, devsim::ParseSerialLayout("u32le"));
        ASSERT_TRUE(serial.has_value());
        serials.insert(*serial);
        const devsim::FlashCheck check = devsim::CheckFlash(flash);
        EXPECT_TRUE(check.Passed()) << "the checksum covers the number";
        char crc[8];
        std::snprintf(crc, sizeof crc, "0x%04X", check.planted);
        const auto json = std::find_if(report["boards"].begin(), report["boards"].end(),
                                       [&](const nlohmann::json& b) { return b["port"] == board->Port(); });
        ASSERT_NE(json, report["boards"].end());
        EXPECT_EQ((*json)["serial"], *serial);
        EXPECT_EQ((*json)["crc"], crc);
        const auto line = std::find_if(record.begin(), record.end(), [&](const nlohmann::json& r) { return r["slot"] == board->Port(); });
        ASSERT_NE(line, record.end());
        EXPECT_EQ((*line)["serial"], *serial);
        EXPECT_EQ((*line)["crc"], crc);
        EXPECT_EQ((*line)["result"], "success");
        EXPECT_EQ((*line)["port"]["device"], board->Port());
        EXPECT_EQ((*line)["image"], folder / "image.bin");
        EXPECT_EQ((*line)["image_sha256"].get<std::string>().size(), 64u);
        EXPECT_LT((*line)["start"].get<std::string>(), (*line)["end"].get<std::string>());
        EXPECT_NE(done.err.find(board->Port() + ": serial " + std::to_string(*serial) + " at 0x3D000"), std::string::npos);
    }
    EXPECT_EQ(serials, (std::set<std::uint64_t>{4294967294u, 4294967295u}));
    EXPECT_NE(report["boards"][0]["crc"], report["boards"][1]["crc"]) << "each image its own checksum";
}

TEST(StationRun, RefusalsNameTheProblemAndTouchNoPort) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "word", "next\n");
    WriteFile(folder / "big", "70000\n");
    WriteFile(folder / "fine", "12\n");
    WriteFile(folder / "twice", "12\n");
    std::filesystem::create_hard_link(folder / "twice", folder / "twice-too");
    std::filesystem::create_symlink(folder / "fine", folder / "fine-link");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    PtyPair pty;
    const std::string port = pty.SlavePath();
    const std::string image = folder / "image.bin";
    const std::string imageBytes = ReadFile(image);
    const std::string fine = folder / "fine";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } cases[] = {
        {"outside the application area", {"--serial-at", "0x3E000", "--serial-file", fine}, 64, "outside the application area"},
        {"on the checksum field", {"--serial-at", "0x3DFFE", "--serial-file", fine, "--serial-format", "u16le"}, 64,
         "is on the checksum field"},
        {"running into the checksum field", {"--serial-at", "0x3DFFC", "--serial-file", fine}, 64, "runs into the checksum field"},
        {"address not a number", {"--serial-at", "12ab", "--serial-file", fine}, 64, "invalid --serial-at '12ab'"},
        {"format unknown", {"--serial-at", "0x100", "--serial-file", fine, "--serial-format", "u64"}, 64, "--serial-format"},
        {"file without address", {"--serial-file", fine}, 64, "--serial-file needs --serial-at"},
        {"address without file", {"--serial-at", "0x100"}, 64, "--serial-at needs --serial-file"},
        {"start without address", {"--serial-start", "5"}, 64, "--serial-start needs --serial-at"},
        {"file missing", {"--serial-at", "0x100", "--serial-file", folder / "none"}, 64,
         "does not exist (give --serial-start N to create it)"},
        {"file not a number", {"--serial-at", "0x100", "--serial-file", folder / "word"}, 64, "does not hold a number"},
        {"number does not fit", {"--serial-at", "0x100", "--serial-file", folder / "big", "--serial-format", "u16le"}, 64,
         "holds 70000, which does not fit u16le"},
        {"start does not fit", {"--serial-at", "0x100", "--serial-file", folder / "none", "--serial-format", "ascii:3",
                                "--serial-start", "1000"}, 64, "--serial-start 1000 does not fit ascii:3"},
        {"record in a folder that is not there", {"--record", folder / "gone/units.jsonl"}, 74,
         "cannot open " + (folder / "gone/units.jsonl")},
        {"serial file in a folder that is not there", {"--serial-at", "0x100", "--serial-file", folder / "gone/next"}, 74,
         "cannot open " + (folder / "gone/next.lock") + ": No such file or directory"},
        // Each of the station's files is a file of its own, whatever name it is given.
        {"record naming the image", {"--record", image}, 64, "--record " + image + " is the same file as the image"},
        {"record naming the serial file by a link", {"--serial-at", "0x100", "--serial-file", fine, "--record", folder / "fine-link"},
         64, "--serial-file " + fine + " is the same file as --record " + (folder / "fine-link")},
        {"serial file naming the image", {"--serial-at", "0x100", "--serial-file", image}, 64, "is the same file as the image"},
        {"serial file with a second name", {"--serial-at", "0x100", "--serial-file", folder / "twice"}, 64,
         "has more than one name (hard links)"},
        {"record a device", {"--record", "/dev/full"}, 64, "--record /dev/full is a character device, not a regular file"},
        {"serial file a device", {"--serial-at", "0x100", "--serial-file", "/dev/zero"}, 64,
         "--serial-file /dev/zero is a character device, not a regular file"},
        {"serial file a FIFO", {"--serial-at", "0x100", "--serial-file", folder / "fifo"}, 64, "is a FIFO, not a regular file"},
        {"start in hex", {"--serial-at", "0x100", "--serial-file", folder / "none", "--serial-start", "0X10"}, 64,
         "invalid --serial-start '0X10' (expected a whole number in decimal)"},
        {"count below 1", {"--loop", "--count", "-1"}, 64, "invalid --count '-1' (expected a whole number, 1 or more)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWatch watch(port);
        std::vector<std::string> arguments{"--settings", "/dev/null", "-p", port};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(image);
        const Finished done = RunCommand(arguments, folder.Path());
        EXPECT_EQ(done.status, c.status);
        EXPECT_FALSE(watch.Opened()) << "no port is opened";
        const std::vector<std::string> err = Lines(done.err);
        ASSERT_EQ(err.size(), 1u) << done.err;
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(ReadFile(fine), "12\n");
        EXPECT_EQ(ReadFile(image), imageBytes);
        EXPECT_FALSE(std::filesystem::exists(folder / "none"));
    }
}

TEST(StationRun, ARecordThatCannotGrowIsAnErrorOfItsOwn) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "serial", "7\n");
    // A record that already fills the file-size limit: the board's line cannot be added.
    const std::string earlier = "{\"serial\": 6, \"pad\": \"" + std::string(2048 - 25, 'x') + "\"}\n";
    ASSERT_EQ(earlier.size(), 2048u);
    WriteFile(folder / "units.jsonl", earlier);
    Board board;
    const std::string command = "ulimit -f 4; exec '" + std::string(CLI_PROGRAM) + "' --settings /dev/null -b 115200 -p '" + board.Port() +
                                "' --serial-at 0x3D000 --serial-file '" + (folder / "serial") + "' --record '" +
                                (folder / "units.jsonl") + "' '" + (folder / "image.bin") + "' > '" + (folder / "out") +
                                "' 2> '" + (folder / "err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 74) << ReadFile(folder / "out") << ReadFile(folder / "err");
    EXPECT_NE(ReadFile(folder / "err").find("cannot write " + (folder / "units.jsonl")), std::string::npos)
        << ReadFile(folder / "err");
    EXPECT_EQ(ReadFile(folder / "units.jsonl"), earlier) << "only whole lines";
    EXPECT_EQ(ReadFile(folder / "serial"), "8\n") << "the board took its number all the same";
}

}  // namespace

namespace {

// A devsim playing boards one after another behind a link, as a fixture does.
class PluggedBoards {
public:
    PluggedBoards(const TempFolder& folder, const std::string& name, int boards, int gapMs = 200)
        : link_(folder / name), out_(folder / (name + ".devsim")) {
        const std::string command = "exec '" + std::string(DEVSIM_PROGRAM) + "' --plug '" + link_ + "' --boards " + std::to_string(boards) +
                                    " --gap " + std::to_string(gapMs) + " --serial-at 0x3D000 --flash-out '" + (folder / name) +
                                    ".flash' > '" + out_ + "' 2>&1";
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PluggedBoards() {
        if (pid_ <= 0) return;  // never kill(-1): that would reach every process of the user
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PluggedBoards(const PluggedBoards&) = delete;
    PluggedBoards& operator=(const PluggedBoards&) = delete;
    const std::string& Link() const { return link_; }
    // Waits for devsim to end; its lines, "devsim: board K: serial N, flash check: passed ...".
    std::vector<std::string> BoardLines() {
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        std::vector<std::string> lines;
        for (const std::string& line : Lines(ReadFile(out_)))
            if (line.find(": serial ") != std::string::npos) lines.push_back(line);
        return lines;
    }
    std::string Output() const { return ReadFile(out_); }

private:
    std::string link_;
    std::string out_;
    pid_t pid_ = -1;
};

std::vector<std::string> StationArguments(const TempFolder& folder, const std::vector<const PluggedBoards*>& slots,
                                          std::size_t count) {
    std::vector<std::string> arguments{"--settings", "/dev/null", "-b", "115200", "--loop", "--count",
                                       std::to_string(count), "--serial-at", "0x3D000", "--serial-file",
                                       folder / "serial", "--record", folder / "units.jsonl"};
    for (const PluggedBoards* slot : slots) arguments.insert(arguments.end(), {"-p", slot->Link()});
    arguments.push_back(folder / "image.bin");
    return arguments;
}

// Three slots taking five boards each (--count 15) while a second station with a slot of its
// own shares the serial file and the record: every board programmed with its own number,
// none twice, none skipped, each in one whole line of the record that says what the device
// found.
TEST(StationLoop, ThreeSlotsOfFiveBoardsBesideASecondStationShareTheNumbersAndTheRecord) {
    TempFolder folder;
    const std::string image = MakeImage(150000);
    WriteFile(folder / "image.bin", image);
    WriteFile(folder / "serial", "500\n");
    constexpr int kEach = 5, kOther = 2;
    PluggedBoards a(folder, "slot-a", kEach), b(folder, "slot-b", kEach), c(folder, "slot-c", kEach),
        d(folder, "slot-d", kOther);
    Command first(StationArguments(folder, {&a, &b, &c}, 3 * kEach), folder / "");
    const std::string second = folder / "second";
    std::filesystem::create_directory(second);
    const Finished two = Command(StationArguments(folder, {&d}, kOther), second).Wait();
    const Finished one = first.Wait();
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    EXPECT_EQ(two.status, 0) << two.out << two.err;
    EXPECT_NE(one.out.find("station tally: 15 boards, 15 success"), std::string::npos) << one.out;
    EXPECT_NE(two.out.find("\ntally: 2 boards, 2 success\n"), std::string::npos) << two.out;  // one slot: no prefix
    for (const PluggedBoards* slot : {&a, &b, &c})
        EXPECT_NE(one.out.find(slot->Link() + ": tally: 5 boards, 5 success"), std::string::npos) << one.out;

    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), std::size_t{3 * kEach + kOther}) << ReadFile(folder / "units.jsonl");
    std::set<std::uint64_t> recorded, expectedNumbers;
    for (const nlohmann::json& line : record) {
        EXPECT_EQ(line["result"], "success");
        recorded.insert(line["serial"].get<std::uint64_t>());
    }
    for (std::uint64_t n = 500; n < 500 + 3 * kEach + kOther; ++n) expectedNumbers.insert(n);
    EXPECT_EQ(recorded, expectedNumbers);
    EXPECT_EQ(ReadFile(folder / "serial"), std::to_string(500 + 3 * kEach + kOther) + "\n");
    // What each device found is what the record says its slot's board took.
    for (PluggedBoards* slot : {&a, &b, &c, &d}) {
        SCOPED_TRACE(slot->Link());
        const std::size_t boards = slot == &d ? kOther : kEach;
        const std::vector<std::string> found = slot->BoardLines();
        ASSERT_EQ(found.size(), boards) << slot->Output();
        std::vector<std::string> expected;
        for (const nlohmann::json& line : record)
            if (line["slot"] == slot->Link())
                expected.push_back(": serial " + std::to_string(line["serial"].get<std::uint64_t>()) +
                                   ", flash check: passed (CRC " + line["crc"].get<std::string>() + ")");
        ASSERT_EQ(expected.size(), found.size());
        for (std::size_t k = 0; k < found.size(); ++k) EXPECT_NE(found[k].find(expected[k]), std::string::npos) << found[k];
        for (std::size_t k = 1; k <= boards; ++k) {
            const std::string flash = ReadFile(slot->Link() + ".flash." + std::to_string(k));
            EXPECT_EQ(flash.substr(0, image.size()), image) << k;
        }
    }
}

// A network slot asked to (--next connection) takes its next board as the server taking a
// new connection after the last one dropped: each connection a board, with a number of its own.
TEST(StationLoop, ANetworkSlotTakesItsNextBoardAtTheNextConnection) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "serial", "40\n");
    devsim_test::DevsimProcess server({"--socket", "127.0.0.1:0", "--flash-out", folder / "flash"});
    const Finished done = RunCommand({"--settings", "/dev/null", "--loop", "--next", "connection", "--count", "2", "--serial-at", "0x3D000",
                                      "--serial-file", folder / "serial", "--record", folder / "units.jsonl", "-p",
                                      server.PortPath(), folder / "image.bin"},
                                     folder.Path());
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    EXPECT_NE(done.out.find("board 1: success"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("board 2: success"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("tally: 2 boards, 2 success"), std::string::npos) << done.out;
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0]["serial"], 40);
    EXPECT_EQ(record[1]["serial"], 41);
    EXPECT_EQ(record[1]["slot"], server.PortPath());
    EXPECT_EQ(ReadFile(folder / "serial"), "42\n");
    const std::string said = server.Stop();
    EXPECT_NE(said.find("connections: 2\n"), std::string::npos) << said;
    EXPECT_NE(said.find("start bytes: 2\n"), std::string::npos) << said;
    EXPECT_NE(said.find("flash check: passed"), std::string::npos) << said;
    // The board on the line last holds the second number.
    const std::string flash = ReadFile(folder / "flash");
    ASSERT_GE(flash.size(), std::size_t{0x3D004});
    const Bytes bytes(flash.begin(), flash.end());
    EXPECT_EQ(devsim::ReadSerial(bytes, kSerialAt, devsim::ParseSerialLayout("u32le")), std::optional<std::uint64_t>(41));
}

}  // namespace

namespace {

// The next board plugged in at once, its link gone for no time the station could see: it is
// still a new board, on a device node of its own.
TEST(StationLoop, ABoardSwappedBetweenTwoLooksIsTheNextBoard) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "serial", "60\n");
    PluggedBoards slot(folder, "slot", 2, 0);
    const Finished done = Command(StationArguments(folder, {&slot}, 2), folder.Path()).Wait();
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    EXPECT_NE(done.out.find("tally: 2 boards, 2 success"), std::string::npos) << done.out;
    const std::vector<std::string> found = slot.BoardLines();
    ASSERT_EQ(found.size(), 2u) << slot.Output();
    EXPECT_NE(found[1].find(": serial 61, flash check: passed"), std::string::npos) << found[1];
}

// A station killed outright in the middle of a board: the record holds whole lines only, and
// the serial file is never behind it.
TEST(StationLoop, AStationKilledMidRunLosesNoWholeLineAndNoNumber) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "serial", "10\n");
    PluggedBoards slot(folder, "slot", 2);
    Command station(StationArguments(folder, {&slot}, 2), folder.Path());
    // The second board is under way once devsim has plugged it and the record has the first.
    for (int waited = 0; waited < 120000; waited += 50) {
        if (slot.Output().find("board 2 plugged") != std::string::npos && ReadFile(folder / "serial") == "12\n") break;
        ::usleep(50000);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // well into its blocks
    station.Signal(SIGKILL);
    EXPECT_EQ(station.Wait().status, 128 + SIGKILL);
    const std::string text = ReadFile(folder / "units.jsonl");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0]["serial"], 10);
    EXPECT_EQ(ReadFile(folder / "serial"), "12\n") << "the second board's number is used up, never handed out again";
}

}  // namespace

namespace {

// A station whose record cannot grow programs its board, says so, and takes no next board.
TEST(StationLoop, ASlotWhoseRecordCannotGrowTakesNoMoreBoards) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "serial", "7\n");
    const std::string earlier = "{\"serial\": 6, \"pad\": \"" + std::string(2048 - 25, 'x') + "\"}\n";
    WriteFile(folder / "units.jsonl", earlier);
    PluggedBoards slot(folder, "slot", 2);
    std::string command = "ulimit -f 4; exec '" + std::string(CLI_PROGRAM) + "'";
    for (const std::string& word : StationArguments(folder, {&slot}, 2)) command += " '" + word + "'";
    command += " > '" + (folder / "out") + "' 2> '" + (folder / "err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 74) << ReadFile(folder / "out") << ReadFile(folder / "err");
    EXPECT_NE(ReadFile(folder / "err").find("this slot takes no more boards"), std::string::npos) << ReadFile(folder / "err");
    EXPECT_EQ(ReadFile(folder / "units.jsonl"), earlier);
    EXPECT_EQ(ReadFile(folder / "serial"), "8\n") << "one board, one number";
    // The second board was plugged in and never sent a packet.
    for (int waited = 0; waited < 5000 && slot.Output().find("board 2 plugged") == std::string::npos; waited += 50)
        ::usleep(50000);
    EXPECT_NE(slot.Output().find("board 2 plugged"), std::string::npos) << slot.Output();
    EXPECT_EQ(slot.Output().find("first packet", slot.Output().find("board 2 plugged")), std::string::npos)
        << slot.Output();
}

}  // namespace

namespace {

// Polls the command's output (both streams, in `folder`) for `text`, up to `ms`.
bool Said(const TempFolder& folder, const std::string& text, int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
        if ((ReadFile(folder / "stdout.txt") + ReadFile(folder / "stderr.txt")).find(text) != std::string::npos) return true;
        ::usleep(50000);
    }
    return false;
}

// Another station holding a lock, as its flock does.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0) return;
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot lock " + path);
    }
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_ = -1;
};

// While another station holds the serial file's lock the station says what it waits for, and
// a stop or the time limit ends the wait at once: the board takes no number.
TEST(StationStops, ALockWaitSaysWhatItWaitsForAndEndsAtAStopOrTheTimeLimit) {
    const struct {
        const char* name;
        bool atStart;  // held before the station starts: it waits while checking the file
        int signal;    // 0: the time limit ends it
        int status;
    } cases[] = {
        {"SIGTERM at the start", true, SIGTERM, 130},
        {"SIGINT in a board", false, SIGINT, 130},
        {"--timeout in a board", false, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFile(folder / "image.bin", MakeImage(150000));
        WriteFile(folder / "serial", "300\n");
        Board board;
        std::optional<HeldLock> lock;
        if (c.atStart) lock.emplace(folder / "serial.lock");
        // In a board: the port appears only once the lock is held, so the board meets it.
        const std::string port = c.atStart ? board.Port() : folder / "port";
        Command station({"--settings", "/dev/null", "-b", "115200", "--loop", "--count", "1", "--timeout", "2",
                         "--serial-at", "0x3D000", "--serial-file", folder / "serial", "--record", folder / "units.jsonl",
                         "-p", port, folder / "image.bin"},
                        folder.Path());
        if (!c.atStart) {
            ASSERT_TRUE(Said(folder, "next serial number 300", 20000));
            lock.emplace(folder / "serial.lock");
            std::filesystem::create_symlink(board.Port(), port);
        }
        const auto waitBegan = std::chrono::steady_clock::now();
        ASSERT_TRUE(Said(folder, "waiting for the lock on the serial file " + (folder / "serial") + ", held by another station",
                         c.signal ? 10000 : 1900))
            << ReadFile(folder / "stdout.txt") << ReadFile(folder / "stderr.txt");
        const auto stopAt = std::chrono::steady_clock::now();
        if (c.signal) station.Signal(c.signal);
        const Finished done = station.Wait();
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_EQ(done.status, c.status) << done.out << done.err;
        // Well within the 0.3 s a quiet machine gives; a loaded one gets room.
        if (c.signal) EXPECT_LT(ended - stopAt, std::chrono::milliseconds(1500));
        else EXPECT_LT(ended - waitBegan, std::chrono::seconds(4));
        EXPECT_EQ(ReadFile(folder / "serial"), "300\n") << "no number taken";
        if (c.atStart) {
            EXPECT_NE(done.err.find("stopped while waiting for the lock on the serial file"), std::string::npos) << done.err;
            continue;
        }
        const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
        ASSERT_EQ(record.size(), 1u);
        EXPECT_TRUE(record[0]["serial"].is_null());
        EXPECT_EQ(record[0]["result"], c.signal ? "stopped" : "timeout");
    }
}

// A slot whose port never appears is named while it waits, not only in the final tally.
TEST(StationStops, ASlotWhosePortNeverAppearsIsNamed) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    Command station({"--settings", "/dev/null", "--loop", "-p", folder / "absent", folder / "image.bin"}, folder.Path());
    EXPECT_TRUE(Said(folder, "still waiting for a board: " + (folder / "absent") + " has not appeared for 10 s", 30000));
    station.Signal(SIGINT);
    const Finished done = station.Wait();
    EXPECT_EQ(done.status, 0) << "a stop while every slot waits adds nothing\n" << done.out << done.err;
    EXPECT_NE(done.out.find("station tally: 0 boards"), std::string::npos) << done.out;
}

pid_t ChildOf(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// A board's process killed mid-run (as an out-of-memory kill does): the report and the record
// say how it ended, where the board was, the number and checksum it had taken, and its time.
TEST(StationNumbers, ABoardWhoseProcessDiesKeepsWhatItHadTaken) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "serial", "500\n");
    Board board;
    Command station({"--settings", "/dev/null", "-b", "115200", "-p", board.Port(), "--serial-at", "0x3D000", "--serial-file",
                     folder / "serial", "--record", folder / "units.jsonl", "--json", folder / "image.bin"},
                    folder.Path());
    ASSERT_TRUE(Said(folder, "serial 500 at 0x3D000", 20000));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // well into its blocks
    const pid_t worker = ChildOf(station.Pid());
    ASSERT_GT(worker, 0);
    ASSERT_EQ(::kill(worker, SIGKILL), 0);
    const Finished done = station.Wait();
    EXPECT_EQ(done.status, 3) << done.out << done.err;
    const nlohmann::json report = nlohmann::json::parse(done.out);
    const nlohmann::json& b = report["boards"][0];
    EXPECT_EQ(b["result"], "port-error");
    const std::string message = b["message"];
    EXPECT_NE(message.find("the board's process was killed by signal 9 (SIGKILL) at block 0x"), std::string::npos) << message;
    EXPECT_NE(message.find("it had taken serial 500"), std::string::npos) << message;
    EXPECT_EQ(b["serial"], 500);
    EXPECT_TRUE(b["crc"].is_string()) << b;
    EXPECT_GT(b["seconds"].get<double>(), 1.0);
    EXPECT_NE(done.err.find(message), std::string::npos) << "the person watching is told too\n" << done.err;
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0]["serial"], 500);
    EXPECT_EQ(record[0]["crc"], b["crc"]);
    EXPECT_EQ(record[0]["message"], message);
    EXPECT_GT(record[0]["seconds"].get<double>(), 1.0);
}

// The serial file's rename is done, but its folder's flush fails (injected): the number is
// used up, and the board's record line names it.
TEST(StationNumbers, ANumberTakenWhoseFolderFlushFailedIsInTheRecord) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    std::filesystem::create_directory(folder / "numbers");
    WriteFile(folder / "numbers/serial", "100\n");
    Board board;
    std::string command = std::string(kUntracedLeaks) + "exec strace -f -qq --seccomp-bpf -o /dev/null -P '" + (folder / "numbers") +
                          "' -e trace=openat -e inject=openat:error=EMFILE '" + std::string(CLI_PROGRAM) + "'";
    for (const std::string& word : {std::string("--settings"), std::string("/dev/null"), std::string("-b"), std::string("115200"),
                                    std::string("-p"), board.Port(), std::string("--serial-at"), std::string("0x3D000"),
                                    std::string("--serial-file"), folder / "numbers/serial", std::string("--record"),
                                    folder / "units.jsonl", folder / "image.bin"})
        command += " '" + word + "'";
    command += " > '" + (folder / "out") + "' 2> '" + (folder / "err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4) << ReadFile(folder / "out") << ReadFile(folder / "err");
    EXPECT_EQ(ReadFile(folder / "numbers/serial"), "101\n");
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0]["serial"], 100);
    EXPECT_EQ(record[0]["result"], "image-error");
    EXPECT_NE(record[0]["message"].get<std::string>().find("serial 100 was taken, but the disk did not confirm the serial file"),
              std::string::npos)
        << record[0];
}

}  // namespace

namespace {

// Faults in the record's own writes, injected: a line whose flush failed is there and said
// to be; a part of a line that cannot be cut off again stops every slot's appends.
TEST(StationRecordLines, AWriteFaultIsNamedForWhatItLeft) {
    const struct {
        const char* name;
        std::size_t earlier;  // bytes already in the record; the file-size limit is 2048
        std::string inject;
        std::string first;    // what the first board's error says
        bool firstInRecord;
        std::string second;   // what the second board's says
    } cases[] = {
        {"the flush fails", 100, "fsync:error=EIO", "the line was written, but the disk did not confirm it", true,
         "the line was written, but the disk did not confirm it"},
        {"a part cannot be cut off", 2048 - 100, "ftruncate:error=EIO", "could not be cut off again", false,
         "no board is added to it any more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFile(folder / "image.bin", MakeImage(150000));
        const std::string earlier = "{\"pad\": \"" + std::string(c.earlier - 12, 'x') + "\"}\n";
        ASSERT_EQ(earlier.size(), c.earlier);
        WriteFile(folder / "units.jsonl", earlier);
        Board first, second;
        std::string command = "ulimit -f 4; " + std::string(kUntracedLeaks) + "exec strace -f -qq --seccomp-bpf -o /dev/null -P '" + (folder / "units.jsonl") +
                              "' -e trace=" + c.inject.substr(0, c.inject.find(':')) + " -e inject=" + c.inject + " '" +
                              std::string(CLI_PROGRAM) + "' --settings /dev/null -b 115200 -p '" + first.Port() + "' -p '" +
                              second.Port() + "' --record '" + (folder / "units.jsonl") + "' '" + (folder / "image.bin") +
                              "' > '" + (folder / "out") + "' 2> '" + (folder / "err") + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        const std::string err = ReadFile(folder / "err");
        EXPECT_EQ(WEXITSTATUS(status), 74) << ReadFile(folder / "out") << err;
        const std::vector<std::string> lines = Lines(ReadFile(folder / "units.jsonl"));
        EXPECT_NE(err.find(c.first), std::string::npos) << err;
        EXPECT_NE(err.find(c.second, err.find(c.first) + c.first.size()), std::string::npos) << err;
        if (c.firstInRecord) {
            EXPECT_EQ(lines.size(), 3u) << "both lines are there";
            EXPECT_EQ(err.find("is not in the record"), std::string::npos) << err;
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1].size(), 100u) << "the fragment, and nothing appended after it";
        }
    }
}

}  // namespace
