// The station on a real SQL server, as a user runs it: a PostgreSQL server the tests start
// themselves, and SQLite through its ODBC driver; boards on pseudo-terminals with the
// simulated device.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "postgres_server.h"
#include "station/database_records.h"
#include "station/odbc_connection.h"
#include "tests/cli/command_run.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"
#include "tools/devsim/serial_read.h"

namespace {

using namespace cli_test;
using station_test::kStationPassword;
using station_test::PostgresServer;

// This is the flash address the station is told to write each serial to through --serial-at
// 0x3D000. Serial() reads the value back from the same address.
constexpr std::uint32_t kSerialAt = 0x3D000;

// One simulated board: a pseudo-terminal pair whose slave path is the port given to the station. A
// device simulator is started on it at construction and answers after 5 ms.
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
    // Reads the serial back from the simulator's flash at kSerialAt as a little-endian 32-bit
    // value. An empty optional means no serial could be read there.
    std::optional<std::uint64_t> Serial() const {
        return devsim::ReadSerial(device->Flash(), kSerialAt, devsim::ParseSerialLayout("u32le"));
    }
};

std::string MakeImage(std::size_t size) {
    std::string data(size, '\0');
    // Byte i is (i*7+3) xor (i>>8), cut to a char. For example, i = 0 gives 3, and i = 256 gives
    // 1795 xor 1 = 0x702, which keeps 0x02.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + 3) ^ (i >> 8));
    return data;
}

// The arguments of a station run: the line settings, each board's port, the image.
std::vector<std::string> StationArguments(const std::vector<Board*>& boards, std::vector<std::string> more,
                                          const std::string& image) {
    // Each run reads its line settings from /dev/null at 115200 baud. Each board adds a "-p PORT"
    // pair, then the extra options follow, and the image path comes last; two boards with two
    // extra options give eleven arguments.
    std::vector<std::string> arguments{"--settings", "/dev/null", "-b", "115200"};
    for (const Board* board : boards) arguments.insert(arguments.end(), {"-p", board->Port()});
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(image);
    return arguments;
}

std::vector<SqlRow> Query(const std::string& connection, const std::string& sql) {
    // Each call opens its own connection, so no handle is kept across the server's stops and
    // starts.
    OdbcConnection db(connection, 5);
    return db.Run(sql);
}

// A NULL cell becomes -1 instead of throwing, so a missing serial shows up as -1 in the sets
// compared later.
std::int64_t Number(const std::optional<std::string>& cell) { return cell ? std::stoll(*cell) : -1; }

bool Mentions(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Waits until every port has been opened by the tool (its workers are past their start).
void WaitForOpens(std::vector<std::unique_ptr<OpenWatch>>& watches) {
    // seen latches each port once it has been opened, so a port still counts even if a later
    // Opened() call returns false.
    std::vector<bool> seen(watches.size());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        for (std::size_t i = 0; i < watches.size(); ++i) seen[i] = seen[i] || watches[i]->Opened();
        // Returns as soon as every port has been seen, polling every 10 ms for up to 20 s.
        if (std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // FAIL() returns only from this helper. The calling test records the failure and carries on.
    FAIL() << "the ports were not opened";
}

// Whatever the spelling of the password key (PWD, Password, pwd, Pwd, or with spaces around it),
// its value must become ***. This includes a braced value with an escaped }} and a last pair with
// no trailing semicolon; a string with no password is left as it is.
TEST(ConnectionSecrets, ArePasswordValuesMaskedInEverySpelling) {
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"DSN=line3;UID=st;PWD=abc;", "DSN=line3;UID=st;PWD=***;"},
        {"Driver={PostgreSQL Unicode};Password=x y;Server=db", "Driver={PostgreSQL Unicode};Password=***;Server=db"},
        {"pwd={a;b}}c};uid=st", "pwd=***;uid=st"},
        {"UID=st; PWD = secret", "UID=st; PWD =***"},
        {"DSN=line3", "DSN=line3"},
        {"Server=db;Pwd=last", "Server=db;Pwd=***"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskConnectionSecrets(c.given), c.shown) << c.given;
}

TEST(RecordSpool, KeepsWholeLinesInOrderUntilConfirmedAndIgnoresAStaleSender) {
    TempFolder folder;
    const std::string path = folder / "spool.jsonl";
    // The file starts with three whole lines and a torn fourth line that has no newline.
    WriteFile(path, "{\"a\": 1}\n{\"b\": 2}\n{\"c\": 3}\n{\"torn");
    RecordSpool spool(path);
    // Opening a spool with a torn tail gives a notice and puts the torn text in path.torn. Only
    // the whole lines are left waiting.
    ASSERT_TRUE(spool.Notice().has_value());
    EXPECT_EQ(ReadFile(path + ".torn"), "{\"torn");
    EXPECT_EQ(spool.Waiting(), (std::vector<std::string>{"{\"a\": 1}\n", "{\"b\": 2}\n", "{\"c\": 3}\n"}));
    // Confirm removes matching lines from the front of what waits. The repeated confirm of the
    // same line then finds "b" at the front and removes nothing.
    spool.Confirm("{\"a\": 1}\n");
    // A second sender that sent the same first line confirms nothing more.
    spool.Confirm("{\"a\": 1}\n");
    // Add appends after the lines still waiting, so file order is kept.
    spool.Add("{\"d\": 4}\n");
    EXPECT_EQ(spool.Waiting(), (std::vector<std::string>{"{\"b\": 2}\n", "{\"c\": 3}\n", "{\"d\": 4}\n"}));
    spool.Confirm(std::vector<std::string>{"{\"b\": 2}\n", "{\"c\": 3}\n", "{\"d\": 4}\n"});
    EXPECT_TRUE(spool.Waiting().empty());
    // Once every line is confirmed, the file itself is emptied, and a later Add starts a new queue
    // in it.
    EXPECT_EQ(ReadFile(path), "") << "a spool with nothing waiting is emptied";
    spool.Add("{\"e\": 5}\n");
    EXPECT_EQ(spool.Waiting(), (std::vector<std::string>{"{\"e\": 5}\n"}));
}

class PostgresStation : public ::testing::Test {
protected:
    // Each test gets its own PostgreSQL server with tables made by --init-database and a counter
    // starting at 1000, plus a 150000-byte image in the temporary folder.
    void SetUp() override {
        server_ = std::make_unique<PostgresServer>();
        const Finished init = RunCommand({"--database", server_->Connection(), "--init-database", "--serial-start", "1000"},
                                         folder_.Path());
        ASSERT_EQ(init.status, 0) << init.out << init.err;
        // The init run must report making m256_units before any station runs against this server.
        ASSERT_TRUE(Mentions(init.out, "made table m256_units")) << init.out;
        WriteFile(folder_ / "image.bin", MakeImage(150000));
    }
    std::string Db() const { return server_->Connection(); }
    std::string Image() const { return folder_ / "image.bin"; }

    TempFolder folder_;
    std::unique_ptr<PostgresServer> server_;
};

// Two stations run at once, four boards each, on one counter. Station A gets the connection from
// M256PROG_DATABASE and also keeps a local record file; station B reads it from an "@file" with
// mode 0600.
TEST_F(PostgresStation, TwoStationsOfFourSlotsShareOneCounterAndRecordEveryBoard) {
    Board boards[8];
    std::vector<Board*> first, second;
    // Boards 0 to 3 go to the first station and boards 4 to 7 to the second.
    for (int i = 0; i < 8; ++i) (i < 4 ? first : second).push_back(&boards[i]);
    // The connection string comes from the environment for one station and from a private
    // file for the other: neither puts the password on a command line.
    WriteFile(folder_ / "db", Db() + "\n");
    ::chmod((folder_ / "db").c_str(), 0600);
    const std::vector<std::string> serial{"--serial-at", "0x3D000"};
    std::vector<std::string> a = serial, b = serial;
    a.insert(a.end(), {"--spool", folder_ / "spool a.jsonl", "--record", folder_ / "local a.jsonl"});
    b.insert(b.end(), {"--spool", folder_ / "spool b.jsonl", "--database", "@" + (folder_ / "db")});
    TempFolder outA, outB;
    Command stationA(StationArguments(first, a, Image()), outA.Path(), {"M256PROG_DATABASE=" + Db()});
    Command stationB(StationArguments(second, b, Image()), outB.Path());
    std::string cmdline;
    // The command lines are read from /proc while both stations run, so the password check at the
    // end can cover them too.
    for (const Command* station : {&stationA, &stationB}) cmdline += ReadFile("/proc/" + std::to_string(station->Pid()) + "/cmdline");
    const Finished doneA = stationA.Wait();
    const Finished doneB = stationB.Wait();
    ASSERT_EQ(doneA.status, 0) << doneA.out << doneA.err;
    ASSERT_EQ(doneB.status, 0) << doneB.out << doneB.err;

    std::set<std::uint64_t> flashed;
    for (const Board& board : boards) {
        // Each simulator is stopped before its flash is read, so the serial is read from flash
        // that no longer changes.
        board.device->Stop();
        ASSERT_TRUE(board.Serial().has_value());
        flashed.insert(*board.Serial());
    }
    std::set<std::uint64_t> expected;
    // Eight boards on a counter starting at 1000 must hold exactly 1000 to 1007: no number is used
    // twice and none is skipped across the two stations.
    for (std::uint64_t n = 1000; n < 1008; ++n) expected.insert(n);
    EXPECT_EQ(flashed, expected) << "unique and contiguous";

    const std::vector<SqlRow> units = Query(Db(), "SELECT serial, result, slot, counter_name FROM m256_units");
    ASSERT_EQ(units.size(), 8u);
    std::set<std::uint64_t> recorded;
    for (const SqlRow& row : units) {
        recorded.insert(static_cast<std::uint64_t>(Number(row[0])));
        EXPECT_EQ(row[1], "success");
        EXPECT_EQ(row[3], "default");
    }
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(Query(Db(), "SELECT COUNT(*) FROM m256_serials")[0][0], "8");
    // Eight numbers were taken and the counter is left at 1008, one past the last number handed
    // out.
    EXPECT_EQ(Query(Db(), "SELECT next_value FROM m256_counters WHERE name = 'default'")[0][0], "1008");
    EXPECT_TRUE(Mentions(doneA.out + doneA.err, "every record is in the database"));

    // The station's local copy names the same units: importing it adds nothing.
    const Finished import = RunCommand({"--database", Db(), "--import", folder_ / "local a.jsonl"}, folder_.Path());
    EXPECT_EQ(import.status, 0) << import.err;
    // Importing station A's local file of four units adds none, so every local record matches a
    // row the station already wrote.
    EXPECT_TRUE(Mentions(import.out, "0 units added, 4 already there")) << import.out;

    // The password must appear in neither command line, no output stream, the local record, or
    // either spool.
    for (const std::string& text : {cmdline, doneA.out, doneA.err, doneB.out, doneB.err, ReadFile(folder_ / "local a.jsonl"),
                                    ReadFile(folder_ / "spool a.jsonl"), ReadFile(folder_ / "spool b.jsonl")})
        EXPECT_FALSE(Mentions(text, kStationPassword)) << text;
}

// The reset wait holds both boards. The server is stopped once both ports are open, and the run
// must spool both records without sending an image to any board or taking a number.
TEST_F(PostgresStation, AServerThatCrashesMidShiftCostsNoRecordAndNoNumber) {
    Board one, two;
    std::vector<std::unique_ptr<OpenWatch>> watches;
    watches.push_back(std::make_unique<OpenWatch>(one.Port()));
    watches.push_back(std::make_unique<OpenWatch>(two.Port()));
    const std::string spool = folder_ / "spool.jsonl";
    // The reset's wait holds each board between its port's opening and its number.
    Command shift(StationArguments({&one, &two}, {"--serial-at", "0x3D000", "--database", Db(), "--spool", spool,
                                                  "--reset", "W3000", "--database-timeout", "2"},
                                   Image()),
                  folder_.Path());
    WaitForOpens(watches);
    // Stopping here puts the server failure after the ports are open but before any board is
    // numbered.
    server_->Stop();
    const Finished down = shift.Wait();
    // The run ends with status 4 and reports both records as waiting in the spool.
    EXPECT_EQ(down.status, 4) << down.out << down.err;
    EXPECT_TRUE(Mentions(down.err, "nothing was sent to this board")) << down.err;
    EXPECT_TRUE(Mentions(down.err, "2 records wait in the spool " + spool)) << down.err;
    // No packets reached either simulator, so no image was sent to either board.
    EXPECT_EQ(one.device->GetRecords().packetsReceived + two.device->GetRecords().packetsReceived, 0u);
    EXPECT_EQ(Lines(ReadFile(spool)).size(), 2u);

    server_->Start();
    // The next run sends what waits before its own board's line, and its board takes the
    // counter's next number: the crashed boards took none.
    Board three;
    // This run uses the same spool, so it sends the two waiting records before its own board's
    // line.
    const Finished up = RunCommand(StationArguments({&three}, {"--serial-at", "0x3D000", "--database", Db(), "--spool", spool},
                                                    Image()),
                                   folder_.Path());
    ASSERT_EQ(up.status, 0) << up.out << up.err;
    three.device->Stop();
    // 1000 is the counter's first value, so the two crashed boards took no number.
    EXPECT_EQ(three.Serial(), 1000u);
    const std::vector<SqlRow> units = Query(Db(), "SELECT result, serial FROM m256_units ORDER BY end_time");
    ASSERT_EQ(units.size(), 3u);
    // Ordered by end time, the two spooled records come first with result image-error and no
    // serial, and the new board's success comes last.
    EXPECT_EQ(units[0][0], "image-error");
    EXPECT_EQ(units[0][1], std::nullopt);
    EXPECT_EQ(units[2][0], "success");
    EXPECT_EQ(Query(Db(), "SELECT COUNT(*) FROM m256_serials")[0][0], "1");

    // Sent again by hand: nothing is doubled.
    const Finished resend = RunCommand({"--database", Db(), "--send-spool", "--spool", spool}, folder_.Path());
    EXPECT_EQ(resend.status, 0) << resend.err;
    // The successful run already emptied the spool, so sending it by hand sends nothing and the
    // unit count stays at 3.
    EXPECT_TRUE(Mentions(resend.out, "sent 0 records")) << resend.out;
    EXPECT_EQ(Query(Db(), "SELECT COUNT(*) FROM m256_units")[0][0], "3");
}

// Each case must be refused before any port is opened, with status 64, a message naming the cause,
// and no password in the output.
TEST_F(PostgresStation, RefusalsSayWhatIsWrongAndNeverThePassword) {
    Board board;
    // The wrong password contains the real one as a suffix, so an error text that echoed it would
    // fail the password check.
    WriteFile(folder_ / "wrong", server_->Connection("factory", "not-the-" + std::string(kStationPassword)) + "\n");
    ::chmod((folder_ / "wrong").c_str(), 0600);
    WriteFile(folder_ / "open", Db() + "\n");
    ::chmod((folder_ / "open").c_str(), 0644);
    // An empty database owned by the station user gives a connection that works but has no tables.
    server_->Admin("postgres", "CREATE DATABASE empty OWNER station");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;
        std::string says;
    } cases[] = {
        {"a wrong password", {"--database", "@" + (folder_ / "wrong")}, {}, 64, "password authentication failed"},
        {"no tables", {}, {"M256PROG_DATABASE=" + server_->Connection("empty")}, 64,
         "has no table m256_counters (make the tables once with --init-database)"},
        {"no counter of that name", {"--database", Db(), "--serial-counter", "line9"}, {}, 64,
         "no counter 'line9' (give --serial-start N to make it)"},
        {"a file others may read", {"--database", "@" + (folder_ / "open"), "--serial-counter", "line9"}, {}, 64,
         "may be read by other users of this machine"},
        {"no database", {"--serial-counter", "line9"}, {}, 64, "--serial-counter needs --database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The watch is made before each run, so any opening of the board's port during that run is
        // seen.
        OpenWatch watch(board.Port());
        std::vector<std::string> more{"--serial-at", "0x3D000"};
        more.insert(more.end(), c.arguments.begin(), c.arguments.end());
        const Finished done = RunCommand(StationArguments({&board}, more, Image()), folder_.Path(), c.environment);
        EXPECT_EQ(done.status, c.status) << done.err;
        EXPECT_TRUE(Mentions(done.err, c.says)) << done.err;
        EXPECT_FALSE(Mentions(done.out + done.err, kStationPassword)) << done.out << done.err;
        EXPECT_FALSE(watch.Opened()) << "no port is touched";
    }
}

// Another session locks the counter's row and sleeps 60 s, so the station's counter update blocks.
// A SIGTERM must then end the station within seconds with status 130.
TEST_F(PostgresStation, AStopDuringAStalledQueryEndsTheStationAtOnce) {
    Board board;
    // Another session holds the counter's row: the station's update waits for it.
    const std::string hold = server_->AdminCommand(
        "factory", "BEGIN; UPDATE m256_counters SET next_value = next_value; SELECT pg_sleep(60);");
    // The holding session runs in a forked shell, so it keeps its lock while this test goes on.
    // Exit status 127 marks a failed exec.
    const pid_t holdPid = ::fork();
    if (holdPid == 0) {
        ::execl("/bin/sh", "sh", "-c", hold.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Gives the holding session half a second to take the row lock before the station starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::unique_ptr<OpenWatch>> watches;
    watches.push_back(std::make_unique<OpenWatch>(board.Port()));
    Command station(StationArguments({&board}, {"--serial-at", "0x3D000", "--database", Db(), "--database-timeout", "60"},
                                     Image()),
                    folder_.Path());
    WaitForOpens(watches);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // well into the wait for the row
    const auto stoppedAt = std::chrono::steady_clock::now();
    station.Signal(SIGTERM);
    const Finished done = station.Wait();
    const auto took = std::chrono::steady_clock::now() - stoppedAt;
    ::kill(holdPid, SIGTERM);
    ::waitpid(holdPid, nullptr, 0);
    // Ends any server session still running pg_sleep, so the lock is gone before the queries below
    // run.
    server_->Admin("postgres", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep%' AND pid <> pg_backend_pid()");
    EXPECT_EQ(done.status, 130) << done.out << done.err;
    // The cancel is asked for within 10 ms and given up after 0.5 s; a busy machine adds its own.
    EXPECT_LT(took, std::chrono::seconds(3)) << "not the 60 s query time-out";
    // No packets and no serial rows show that the stop came before an image was sent or a number
    // was taken.
    EXPECT_EQ(board.device->GetRecords().packetsReceived, 0u);
    EXPECT_EQ(Query(Db(), "SELECT COUNT(*) FROM m256_serials")[0][0], "0");
}

// Runs the same station against SQLite through its ODBC driver, with a counter named line2 that
// starts at 7.
TEST(SqliteStation, RunsTheSameStationOnAFile) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    const std::string db = "Driver=SQLite3;Database=" + (folder / "line.db") + ";";
    const Finished init = RunCommand({"--database", db, "--init-database", "--serial-counter", "line2", "--serial-start", "7"},
                                     folder.Path());
    ASSERT_EQ(init.status, 0) << init.err;
    Board one, two;
    const Finished done = RunCommand(StationArguments({&one, &two}, {"--serial-at", "0x3D000", "--database", db,
                                                                     "--serial-counter", "line2", "--spool",
                                                                     folder / "spool.jsonl", "--record",
                                                                     folder / "local.jsonl"},
                                                      folder / "image.bin"),
                                     folder.Path());
    ASSERT_EQ(done.status, 0) << done.out << done.err;
    std::set<std::int64_t> serials;
    for (const SqlRow& row : Query(db, "SELECT serial, result, counter_name FROM m256_units")) {
        serials.insert(Number(row[0]));
        EXPECT_EQ(row[1], "success");
        EXPECT_EQ(row[2], "line2");
    }
    EXPECT_EQ(serials, (std::set<std::int64_t>{7, 8}));
    // Two boards on a counter starting at 7 take 7 and 8, which leaves next_value at 9.
    EXPECT_EQ(Query(db, "SELECT next_value FROM m256_counters WHERE name = 'line2'")[0][0], "9");
    // A second import of a record file adds nothing.
    const Finished import = RunCommand({"--database", db, "--import", folder / "local.jsonl"}, folder.Path());
    EXPECT_TRUE(Mentions(import.out, "0 units added, 2 already there")) << import.out << import.err;
}

}  // namespace
