// m256prog-cli as a user runs it, over pseudo-terminals with the simulated device on the
// far side: whole runs (each pays the device's real 12 s pause, so boards run side by side
// within a test), a stop by signal, and the errors that must touch no port.
#include <gtest/gtest.h>

#include <regex>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_run.h"
#include "port/termios_port.h"
#include "tests/console/run_fixture.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"

namespace {

using namespace cli_test;
using Bytes = std::vector<std::uint8_t>;

// ExpectFlash expects the two CRC bytes at this offset, low byte first.
constexpr std::size_t kChecksumOffset = 0x3DFFE;
// The device takes a start byte as such after this much quiet, and answers only then: well
// after the tool's purge, however busy the machine. A start reply lost there has no resend.
constexpr std::uint32_t kStartSilenceMs = 100;

// A repeatable image: byte i is ((i*31 + seed) XOR (i >> 8)) cut to 8 bits, so with seed 7 byte 0
// is 7 and byte 1 is 38; each test's seed gives its own bytes.
Bytes MakeImage(std::size_t size, unsigned seed) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
    return data;
}

// Copies the bytes unchanged into a std::string for WriteFile and comparison.
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A simulated board on its own pseudo-terminal.
struct Board {
    PtyPair pty;
    std::unique_ptr<devsim::DeviceSimulator> device;
    // With no argument the fault plan is empty; the simulator starts before the constructor
    // returns.
    explicit Board(devsim::FaultPlan faults = {}) {
        devsim::Options options;
        options.replyDelayMs = 5;  // a reply that beats the tool's input purge is resent
        options.startSilenceMs = kStartSilenceMs;
        options.faults = std::move(faults);
        device = std::make_unique<devsim::DeviceSimulator>(pty, options);
        device->Start();
    }
    const std::string& Port() const { return pty.SlavePath(); }
    // The flash holds the image and, after the erased rest, the CRC the run logged.
    void ExpectFlash(const Bytes& image, const std::string& crcLine) const {
        // The simulator is stopped before its flash is copied, so the copy comes from a device
        // that is no longer running.
        device->Stop();
        const Bytes flash = device->Flash();
        // Only the first image.size() bytes of the flash are compared.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << Port();
        // The log line is "CRC=0x" and four hex digits, so substr(6) keeps the digits:
        // "CRC=0x1A2B" gives 0x1A2B, expected as 0x2B at the offset and 0x1A just after it.
        const unsigned crc = static_cast<unsigned>(std::stoul(crcLine.substr(6), nullptr, 16));
        EXPECT_EQ(flash[kChecksumOffset], crc & 0xFF) << Port();
        EXPECT_EQ(flash[kChecksumOffset + 1], crc >> 8) << Port();
    }
};

std::string SettingsText(const std::string& port) {
    return "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"" + port +
           "\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:0003d090\n";
}

// Matches whole lines only, so any prefix or suffix on a line makes the match fail.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One board, with the port taken from the stored settings file: the HEX image is converted, the
// board programmed, and the log, the JSON report, the temporary folder and the flash are all
// checked.
TEST(CommandLineRun, ProgramsAHexImageWithTheStoredSettingsAndReportsJson) {
    TempFolder folder;
    const Bytes image = MakeImage(150000, 7);
    // HEX text is told by its content, whatever the file's name.
    const std::string hexPath = folder / "my firmware.ihex";
    WriteFile(hexPath, MakeHex(image));
    // TMPDIR points here, so the test can see that the run leaves nothing behind.
    std::system(("mkdir '" + (folder / "tmp") + "'").c_str());
    Board board;
    // No option names the port: it comes from the window's settings file in the user's
    // configuration folder.
    std::system(("mkdir -p '" + (folder / "config/Pelvorinth") + "'").c_str());
    WriteFile(folder / "config/Pelvorinth/ComPort1.reg", SettingsText(board.Port()));

    // XDG_CONFIG_HOME makes the program read the settings file written above instead of the user's
    // own.
    const Finished done = RunCommand({"--json", hexPath}, folder.Path(),
                                     {"XDG_CONFIG_HOME=" + (folder / "config"), "TMPDIR=" + (folder / "tmp")});
    ASSERT_EQ(done.status, 0) << done.err;
    // The binary was written into a private folder, gone now; nothing beside the source.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "my firmware.bin"));
    // Output goes to files, so neither stream is a terminal for the program.
    EXPECT_FALSE(HasControlCharacters(done.out));
    EXPECT_FALSE(HasControlCharacters(done.err)) << "output through a pipe stays plain";

    // Under --json the log goes to standard error, one board without a prefix. A busy machine
    // may cost a resend, which its block's line tells (and a damaged reply, told as such);
    // those lines aside, the log is this.
    std::vector<std::string> log;
    for (const std::string& line : Lines(done.err)) {
        // A resend line starts with "block 0x" and holds " took "; the two kinds of damaged-reply
        // line start with their fixed texts. Any number of these can appear on a loaded machine,
        // so they are dropped before lines are checked by position.
        const bool resend = line.rfind("block 0x", 0) == 0 && line.find(" took ") != std::string::npos;
        const bool damaged = line.rfind("Повреждённый ответ на блок 0x", 0) == 0 || line.rfind("Блок 0x", 0) == 0;
        if (!resend && !damaged) log.push_back(line);
    }
    // At least five lines are required before indexing, so a short log fails here instead of
    // reading past the end.
    ASSERT_GE(log.size(), 5u) << done.err;
    EXPECT_EQ(log[0], "Загружаю файл: my firmware.ihex");
    EXPECT_EQ(log[1], "hex2bin: wrote 150000 bytes to my firmware.bin");
    EXPECT_EQ(log[2], "Прочитано: 150000 байт");
    ASSERT_EQ(log[3].rfind("CRC=0x", 0), 0u);
    // "CRC=0x" and four hex digits make ten characters.
    EXPECT_EQ(log[3].size(), 10u);
    EXPECT_EQ(log[4], "Программирование успешно завершено.");

    const nlohmann::json report = nlohmann::json::parse(done.out);
    EXPECT_EQ(report["image"], hexPath);
    // substr(4) drops "CRC=", so the report's crc field holds "0x" and the four digits.
    EXPECT_EQ(report["crc"], log[3].substr(4));
    EXPECT_EQ(report["exit_status"], 0);
    EXPECT_EQ(report["converter_output"], nlohmann::json::array({"hex2bin: wrote 150000 bytes to my firmware.bin"}));
    ASSERT_EQ(report["boards"].size(), 1u);
    const nlohmann::json& b = report["boards"][0];
    EXPECT_EQ(b["port"], board.Port());
    EXPECT_EQ(b["result"], "success");
    EXPECT_EQ(b["message"], "Программирование успешно завершено.");
    // Blocks are 256 bytes, as the fault line "0x1000 to 0x10FF" in the next test shows, and 992
    // of them cover 0x3E000 bytes, past the checksum offset; the other tests expect 992 for images
    // of 200000 bytes as well, so the count does not follow the image's size.
    EXPECT_EQ(b["blocks_written"], 992);
    EXPECT_EQ(b["block_failures"], 0);
    // The seconds include the device's pause, so a shorter run would mean the pause was skipped.
    EXPECT_GE(b["seconds"].get<double>(), 12.0);
    board.ExpectFlash(image, log[3]);
}

// Four boards in one run: one good, one that answers the start with a failure, one whose block at
// 0x1000 is refused twice, and one that gets a reply with the wrong lead at 0x20000. Only the one
// that fails at start ends unsuccessfully.
TEST(CommandLineRun, FourBoardsAtOnceEachWithItsOwnFaults) {
    TempFolder folder;
    const Bytes image = MakeImage(200000, 3);
    WriteFile(folder / "image.bin", AsText(image));
    devsim::FaultPlan failsAtStart;
    failsAtStart.SetStartReply(devsim::StartReply::Failure);
    // The faulty answers come well after the tool's purge: one lost there on a busy machine
    // would take its line out of the log.
    const auto unhurried = [](devsim::Fault fault) {
        fault.delayMs = 100;
        return fault;
    };
    devsim::FaultPlan blockFaults;
    // Attempts 1 and 2 of the block at 0x1000 fail with 0x07 and 12, and the log shows 12 in
    // brackets; the plan has nothing for attempt 3.
    blockFaults.At(0x1000, 1, unhurried(devsim::Fault::Failed(0x07, 12)))
        .At(0x1000, 2, unhurried(devsim::Fault::Failed(0x07, 12)));
    devsim::FaultPlan wrongLead;
    wrongLead.At(0x20000, 1, unhurried(devsim::Fault::WrongLead()));
    Board good, failing, faulty, garbled;
    // The Board constructor has already started a simulator with no faults; it is destroyed before
    // one with this plan starts on the same pseudo-terminal, so only one simulator answers.
    failing.device.reset();
    // Uses the same reply delay and start silence as the Board constructor, with the fault plan as
    // the last field.
    failing.device = std::make_unique<devsim::DeviceSimulator>(failing.pty, devsim::Options{5, kStartSilenceMs, 0, failsAtStart});
    failing.device->Start();
    faulty.device.reset();
    faulty.device = std::make_unique<devsim::DeviceSimulator>(faulty.pty, devsim::Options{5, kStartSilenceMs, 0, blockFaults});
    faulty.device->Start();
    garbled.device.reset();
    garbled.device = std::make_unique<devsim::DeviceSimulator>(garbled.pty, devsim::Options{5, kStartSilenceMs, 0, wrongLead});
    garbled.device->Start();

    // The port option is given in all three spellings (-p, --port VALUE and --port=VALUE), and
    // each one adds a board; --settings /dev/null keeps stored settings out of the run.
    const Finished done = RunCommand({"-p", good.Port(), "--port", failing.Port(), "--port=" + faulty.Port(), "-p",
                               garbled.Port(), "--settings", "/dev/null", "-b", "115200", folder / "image.bin"},
                              folder.Path());
    // The one board that fails at start makes the whole command end with status 1.
    EXPECT_EQ(done.status, 1) << done.out << done.err;
    EXPECT_FALSE(HasControlCharacters(done.out + done.err));
    const std::vector<std::string> log = Lines(done.out);

    // The image's lines once, then each board's lines under its port's name.
    EXPECT_EQ(log.at(0), "Загружаю файл: image.bin");
    EXPECT_EQ(log.at(1), "Прочитано: 200000 байт");
    std::string crcLine;
    for (const std::string& line : log)
        if (line.rfind(good.Port() + ": CRC=0x", 0) == 0) crcLine = line.substr(good.Port().size() + 2);
    ASSERT_FALSE(crcLine.empty()) << done.out;
    // All four boards, including the one that fails at start, must log the same CRC line.
    for (const Board* b : {&good, &failing, &faulty, &garbled})
        EXPECT_TRUE(Contains(log, b->Port() + ": " + crcLine)) << b->Port();
    EXPECT_TRUE(Contains(log, good.Port() + ": Программирование успешно завершено."));
    EXPECT_TRUE(Contains(log, failing.Port() + ": Ошибка программирования!!!!!"));
    EXPECT_TRUE(Contains(log, faulty.Port() + ": Программирование успешно завершено."));
    EXPECT_TRUE(Contains(log, garbled.Port() + ": Программирование успешно завершено."));
    // Exactly two refusal lines, one for each failed attempt at the 256-byte block from 0x1000 to
    // 0x10FF.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         faulty.Port() + ": Сбой блока памяти с адреса: 0x1000 до 0x10FF (12)"),
              2);
    EXPECT_TRUE(Contains(log, garbled.Port() + ": Неверный ответ"));

    // The summary table after the log: port, result, seconds, resends.
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : log) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // A summary row is four words starting with a /dev/ path that has no colon, which tells it
        // apart from a log line such as "/dev/pts/3: CRC=0x…"; a later row for the same port
        // replaces an earlier one.
        if (words.size() == 4 && words[0].rfind("/dev/", 0) == 0 && words[0].back() != ':') rows[words[0]] = words;
    }
    ASSERT_EQ(rows.size(), 4u) << done.out;
    EXPECT_EQ(rows[good.Port()][1], "success");
    EXPECT_EQ(rows[failing.Port()][1], "device-failure");
    EXPECT_EQ(rows[faulty.Port()][1], "success");
    // At least two, not exactly two: a loaded machine can add resends to the planned ones.
    EXPECT_GE(std::stoi(rows[faulty.Port()][3]), 2);
    EXPECT_GE(std::stoi(rows[garbled.Port()][3]), 1);
    // Every resend the summary counts is logged with its block, however many the load adds.
    for (const Board* b : {&good, &failing, &faulty, &garbled}) {
        // Resend lines read "<port>: block 0x<address> took <n> …", and the n values are added up
        // for each board.
        const std::string prefix = b->Port() + ": block 0x";
        int logged = 0;
        bool topOfFaultyBlock = false;
        for (const std::string& line : log) {
            const std::size_t took = line.find(" took ");
            if (line.rfind(prefix, 0) != 0 || took == std::string::npos) continue;
            // The 6 skips " took ", and stoi reads the digits that follow, stopping at the first
            // character that is not a digit.
            logged += std::stoi(line.substr(took + 6));
            // Only lines with this board's prefix get here, so this can be true only while b is
            // the faulty board.
            topOfFaultyBlock |= line.rfind(faulty.Port() + ": block 0x1000 took ", 0) == 0;
        }
        // The resends the log lists must equal the summary's fourth column.
        EXPECT_EQ(logged, std::stoi(rows[b->Port()][3])) << b->Port() << "\n" << done.out;
        if (b == &faulty) {
            EXPECT_TRUE(topOfFaultyBlock) << done.out;
        }
    }

    // All four flashes, including the one whose start failed, must hold the whole image and the
    // logged CRC.
    for (const Board* b : {&good, &failing, &faulty, &garbled}) b->ExpectFlash(image, crcLine);
}

TEST(CommandLineRun, SigintStopsTheRunAndFreesThePort) {
    TempFolder folder;
    WriteFile(folder / "image.bin", AsText(MakeImage(200000, 1)));
    Board board;
    Command command({"--settings", "/dev/null", "-p", board.Port(), folder / "image.bin"}, folder.Path());
    // Waiting for 50 received packets puts the stop in the middle of the writing, within a 30 s
    // allowance.
    ASSERT_TRUE(board.device->WaitUntil([](const devsim::Records& r) { return r.packetsReceived >= 50; },
                                        std::chrono::seconds(30)));
    command.Signal(SIGINT);  // to the front end alone: it passes the stop on to the worker
    const Finished done = command.Wait();
    // 130 is 128 plus SIGINT (2); the pause test below expects the same status after SIGTERM.
    EXPECT_EQ(done.status, 130) << done.out << done.err;
    const std::vector<std::string> log = Lines(done.out);
    EXPECT_TRUE(Contains(log, "Программирование прервано")) << done.out;
    bool toldWhere = false;
    for (const std::string& line : log) toldWhere |= line.rfind("stopped at block 0x", 0) == 0;
    EXPECT_TRUE(toldWhere) << done.out;
    // Fewer than all 992 packets arrived, so the writing did not run to its end.
    EXPECT_LT(board.device->GetRecords().packetsReceived, 992u);

    // Opens the same pseudo-terminal directly once the program has ended; a throw would mean the
    // port was still held.
    PortSettings settings;
    settings.Port = board.Port();
    TermiosPort again(settings);
    EXPECT_NO_THROW(again.PortOpen()) << "the port is free again at once";
}

TEST(CommandLineRun, AStopInTheDevicesPauseEndsItAtOnceAndLeavesTheDeviceUnstarted) {
    TempFolder folder;
    WriteFile(folder / "image.bin", AsText(MakeImage(150000, 4)));
    Board board;
    Command command({"--settings", "/dev/null", "-p", board.Port(), folder / "image.bin"}, folder.Path());
    // With all 992 block replies in, the image is written and the device is in its pause; 60 s
    // allows for a slow machine.
    ASSERT_TRUE(board.device->WaitUntil([](const devsim::Records& r) { return r.blockReplies >= 992; },
                                        std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // well inside the 12 s pause
    // Timing starts just before the signal, so only the time from the stop to the exit is
    // measured.
    const auto stopped = std::chrono::steady_clock::now();
    command.Signal(SIGTERM);
    const Finished done = command.Wait();
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_EQ(done.status, 130) << done.out << done.err;
    EXPECT_LT(took, std::chrono::milliseconds(1500)) << "the pause ends within a slice of the stop";
    EXPECT_TRUE(Contains(Lines(done.out), "stopped in the device's pause: the image was written, the device was not started"))
        << done.out;
    // A short wait lets any start byte that was already sent reach the simulator before startBytes
    // is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(board.device->GetRecords().startBytes, 0u);
}

TEST(CommandLineRun, TimeAndResendLimitsEndABoardAsTimeout) {
    TempFolder folder;
    WriteFile(folder / "image.bin", AsText(MakeImage(150000, 5)));
    // The first block is refused three times; two resends are allowed, so the third resend
    // is never sent.
    devsim::FaultPlan refusing;
    // Attempts 1 to 3 of the block at 0x3DF00 are refused with 0x07 and 9.
    for (std::uint32_t attempt = 1; attempt <= 3; ++attempt) refusing.At(0x3DF00, attempt, devsim::Fault::Failed(0x07, 9));
    Board stubborn(refusing);
    // A pseudo-terminal with no simulator: nothing reads or writes its master side, so no packet
    // gets an answer.
    PtyPair silent;  // nothing answers on this line
    const Finished gaveUp = RunCommand({"--settings", "/dev/null", "--json", "--max-resends", "2", "-p", stubborn.Port(),
                                        folder / "image.bin"},
                                       folder.Path());
    // Status 5 is expected for both ways a board ends as timeout: too many resends here, and the
    // time limit below.
    EXPECT_EQ(gaveUp.status, 5) << gaveUp.err;
    const nlohmann::json resends = nlohmann::json::parse(gaveUp.out)["boards"][0];
    EXPECT_EQ(resends["result"], "timeout");
    EXPECT_EQ(resends["message"], "gave up on block 0x3DF00 after 2 resends, 0 % written");
    EXPECT_EQ(resends["resends"], 2);
    // Three packets: the first send and two resends. The third refusal triggers no further send.
    EXPECT_EQ(stubborn.device->GetRecords().packetsReceived, 3u);

    // A board that never answers ends at the time limit, with no estimate of a time left.
    const auto began = std::chrono::steady_clock::now();
    const Finished timedOut = RunCommand(
        {"--settings", "/dev/null", "--timeout", "1.5", "-p", silent.SlavePath(), folder / "image.bin"}, folder.Path());
    // Well under 4 s for a 1.5 s limit, which leaves room for start-up on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
    EXPECT_EQ(timedOut.status, 5) << timedOut.err;
    // The time the run took, then the limit.
    EXPECT_TRUE(std::regex_search(timedOut.err, std::regex(R"(timed out after [1-3]\.\d s \(limit 1\.5 s\) at block 0x3DF00, 0 % written)")))
        << timedOut.err;
    EXPECT_NE(timedOut.out.find("timeout"), std::string::npos) << "the summary names the result";
}

// A line that sends a byte every 5 ms, never leaving a quiet gap, until the test ends.
class TricklingLine {
public:
    // pty_ and done_ are declared before writer_, so both exist before the thread starts using
    // them.
    TricklingLine()
        : writer_([this] {
              const std::uint8_t byte = 0x55;
              while (!done_) {
                  // Bytes written to the master side arrive as input on the slave the program
                  // opens; the write's result is ignored.
                  [[maybe_unused]] const ssize_t n = ::write(pty_.MasterFd(), &byte, 1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    // done_ is set before the join, so the loop ends within one 5 ms sleep.
    ~TricklingLine() {
        done_ = true;
        writer_.join();
    }
    TricklingLine(const TricklingLine&) = delete;
    TricklingLine& operator=(const TricklingLine&) = delete;
    const std::string& Port() const { return pty_.SlavePath(); }

private:
    PtyPair pty_;
    std::atomic<bool> done_{false};
    std::thread writer_;
};

TEST(CommandLineRun, LimitsAndStopsTakeEffectWhileTheLineTrickles) {
    TempFolder folder;
    WriteFile(folder / "image.bin", AsText(MakeImage(150000, 6)));
    TricklingLine line;
    auto began = std::chrono::steady_clock::now();
    const Finished timedOut = RunCommand(
        {"--settings", "/dev/null", "--json", "--timeout", "1", "-p", line.Port(), folder / "image.bin"}, folder.Path());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
    EXPECT_EQ(timedOut.status, 5) << timedOut.err;
    const nlohmann::json board = nlohmann::json::parse(timedOut.out)["boards"][0];
    EXPECT_EQ(board["result"], "timeout");
    // Under 2.5 s for a 1 s limit, as the board's own record of its time shows.
    EXPECT_LT(board["seconds"].get<double>(), 2.5) << "the time limit held inside the collection";

    // The second run has no limit; it gets 700 ms on the trickling line, then SIGINT, and must end
    // within 2 s with status 130.
    Command command({"--settings", "/dev/null", "-p", line.Port(), folder / "image.bin"}, folder.Path());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    began = std::chrono::steady_clock::now();
    command.Signal(SIGINT);
    const Finished stopped = command.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
}

// The far side of a line that has sent XOFF and never sends XON: the tool's writes with
// software flow control are held for good.
class XoffPeer {
public:
    // Every 20 ms the thread sends XOFF again and reads whatever the program has written, until
    // done_ is set.
    XoffPeer() : thread_([this] {
        while (!done_) {
            const std::uint8_t xoff = 0x13;
            [[maybe_unused]] const ssize_t put = ::write(pty.MasterFd(), &xoff, 1);
            std::uint8_t drained[512];
            while (::read(pty.MasterFd(), drained, sizeof drained) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    ~XoffPeer() {
        done_ = true;
        thread_.join();
    }
    XoffPeer(const XoffPeer&) = delete;
    XoffPeer& operator=(const XoffPeer&) = delete;
    // pty is declared before thread_, so it exists before the thread writes to it; it is public so
    // the test can name its slave path.
    PtyPair pty;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A held packet would wait out its write time-out (27.3 s); the time limit and a stop end it
// within a step. What holds on a busy machine: the result, and an end long before that.
TEST(CommandLineRun, AWriteHeldByXoffEndsAtTheTimeLimitAndAtAStop) {
    TempFolder folder;
    WriteFile(folder / "image.bin", AsText(MakeImage(150000, 6)));
    XoffPeer peer;
    const std::vector<std::string> arguments = {"--settings", "/dev/null", "--flow", "software", "--json", "-p",
                                                peer.pty.SlavePath(), folder / "image.bin"};
    std::vector<std::string> limited = arguments;
    // The limit goes in front of the shared arguments; the list without it is used for the stop
    // below.
    limited.insert(limited.begin(), {"--timeout", "1"});
    auto began = std::chrono::steady_clock::now();
    const Finished timedOut = RunCommand(limited, folder.Path());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(6));
    EXPECT_EQ(timedOut.status, 5) << timedOut.err;
    EXPECT_EQ(nlohmann::json::parse(timedOut.out)["boards"][0]["result"], "timeout") << timedOut.out;

    Command command(arguments, folder.Path());
    // 2.5 s gives the run time to reach a write that XOFF holds before the stop is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    began = std::chrono::steady_clock::now();
    command.Signal(SIGINT);
    const Finished stopped = command.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    // A second held is told, once.
    const std::vector<std::string> told = Lines(stopped.err);
    // Exactly one line mentions XOFF, however long the write was held.
    EXPECT_EQ(std::count_if(told.begin(), told.end(),
                            [](const std::string& l) { return l.find("сигналом XOFF") != std::string::npos; }),
              1)
        << stopped.err;
    EXPECT_EQ(nlohmann::json::parse(stopped.out)["boards"][0]["result"], "stopped") << stopped.out;
}

// Every case is input the program must refuse, and none may open the port or leave a temporary
// file. In the cases, 64 is a usage error, 3 a port that cannot be used, and 4 an image or
// converter error.
TEST(CommandLineRun, UsageAndImageErrorsTouchNoPort) {
    TempFolder folder;
    WriteFile(folder / "image.bin", AsText(MakeImage(150000, 2)));
    WriteFile(folder / "short.bin", AsText(MakeImage(100000, 2)));
    WriteFile(folder / "image.hex", MakeHex(MakeImage(150000, 2)));
    WriteFile(folder / "image.ihex", MakeHex(MakeImage(150000, 2)));
    WriteFile(folder / "short hex.bin", MakeHex(MakeImage(1000, 2)));
    WriteFile(folder / "image.txt", "S00600004844521B\r\nS1040000550A\r\nS9030000FC\r\n");
    // "\x7F" is split from "ELF" because a hex escape would also take the following E; the
    // explicit length of 7 keeps the three \x01 bytes, and 200 zero bytes follow.
    WriteFile(folder / "image.out", std::string("\x7F" "ELF\x01\x01\x01", 7) + std::string(200, '\0'));
    // Converters that say they ran; one writes a whole image first, then fails all the same.
    WriteScript(folder / "says.sh", "echo converter ran; exit 1");
    // The script writes 150000 zero bytes to its second argument and then exits with status 1.
    WriteScript(folder / "writes then fails.sh", "head -c 150000 /dev/zero > \"$2\"; echo half done; exit 1");
    // An empty body under a shebang naming a shell that does not exist, so starting the script
    // fails with "No such file or directory".
    WriteScript(folder / "no interpreter.sh", "", "#!/no/such/shell");
    std::system(("mkdir '" + (folder / "tmp") + "' '" + (folder / "a folder") + "'").c_str());
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n";
    WriteFile(folder / "other key.reg", "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort2]\n\"Port\"=\"ttyS0\"\n");
    WriteFile(folder / "typed.reg", key + "\"BaudRate\"=dword:00000001\n");
    WriteFile(folder / "custom.reg", key + "\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=\"250000\"\n");
    ::mkfifo((folder / "fifo.reg").c_str(), 0600);
    PtyPair pty;
    const std::string port = pty.SlavePath();
    const std::string image = folder / "image.bin";
    ::symlink(port.c_str(), (folder / "board-link").c_str());
    const std::string viaLink = folder / "board-link";
    // substr(5) drops "/dev/", so "/dev/pts/3" becomes "/dev//pts/3".
    const std::string doubled = "/dev//" + port.substr(5);
    // substr(9) drops "/dev/pts/", so "/dev/pts/3" becomes "/dev/pts/../pts/3".
    const std::string dotted = "/dev/pts/../pts/" + port.substr(9);
    // Each case has a name for the trace, its arguments before "--settings /dev/null" is put in
    // front, the expected exit status, and a text the output must contain.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string says;  // in the one line of standard error (usage) or its last line
    } cases[] = {
        {"unknown option", {"-p", port, "--fast", image}, 64, "unknown option --fast"},
        {"no image", {"-p", port}, 64, "no IMAGE"},
        {"two images", {"-p", port, image, image}, 64, "more than one IMAGE"},
        {"rate not a number", {"-p", port, "-b", "fast", image}, 64, "invalid baud rate 'fast'"},
        {"rate zero", {"-p", port, "--baud=0", image}, 64, "invalid baud rate '0'"},
        {"rate too large", {"-p", port, "-b", "99999999999", image}, 64, "invalid baud rate"},
        {"data bits", {"-p", port, "--data-bits", "9", image}, 64, "--data-bits"},
        {"stop bits", {"-p", port, "--stop-bits", "3", image}, 64, "--stop-bits"},
        {"parity", {"-p", port, "--parity", "high", image}, 64, "--parity"},
        {"flow", {"-p", port, "--flow", "rts", image}, 64, "--flow"},
        {"value missing", {image, "-p"}, 64, "-p needs a value"},
        {"port named twice", {"-p", port, "-p", port, image}, 64, "named twice"},
        {"port and a link to it", {"-p", port, "-p", viaLink, image}, 64,
         "ports " + port + " and " + viaLink + " are one device"},
        {"doubled slash", {"-p", doubled, "-p", port, image}, 64, "ports " + doubled + " and " + port},
        {"dot-dot", {"-p", port, "-p", dotted, image}, 64, "ports " + port + " and " + dotted},
        {"no port given or stored", {image}, 64, "pass -p PORT"},
        // A network name is checked before the converter runs: the HEX image is never converted.
        {"TCP port 0", {"-p", "rfc2217://127.0.0.1:0", "--converter", folder / "says.sh", folder / "image.hex"}, 64,
         "the TCP port must be a number from 1 to 65535, not \"0\""},
        {"TCP port 70000", {"-p", "socket://127.0.0.1:70000", "--converter", folder / "says.sh", folder / "image.hex"},
         64, "not \"70000\""},
        {"TCP port in letters", {"-p", "socket://127.0.0.1:http", "--converter", folder / "says.sh", folder / "image.hex"},
         64, "not \"http\""},
        {"a path after the TCP port", {"-p", "rfc2217://127.0.0.1:4000/line1", "--converter", folder / "says.sh", image},
         64, "nothing may follow the TCP port (\"/line1\")"},
        {"no host", {"-p", "rfc2217://", "--converter", folder / "says.sh", folder / "image.hex"}, 64,
         "\"rfc2217://\" names no host: write rfc2217://HOST:PORT or socket://HOST:PORT"},
        {"no host, no port", {"-p", "socket://:", image}, 64, "names no host"},
        {"one slash", {"-p", "rfc2217:/127.0.0.1:4000", "--converter", folder / "says.sh", folder / "image.hex"}, 64,
         "\"rfc2217:/127.0.0.1:4000\" is not a network port's name: write rfc2217://HOST:PORT or socket://HOST:PORT"},
        {"unknown scheme", {"-p", "tcp://127.0.0.1:4000", image}, 64,
         "\"tcp://127.0.0.1:4000\" is no kind of port this tool reaches: write rfc2217://HOST:PORT or socket://HOST:PORT"},
        {"one server line in two spellings", {"-p", "rfc2217://localhost:24011", "-p", "RFC2217://127.0.0.1:24011", image},
         64, "ports rfc2217://localhost:24011 and RFC2217://127.0.0.1:24011 are one device"},
        {"the TCP port with leading zeros", {"-p", "socket://127.0.0.1:0080", "-p", "socket://127.0.0.1:80", image}, 64,
         "ports socket://127.0.0.1:0080 and socket://127.0.0.1:80 are one device (127.0.0.1:80)"},
        {"an IPv4 address written as IPv6", {"-p", "rfc2217://[::ffff:127.0.0.1]:24011", "-p", "rfc2217://127.0.0.1:24011",
                                             image},
         64, "ports rfc2217://[::ffff:127.0.0.1]:24011 and rfc2217://127.0.0.1:24011 are one device (127.0.0.1:24011)"},
        {"a regular file as the port", {"-p", image, image}, 3, image + " is not a serial port"},
        {"/dev/null as the port", {"-p", "/dev/null", image}, 3, "/dev/null is not a serial port"},
        {"a newline in the port's name", {"-p", folder / "tty\nUSB9", image}, 3,
         (folder / "tty") + "\\nUSB9 is not there: the adapter may be unplugged."},
        {"a FIFO as the port", {"-p", folder / "fifo.reg", image}, 3, (folder / "fifo.reg") + " is not a serial port"},
        {"timeout not a number", {"-p", port, "--timeout", "soon", image}, 64, "invalid --timeout 'soon'"},
        {"timeout zero", {"-p", port, "--timeout=0", image}, 64, "invalid --timeout '0'"},
        {"resends negative", {"-p", port, "--max-resends", "-1", image}, 64, "invalid --max-resends '-1'"},
        {"no such settings file", {"-p", port, "--settings", folder / "none.reg", image}, 64,
         "cannot read the settings file " + (folder / "none.reg")},
        {"settings file a folder", {"-p", port, "--settings", folder.Path(), image}, 64,
         "the settings file " + folder.Path() + " is a directory"},
        {"settings file a FIFO", {"-p", port, "--settings", folder / "fifo.reg", image}, 64,
         (folder / "fifo.reg") + " is not a regular file"},
        {"settings file random bytes", {"-p", port, "--settings", image, image}, 64,
         "the settings file " + image + " holds no key [HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]"},
        {"settings under another key", {"-p", port, "--settings", folder / "other key.reg", image}, 64,
         (folder / "other key.reg") + " holds no key"},
        {"settings value of the wrong type", {"-p", port, "--settings", folder / "typed.reg", image}, 64,
         "the settings file " + (folder / "typed.reg") + ": the value \"BaudRate\" is not text"},
        {"custom rate not a dword", {"-p", port, "--settings", folder / "custom.reg", image}, 64,
         (folder / "custom.reg") + ": the value \"CustomBaudRate\" is not a dword"},
        {"no image file", {"-p", port, folder / "none.bin"}, 4, "Нет файла!"},
        {"image too short", {"-p", port, folder / "short.bin"}, 4, "Слишком короткий файл!"},
        {"format", {"-p", port, "--format", "ihex", image}, 64, "--format"},
        {"no converter", {"-p", port, "--converter", folder / "no hex2bin", folder / "image.hex"}, 4,
         "cannot start hex2bin.exe " + (folder / "no hex2bin") + ": No such file or directory"},
        {"converter is a folder", {"-p", port, "--converter", folder / "a folder", folder / "image.hex"}, 64,
         "--converter " + (folder / "a folder") + " is a folder: name the converter program itself, such as " +
             (folder / "a folder/hex2bin.exe")},
        {"converter's interpreter missing", {"-p", port, "--converter", folder / "no interpreter.sh", folder / "image.hex"},
         4, "cannot start hex2bin.exe " + (folder / "no interpreter.sh") + ": No such file or directory"},
        {"converter fails after writing an image",
         {"-p", port, "--converter", folder / "writes then fails.sh", folder / "image.hex"}, 4,
         "half done\nhex2bin.exe failed with exit status 1\nНет файла!"},
        {"HEX text under another name is converted", {"-p", port, "--converter", folder / "says.sh", folder / "image.ihex"},
         4, "converter ran"},
        {"S-records under another name are converted",
         {"-p", port, "--converter", folder / "says.sh", folder / "image.txt"}, 4, "converter ran"},
        {"an ELF file under another name is converted",
         {"-p", port, "--converter", folder / "says.sh", folder / "image.out"}, 4, "converter ran"},
        {"--format elf converts a binary", {"-p", port, "--format", "elf", "--converter", folder / "says.sh", image}, 4,
         "converter ran"},
        {"--format hex converts a binary", {"-p", port, "--format", "hex", "--converter", folder / "says.sh", image}, 4,
         "converter ran"},
        {"--format bin reads HEX text raw", {"-p", port, "--format=bin", "--converter", folder / "says.sh", folder / "short hex.bin"},
         4, "Загружаю файл: short hex.bin\nСлишком короткий файл!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch for each case, so an open in an earlier case is not counted against this
        // one.
        OpenWatch watch(port);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), {"--settings", "/dev/null"});
        // This case names its own settings file, so the /dev/null pair just put in front is taken
        // out again.
        if (c.name == std::string("no such settings file")) arguments.erase(arguments.begin(), arguments.begin() + 2);
        const Finished done = RunCommand(arguments, folder.Path(), {"TMPDIR=" + (folder / "tmp")});
        EXPECT_EQ(done.status, c.status);
        EXPECT_FALSE(watch.Opened()) << "no port is opened";
        EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp")) << "no temporary file is left";
        const std::vector<std::string> err = Lines(done.err);
        // A usage error must be exactly one line on standard error that names the problem and
        // mentions --help, with nothing on standard output; for other statuses the text may be
        // anywhere in either stream, across lines.
        if (c.status == 64) {
            ASSERT_EQ(err.size(), 1u) << done.err;
            EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
            EXPECT_NE(err[0].find("--help"), std::string::npos) << err[0];
            EXPECT_EQ(done.out, "");
        } else {
            EXPECT_NE((done.out + done.err).find(c.says), std::string::npos) << done.out << done.err;
        }
    }
}

// Processes of the group that still run (an orphan's zombie waits for its adopter).
int LivingInGroup(pid_t group) {
    int living = 0;
    // Entries in /proc that are not processes have no stat file; ReadFile gives empty text for
    // them, and the search for ')' skips them.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        // The command name in brackets can itself hold blanks or ')', so fields are read after the
        // last ')': state, parent pid and process group, in that order.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        // Zombies are not counted: an orphan not yet reaped by its new parent has already ended.
        if (pgrp == group && state != 'Z') ++living;
    }
    return living;
}

// Why a conversion failed survives --quiet (on standard error) and --json.
TEST(CommandLineRun, QuietAndJsonKeepTheConvertersReason) {
    TempFolder folder;
    // The converter rejects this file at its second line, as the expected message "bad.hex:2: "
    // shows.
    WriteFile(folder / "bad.hex", ":00000001FF\r\n:0400000001020304F2\r\n");
    PtyPair pty;
    const std::vector<std::string> common{"--settings", "/dev/null", "-p", pty.SlavePath()};

    std::vector<std::string> quiet = common;
    quiet.insert(quiet.end(), {"-q", folder / "bad.hex"});
    const Finished q = RunCommand(quiet, folder.Path());
    EXPECT_EQ(q.status, 4);
    EXPECT_EQ(q.out, "");
    const std::vector<std::string> err = Lines(q.err);
    ASSERT_GE(err.size(), 3u) << q.err;
    // The first line of standard error is the converter's own message, starting with the file name
    // and line number.
    EXPECT_EQ(err[0].rfind("hex2bin: bad.hex:2: ", 0), 0u) << q.err;
    EXPECT_TRUE(Contains(err, "hex2bin.exe failed with exit status 1")) << q.err;
    EXPECT_TRUE(Contains(err, "Нет файла!")) << q.err;

    std::vector<std::string> json = common;
    json.insert(json.end(), {"--json", folder / "bad.hex"});
    const Finished j = RunCommand(json, folder.Path());
    EXPECT_EQ(j.status, 4);
    const nlohmann::json report = nlohmann::json::parse(j.out);
    EXPECT_EQ(report["exit_status"], 4);
    ASSERT_EQ(report["converter_output"].size(), 1u) << j.out;
    // The report holds the same converter line that --quiet printed, both in converter_output and
    // as the board's message.
    EXPECT_EQ(report["converter_output"][0], err[0]);
    EXPECT_EQ(report["boards"][0]["result"], "image-error");
    EXPECT_EQ(report["boards"][0]["message"], err[0]);
}

// A stop during a long conversion ends the converter with every process it started, and
// the command, within a second; nothing is left in the temporary folder.
TEST(CommandLineRun, StopDuringTheConversionEndsTheConverter) {
    TempFolder folder;
    WriteFile(folder / "fw.hex", ":00000001FF\r\n");
    // The shell writes its pid to a file beside the script, then sleeps 15 s; "done" is printed
    // only if it is not stopped.
    WriteScript(folder / "slow.sh", "echo $$ > \"$(dirname \"$0\")/pid\"; sleep 15; echo done");
    std::system(("mkdir '" + (folder / "tmp") + "'").c_str());
    PtyPair pty;
    OpenWatch watch(pty.SlavePath());
    // Both signals are tried, each with a new Command; the old pid file is removed first so the
    // poll waits for the new one.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(folder / "pid");
        Command command({"--settings", "/dev/null", "-p", pty.SlavePath(), "--converter", folder / "slow.sh", folder / "fw.hex"},
                        folder.Path(), {"TMPDIR=" + (folder / "tmp")});
        const auto began = std::chrono::steady_clock::now();
        while (ReadFile(folder / "pid").empty() && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The "0" in front keeps stol from throwing on an empty file: an empty read becomes 0 and
        // fails the assertion below.
        const pid_t converter = static_cast<pid_t>(std::stol("0" + ReadFile(folder / "pid")));
        ASSERT_GT(converter, 0);
        // 200 ms lets the shell reach its sleep, which runs as a separate process.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into its sleep

        const auto stopped = std::chrono::steady_clock::now();
        command.Signal(signal);
        const Finished done = command.Wait();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1000));
        EXPECT_EQ(done.status, 130) << done.out << done.err;
        EXPECT_EQ(done.out.find("done"), std::string::npos) << done.out;
        // The whole group was signalled; on a busy machine its last process may take a moment
        // to be scheduled and die.
        for (int waited = 0; waited < 2000 && LivingInGroup(converter) != 0; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The converter's pid is used as the group id, so this counts both the shell and the sleep
        // it started.
        EXPECT_EQ(LivingInGroup(converter), 0) << "the converter's sleep was ended too";
        EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp"));
    }
    // Across both runs the port was never opened, since each stop came during the conversion.
    EXPECT_FALSE(watch.Opened());
}

TEST(CommandLineRun, AReportOrListingThatCannotBeWrittenIsAnError) {
    TempFolder folder;
    const std::string program = CLI_PROGRAM;
    const std::string err = folder / "err.txt";
    // A listing with nothing in it writes nothing, so a machine without ports skips that row.
    const bool portsPresent =
        !RunCommand({"--list-ports"}, folder.Path()).out.empty();
    const struct {
        const char* name;
        std::string arguments;
        std::string redirect;
    } cases[] = {
        {"help to a full disk", "--help", ">/dev/full"},
        {"version to a closed output", "--version", ">&-"},
        {"port list to a full disk", "--list-ports", ">/dev/full"},
        {"JSON to a closed output", "--json --settings /dev/null -p /dev/null '" + (folder / "none.bin") + "'", ">&-"},
        {"summary to a full disk", "--settings /dev/null -p /dev/null '" + (folder / "none.bin") + "'", ">/dev/full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arguments == "--list-ports" && !portsPresent) continue;
        // Run through the shell so the redirection applies: >/dev/full makes writes fail, >&-
        // closes standard output, and standard error goes to a file.
        const int status = std::system(("'" + program + "' " + c.arguments + " " + c.redirect + " 2>'" + err + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        // 74 is expected even for the runs that would also fail on their port or image, so the
        // failed write decides the status.
        EXPECT_EQ(WEXITSTATUS(status), 74);
        EXPECT_NE(ReadFile(err).find("cannot write to standard output"), std::string::npos) << ReadFile(err);
    }
}

TEST(CommandLineRun, APortThatIsNotThereSaysWhatToDo) {
    TempFolder folder;
    WriteFile(folder / "image.bin", AsText(MakeImage(150000, 2)));
    const std::string missing = folder / "ttyUSB9";
    const Finished done = RunCommand({"--settings", "/dev/null", "-p", missing, folder / "image.bin"}, folder.Path());
    EXPECT_EQ(done.status, 3);
    const std::vector<std::string> err = Lines(done.err);
    // First comes the line with error code 2, then a line saying what to do.
    auto at = std::find(err.begin(), err.end(), "Unable to open com port (win error code: 2)");
    ASSERT_NE(at, err.end()) << done.err;
    // Makes sure a next line exists before at[1] is read.
    ASSERT_NE(at + 1, err.end()) << done.err;
    EXPECT_EQ(at[1], missing + " is not there: the adapter may be unplugged.") << done.err;
}

// The window's settings file in a configuration folder of the test's own, an image, and a
// port that is not there.
struct StoredSettingsBench {
    // folder is declared first, so it exists before the members built from its path.
    TempFolder folder;
    std::string stored = folder / "config/Pelvorinth/ComPort1.reg";
    std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]";
    std::string missing = folder / "ttyUSB9";
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + (folder / "config")};
    StoredSettingsBench() {
        WriteFile(folder / "image.bin", AsText(MakeImage(150000, 2)));
        // Creates the configuration folder and the one inside it in one call; each case writes the
        // settings file itself.
        std::filesystem::create_directories(folder / "config/Pelvorinth");
    }
};

// The stored settings (the window's file in the user's configuration folder) with a value of
// the wrong type: the command ends naming the file, the key and the value, and programs no
// port the load left behind, unless the command line gives every value the run needs.
TEST(CommandLineRun, StoredSettingsThatFailToLoadEndTheCommandUnlessTheLineGivesEveryValue) {
    StoredSettingsBench bench;
    const TempFolder& folder = bench.folder;
    const std::string& stored = bench.stored;
    const std::string& key = bench.key;
    const std::string& missing = bench.missing;
    const struct {
        const char* name;
        std::string values;
        std::string says;
    } cases[] = {
        {"port a dword", "\"Port\"=dword:00000005\n", "the value \"Port\" is a dword, not text"},
        {"parity a list", "\"Port\"=\"" + missing + "\"\n\"Parity\"=hex(7):4e,00,00,00,00,00\n",
         "the value \"Parity\" is hex(7) (a list of texts), not text"},
        {"custom rate missing", "\"BaudRate\"=\"Custom\"\n", "the value \"CustomBaudRate\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so no value from an earlier case is left.
        WriteFile(stored, key + "\n" + c.values);
        const std::vector<std::string>& env = bench.env;
        // Only -p is given, so the run needs the stored values for the rest and must stop at the
        // bad one with status 64.
        const Finished refused = RunCommand({"-p", missing, folder / "image.bin"}, folder.Path(), env);
        EXPECT_EQ(refused.status, 64);
        const std::vector<std::string> err = Lines(refused.err);
        ASSERT_EQ(err.size(), 1u) << refused.err;
        EXPECT_NE(err[0].find("the stored settings cannot be used: the settings file " + stored + " " + key + ": " +
                              c.says),
                  std::string::npos)
            << err[0];
        // Every value on the line: the stored ones are not needed, the run goes on to the port.
        const Finished given = RunCommand({"-p", missing, "-b", "115200", "--data-bits", "8", "--stop-bits", "1",
                                           "--parity", "none", "--flow", "none", "--reset", "none", folder / "image.bin"},
                                          folder.Path(), env);
        // Status 3 comes from the missing ttyUSB9, which shows the run got past the settings.
        EXPECT_EQ(given.status, 3) << given.err;
        EXPECT_NE(given.err.find("the stored settings are not used"), std::string::npos) << given.err;
    }
}

// Stored texts the window's lists do not hold: a whole rate is taken as -b takes it, any other
// value is refused naming the key and the value, unless the command line gives that setting.
TEST(CommandLineRun, StoredValuesNoListHoldsAreTakenAsRatesOrRefused) {
    StoredSettingsBench bench;
    const TempFolder& folder = bench.folder;
    const std::string& stored = bench.stored;
    const std::string& key = bench.key;
    const std::string& missing = bench.missing;
    const std::vector<std::string>& env = bench.env;
    const struct {
        std::string values;
        const char* option;  // the option that stands in for the value; nothing: the value is taken
        std::string says;
    } cases[] = {
        {"\"BaudRate\"=\"250000\"\n", nullptr, ""},
        {"\"BaudRate\"=\"1000000\"\n", nullptr, ""},
        {"\"BaudRate\"=\"115200 \"\n", "-b", "the value \"BaudRate\" is \"115200 \""},
        {"\"BaudRate\"=\"fast\"\n", "-b", "the value \"BaudRate\" is \"fast\""},
        {"\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:ffffffff\n", "-b",
         "the value \"CustomBaudRate\" is \"4294967295\""},
        {"\"DataBits\"=\"9\"\n", "--data-bits", "the value \"DataBits\" is \"9\", not 5, 6, 7 or 8"},
        {"\"StopBits\"=\"3\"\n", "--stop-bits", "the value \"StopBits\" is \"3\""},
        {"\"Parity\"=\"Weird\"\n", "--parity", "the value \"Parity\" is \"Weird\""},
        {"\"FlowControl\"=\"Sideways\"\n", "--flow", "the value \"FlowControl\" is \"Sideways\""},
        {"\"Reset\"=\"D2|W99999\"\n", "--reset", "the value \"Reset\" is \"D2|W99999\""},
    };
    const std::map<std::string, std::string> given = {{"-b", "115200"}, {"--data-bits", "8"}, {"--stop-bits", "1"},
                                                      {"--parity", "none"}, {"--flow", "none"}, {"--reset", "none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        WriteFile(stored, key + "\n\"Port\"=\"" + missing + "\"\n" + c.values);
        // Only the image is given, so the port and every setting come from the stored file.
        const Finished run = RunCommand({folder / "image.bin"}, folder.Path(), env);
        // A whole-number rate such as 250000 or 1000000 is taken, and the run goes on to the
        // missing port.
        if (c.option == nullptr) {
            EXPECT_EQ(run.status, 3) << "on to the port: " << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 64);
        EXPECT_NE(run.err.find("the stored settings cannot be used: the settings file " + stored + " " + key + ": " +
                               c.says),
                  std::string::npos)
            << run.err;
        // The refusal names the option that would replace the bad value.
        EXPECT_NE(run.err.find(std::string("or give ") + c.option), std::string::npos) << run.err;
        // Giving only that one option is enough for the run to reach the port, so the other stored
        // values were usable.
        const Finished overridden = RunCommand({c.option, given.at(c.option), folder / "image.bin"}, folder.Path(), env);
        EXPECT_EQ(overridden.status, 3) << overridden.err;
    }
}

// A run that was killed leaves its scratch folder; the next start removes it once its process
// is gone, and keeps the folder of a process that still runs and anything not of the tool's.
TEST(CommandLineRun, TheNextStartRemovesScratchFoldersOfProcessesThatAreGone) {
    TempFolder folder;
    WriteFile(folder / "image.bin", AsText(MakeImage(150000, 2)));
    const std::string tmp = folder / "tmp";
    // The child exits at once and is reaped, which gives a pid that no running process holds, for
    // a run that is gone.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    // Names follow the form m256prog-<pid>-<suffix>: one for the reaped child, one for this test
    // process, which is still running, and one with no pid.
    const std::string left = tmp + "/m256prog-" + std::to_string(gone) + "-Ab12Cd";
    const std::string running = tmp + "/m256prog-" + std::to_string(getpid()) + "-Ef34Gh";
    const std::string older = tmp + "/m256prog-Ij56Kl";
    for (const std::string& path : {left, running, older}) std::filesystem::create_directories(path);
    // A file inside shows the folder is removed together with its contents.
    WriteFile(left + "/image.bin", "left by a killed run");

    const Finished done =
        RunCommand({"--settings", "/dev/null", "-p", folder / "ttyUSB9", folder / "image.bin"}, folder.Path(), {"TMPDIR=" + tmp});
    // The run fails at the missing port with status 3, after the scratch folders have been handled
    // at its start.
    EXPECT_EQ(done.status, 3) << done.err;
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(older)) << "a name without an id says nothing of its process";
}

}  // namespace
