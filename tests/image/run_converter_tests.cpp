#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "image/run_converter.h"
#include "programming/log.h"
#include "tests/image/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;
using SteadyTime = std::chrono::steady_clock;

long MillisecondsSince(SteadyTime::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::now() - start).count());
}

class RunConverterTest : public testing::Test {
protected:
    MemoryLog RunScript(const std::vector<std::string>& commands) {
        WriteScript(dir.Path("main.hex"), commands);
        MemoryLog log;
        RunConverter(FAKE_CONVERTER, dir.Path("main.hex"), dir.Path("main.bin"), log);
        ExpectNoChildLeft();
        return log;
    }
    // Every program started has been reaped: no zombie stays behind.
    static void ExpectNoChildLeft() {
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    TempDir dir;
};

TEST_F(RunConverterTest, ProgramEndingInItsFirstPassIsLoggedWhole) {
    const MemoryLog log = RunScript({Out("reading\r\nwriting\r\n"), Out("done")});
    EXPECT_EQ(log.Lines(), (Lines{"reading", "writing", "done"}));
}

TEST_F(RunConverterTest, ProgramThatWritesNothingAddsNoLines) {
    const MemoryLog log = RunScript({"pause 150"});
    EXPECT_TRUE(log.Lines().empty());
}

// 1 MiB is far more than the pipe holds: the program is held up until the passes empty it,
// and lines cut at pass boundaries are joined again.
TEST_F(RunConverterTest, OutputLargerThanThePipeArrivesComplete) {
    constexpr std::size_t total = 1 << 20;
    const MemoryLog log = RunScript({"flood " + std::to_string(total)});
    ASSERT_EQ(log.LineCount(), total / 16);
    for (std::size_t i = 0; i < log.LineCount(); ++i) {
        if (log.LineAt(i) != "0123456789ABCDE") {
            FAIL() << "line " << i << " is \"" << log.LineAt(i) << "\"";
        }
    }
}

TEST_F(RunConverterTest, PathsWithBlanksQuotesAndShellCharactersArriveWhole) {
    const std::string source = dir.Path("my fw; $HOME \"q\" 'x'.hex");
    const std::string target = dir.Path("my fw; $HOME \"q\" 'x'.bin");
    WriteScript(source, {"args"});
    MemoryLog log;
    RunConverter(FAKE_CONVERTER, source, target, log);
    EXPECT_EQ(log.Lines(), (Lines{"argc=3", std::string("argv[0]=") + FAKE_CONVERTER,
                                  "argv[1]=" + source, "argv[2]=" + target}));
}

// The program must not read the tool's input, write into its error stream, or inherit
// the pipe's read end or any other descriptor the tool holds.
TEST_F(RunConverterTest, ProgramGetsOnlyThePipeAndNullStreams) {
    const int inheritable = ::dup(1);  // no close-on-exec flag
    ASSERT_GE(inheritable, 0);
    const MemoryLog log = RunScript({"streams"});
    ::close(inheritable);
    EXPECT_EQ(log.Lines(), (Lines{"fd0=/dev/null", "fd2=/dev/null", "extra=none"}));
}

// A helper the program leaves behind keeps the pipe open for seconds; the run still ends
// with the program itself.
TEST_F(RunConverterTest, EndsWithTheProgramNotWithThePipe) {
    const SteadyTime::time_point start = SteadyTime::now();
    const MemoryLog log = RunScript({Out("started helper\n"), "detach 3000"});
    EXPECT_LT(MillisecondsSince(start), 1500);
    EXPECT_EQ(log.Lines(), (Lines{"started helper"}));
}

struct EndCase {
    const char* name;
    std::vector<std::string> script;
    ConverterEnd::Kind kind;
    int code;
    const char* reason;
};

const EndCase Ends[] = {
    {"Converted", {Out("done\n")}, ConverterEnd::Kind::Exited, 0, ""},
    {"ExitStatus", {"exit 3"}, ConverterEnd::Kind::Exited, 3, ""},
    {"Signal", {Out("half"), "kill 9"}, ConverterEnd::Kind::Killed, 9, "Killed"},
};

// Also when whoever started the tool left SIGCHLD ignored, which would discard the status.
TEST_F(RunConverterTest, TellsHowTheProgramEnded) {
    for (const bool ignoredByTheStarter : {false, true}) {
        if (ignoredByTheStarter) std::signal(SIGCHLD, SIG_IGN);
        for (const EndCase& c : Ends) {
            SCOPED_TRACE(std::string(c.name) + (ignoredByTheStarter ? ", SIGCHLD ignored" : ""));
            WriteScript(dir.Path("main.hex"), c.script);
            MemoryLog log;
            const ConverterEnd end = RunConverter(FAKE_CONVERTER, dir.Path("main.hex"), dir.Path("main.bin"), log);
            EXPECT_EQ(end.kind, c.kind);
            EXPECT_EQ(end.code, c.code);
            EXPECT_EQ(end.reason, c.reason);
            EXPECT_EQ(end.Converted(), c.kind == ConverterEnd::Kind::Exited && c.code == 0);
        }
    }
    std::signal(SIGCHLD, SIG_DFL);
}

struct UnstartableCase {
    const char* name;
    enum { Missing, File, Folder } kind;
    const char* content;
    mode_t mode;
    const char* reason;
};

// None of these may start anything: no search, no shell for a file without "#!".
const UnstartableCase Unstartable[] = {
    {"Missing", UnstartableCase::Missing, "", 0, "No such file or directory"},
    {"Folder", UnstartableCase::Folder, "", 0755, "Permission denied"},
    {"NotExecutable", UnstartableCase::File, "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n", 0644,
     "Permission denied"},
    {"ScriptWithoutInterpreterLine", UnstartableCase::File, "echo ran > \"$(dirname \"$0\")/ran\"\n", 0755,
     "Exec format error"},
    {"InterpreterMissing", UnstartableCase::File, "#!/no/such/sh\necho ran > \"$(dirname \"$0\")/ran\"\n", 0755,
     "No such file or directory"},
};

TEST_F(RunConverterTest, ProgramThatCannotStartAddsNothingAndSaysWhy) {
    for (const UnstartableCase& c : Unstartable) {
        SCOPED_TRACE(c.name);
        const std::string program = dir.Path(std::string(c.name) + ".exe");
        if (c.kind == UnstartableCase::File) {
            WriteFile(program, c.content);
            ASSERT_EQ(::chmod(program.c_str(), c.mode), 0);
        }
        if (c.kind == UnstartableCase::Folder) std::filesystem::create_directory(program);
        WriteScript(dir.Path("main.hex"), {Out("converted\n")});
        MemoryLog log;
        log.AppendLine("before");
        const SteadyTime::time_point start = SteadyTime::now();
        const ConverterEnd end = RunConverter(program, dir.Path("main.hex"), dir.Path("main.bin"), log);
        EXPECT_LT(MillisecondsSince(start), 1000);
        ExpectNoChildLeft();
        EXPECT_EQ(end.kind, ConverterEnd::Kind::NotStarted);
        EXPECT_EQ(end.reason, c.reason);
        EXPECT_EQ(log.Lines(), (Lines{"before"}));
        EXPECT_FALSE(std::filesystem::exists(dir.Path("ran")));
    }
}

struct StopCase {
    const char* name;
    std::vector<std::string> script;
};

// A stop ends a converter that would run for a minute within a second: asked first, ended
// outright when it does not listen. What it wrote before is still logged.
const StopCase Stops[] = {
    {"Listens", {Out("started\n"), "pause 60000"}},
    {"IgnoresTheAsking", {Out("started\n"), "deaf 60000"}},
};

TEST_F(RunConverterTest, StopEndsTheProgramWithinASecond) {
    for (const StopCase& c : Stops) {
        SCOPED_TRACE(c.name);
        WriteScript(dir.Path("main.hex"), c.script);
        MemoryLog log;
        const SteadyTime::time_point start = SteadyTime::now();
        const auto stopAfter300Ms = [&] { return MillisecondsSince(start) >= 300; };
        const ConverterEnd end =
            RunConverter(FAKE_CONVERTER, dir.Path("main.hex"), dir.Path("main.bin"), log, stopAfter300Ms);
        EXPECT_LT(MillisecondsSince(start), 1300);
        EXPECT_EQ(end.kind, ConverterEnd::Kind::Stopped);
        ExpectNoChildLeft();
        EXPECT_EQ(log.Lines(), (Lines{"started"}));
    }
}

}  // namespace
