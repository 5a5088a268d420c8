// Fixtures whose adapter stays, as a user runs the station: the next board told by a modem
// line (played by devsim through the tty's seam and over its RFC 2217 server) or by the
// operator's scan on standard input (behind devsim and behind ser2net), the label in the
// record and the JSON, and the refusals before any port is touched.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "command_run.h"
#include "ser2net_server.h"
#include "tests/tools/devsim_program.h"
#include "tools/devsim/pty_pair.h"

namespace {

using namespace cli_test;
using namespace std::chrono_literals;

std::string MakeImage(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + 3) ^ (i >> 10));
    return data;
}

std::vector<nlohmann::json> RecordLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : Lines(ReadFile(path))) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Waits until the file holds `part` `times` times; false after `timeout`.
bool WaitFor(const std::string& file, const std::string& part, std::size_t times, std::chrono::seconds timeout = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Count(ReadFile(file), part) < times) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The operator's keyboard: a FIFO the station reads as its standard input. Held open for
// reading and writing here, so that the station's open does not wait for a writer; closing
// it is the end of input.
class Keyboard {
public:
    explicit Keyboard(const std::string& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open " + path);
    }
    ~Keyboard() { Close(); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    const std::string& Path() const { return path_; }
    void Type(const std::string& line) const {
        const std::string text = line + "\n";
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Two boards in a row on a line that stays: the line drops for 50 ms once after each run
// (shorter than the debounce) and the board stays 1.5 s after its run, then the next board
// comes. Each board is programmed once with its own number, whatever the way the line
// reaches the station.
void TwoBoardsByTheirLine(const std::vector<std::string>& devsimWhere, const std::string& line,
                          const std::vector<std::string>& environment) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    std::vector<std::string> devsimArguments = devsimWhere;
    devsimArguments.insert(devsimArguments.end(), {"--present-line", line, "--boards", "2", "--bounce", "50",
                                                   "--serial-at", "0x3D000"});
    devsim_test::DevsimProcess devsim(devsimArguments);
    const Finished done =
        RunCommand({"--settings", "/dev/null", "-b", "115200", "-p", devsim.PortPath(), "--loop", "--count", "2",
                    "--present", line, "--serial-at", "0x3D000", "--serial-file", folder / "serial", "--serial-start",
                    "1", "--record", folder / "units.jsonl", folder / "image.bin"},
                   folder.Path(), environment);
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    // A board taken twice would have ended the station before devsim's second board came.
    const std::string said = devsim.Finish(10s);
    EXPECT_EQ(devsim.ExitStatus(), 0) << said;
    EXPECT_NE(said.find("devsim: board 1: serial 1, flash check: passed"), std::string::npos) << said;
    EXPECT_NE(said.find("devsim: board 2: serial 2, flash check: passed"), std::string::npos) << said;
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 2u) << ReadFile(folder / "units.jsonl");
    EXPECT_EQ(record[0]["serial"], 1);
    EXPECT_EQ(record[1]["serial"], 2);
    EXPECT_EQ(ReadFile(folder / "serial"), "3\n");
}

TEST(FixtureLine, ALocalSlotTakesOneBoardPerOffAndOnThroughTheSeam) {
    TempFolder place;
    TwoBoardsByTheirLine({"--plug", place / "slot"}, "dsr", {"M256_TEST_MODEM_LINES=1"});
}

TEST(FixtureLine, AnRfc2217SlotTakesOneBoardPerOffAndOnThroughNotices) {
    TwoBoardsByTheirLine({"--rfc2217", "127.0.0.1:0"}, "!cd", {});
}

// The operator's scans on one slot whose board stays: a label that does not match and a
// label scanned twice are refused while the slot keeps waiting, each board takes its label
// into the record and the JSON, no board is programmed without a scan, and the end of input
// ends the station.
TEST(FixtureScan, LabelsLandInTheRecordAndRefusalsKeepTheSlotWaiting) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    devsim_test::DevsimProcess devsim({});
    Keyboard keyboard(folder / "keyboard");
    Command station({"--settings", "/dev/null", "-b", "115200", "-p", devsim.PortPath(), "--loop", "--next", "scan",
                     "--label-pattern", "SN[0-9]{4}", "--record", folder / "units.jsonl", "--json",
                     folder / "image.bin"},
                    folder.Path(), {}, keyboard.Path());
    const std::string err = folder / "stderr.txt";
    const std::string asked = "waiting for a scan";
    ASSERT_TRUE(WaitFor(err, asked, 1)) << ReadFile(err);  // --json: the log is on standard error
    keyboard.Type("SN12");
    ASSERT_TRUE(WaitFor(err, "does not match --label-pattern 'SN[0-9]{4}'", 1)) << ReadFile(err);
    keyboard.Type("SN0001");
    ASSERT_TRUE(WaitFor(err, asked, 2)) << ReadFile(err);
    keyboard.Type("SN0001");
    ASSERT_TRUE(WaitFor(err, "was scanned already (slot 1, board 1)", 1)) << ReadFile(err);
    keyboard.Type("SN0002");
    ASSERT_TRUE(WaitFor(err, asked, 3)) << ReadFile(err);
    std::this_thread::sleep_for(500ms);  // the board left in place: no scan, no run
    keyboard.Close();
    const Finished done = station.Wait();
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    EXPECT_NE(done.err.find("tally: 2 boards, 2 success"), std::string::npos) << done.err;
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 2u) << ReadFile(folder / "units.jsonl");
    EXPECT_EQ(record[0]["label"], "SN0001");
    EXPECT_EQ(record[1]["label"], "SN0002");
    const nlohmann::json report = nlohmann::json::parse(done.out);
    ASSERT_EQ(report["boards"].size(), 2u);
    EXPECT_EQ(report["boards"][1]["label"], "SN0002");
    const std::string said = devsim.Stop();
    EXPECT_NE(said.find("start bytes: 2\n"), std::string::npos) << said;
}

// ser2net takes a connection whether a board is there or not: behind it the board left in
// place is programmed once per scan, never again by itself.
TEST(FixtureScan, ABoardBehindSer2netIsProgrammedOncePerScan) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    devsim_test::DevsimProcess devsim({});
    net_test::Ser2net server(folder.Path(), {{devsim.PortPath(), true}});
    Keyboard keyboard(folder / "keyboard");
    Command station({"--settings", "/dev/null", "-b", "115200", "-p", server.Url(0), "--loop", "--next", "scan",
                     "--record", folder / "units.jsonl", folder / "image.bin"},
                    folder.Path(), {}, keyboard.Path());
    const std::string out = folder / "stdout.txt";
    ASSERT_TRUE(WaitFor(out, "waiting for a scan", 1)) << ReadFile(out);
    keyboard.Type("unit 7");
    ASSERT_TRUE(WaitFor(out, "waiting for a scan", 2)) << ReadFile(out);
    std::this_thread::sleep_for(1s);
    keyboard.Close();
    const Finished done = station.Wait();
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 1u) << ReadFile(folder / "units.jsonl");
    EXPECT_EQ(record[0]["label"], "unit 7");
    const std::string said = devsim.Stop();
    EXPECT_NE(said.find("start bytes: 1\n"), std::string::npos) << said;
}

// Each refusal names its problem in one line, exits 64 and opens no port; a port that cannot
// report its lines fails at the start with the advice.
TEST(FixtureRules, RefusalsComeBeforeAnyPortIsTouched) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    PtyPair pty;
    const std::string local = pty.SlavePath();
    const std::string rfc = "rfc2217://127.0.0.1:" + std::to_string(net_test::FreeTcpPort());
    const std::string raw = "socket://127.0.0.1:" + std::to_string(net_test::FreeTcpPort());
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{"-p", rfc, "--loop"}, "a serial server accepts a connection whether a board is there or not; name --present or --next scan"},
        {{"-p", local, "-p", raw, "--loop", "--next", "replug"}, "a serial server accepts a connection whether"},
        {{"-p", raw, "--loop", "--present", "dsr"}, "--present cannot read a modem line on " + raw},
        {{"-p", local, "--loop", "--next", "connection"}, "--next connection is for rfc2217:// and socket:// slots"},
        {{"-p", local, "--loop", "--present", "dsr", "--next", "scan"}, "give one"},
        {{"-p", local, "--loop", "--present", "dtr"}, "invalid value 'dtr' for --present"},
        {{"-p", local, "--present", "cd"}, "--present needs --loop"},
        {{"-p", local, "--loop", "--present-debounce", "50"}, "--present-debounce needs --present"},
        {{"-p", local, "--loop", "--label-again"}, "--label-again needs --next scan"},
        {{"-p", local, "--loop", "--next", "scan", "--label-pattern", "SN[0-9"}, "invalid --label-pattern 'SN[0-9'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        OpenWatch watch(local);
        std::vector<std::string> arguments{"--settings", "/dev/null", "-b", "115200"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(folder / "image.bin");
        const Finished done = RunCommand(arguments, folder.Path());
        EXPECT_EQ(done.status, 64);
        EXPECT_FALSE(watch.Opened());
        const std::vector<std::string> err = Lines(done.err);
        ASSERT_EQ(err.size(), 1u) << done.err;
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
    }

    // A pseudo-terminal has no modem lines: said at once, no board taken, a port error.
    devsim_test::DevsimProcess devsim({});
    const Finished done = RunCommand({"--settings", "/dev/null", "-b", "115200", "-p", devsim.PortPath(), "--loop",
                                      "--present", "dsr", folder / "image.bin"},
                                     folder.Path());
    EXPECT_EQ(done.status, 3) << done.out << done.err;
    EXPECT_NE(done.err.find("the port reports no modem lines"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("or use --next scan"), std::string::npos) << done.err;
    EXPECT_NE(done.out.find("tally: 0 boards"), std::string::npos) << done.out;
    EXPECT_NE(devsim.Stop().find("start bytes: 0\n"), std::string::npos);
}

}  // namespace
