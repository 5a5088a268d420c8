// The command line's own pieces: options over the stored settings, the log that holds back
// a line the converter may still extend, the JSON text, and the framing of worker reports.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "cli/board_report.h"
#include "cli/command_line.h"
#include "workers/front_log.h"
#include "cli/host_system.h"
#include "cli/human_output.h"
#include "cli/json_report.h"
#include "workers/report_channel.h"
#include "image/converter_lines.h"

namespace {

// Each case lays one command line over the same stored settings and checks every field, so an
// option not given must leave the stored value alone: the expected custom rate stays 9600 except
// where "--baud=250000", a rate with no named constant, turns the rate into brCustom.
TEST(CommandLineOptions, PutTheLineOptionsOverTheStoredSettings) {
    // Stop bits and flow are not set here, and every case without those options expects one stop
    // bit and no flow control.
    PortSettings stored;
    stored.Port = "ttyUSB3";
    stored.BaudRate = br9600;
    stored.Parity.Bits = prEven;
    const struct {
        std::vector<std::string> arguments;
        TBaudRate rate;
        std::int32_t custom;
        TParityBits parity;
        TStopBits stop;
        std::string flow;
    } cases[] = {
        {{"x.bin"}, br9600, 9600, prEven, sbOneStopBit, "None"},
        {{"-b", "115200", "x.bin"}, br115200, 9600, prEven, sbOneStopBit, "None"},
        {{"--baud=250000", "x.bin"}, brCustom, 250000, prEven, sbOneStopBit, "None"},
        {{"--parity", "mark", "--stop-bits", "1.5", "x.bin"}, br9600, 9600, prMark, sbOne5StopBits, "None"},
        {{"--flow", "hardware", "x.bin"}, br9600, 9600, prEven, sbOneStopBit, "Hardware"},
        {{"--flow=software", "x.bin"}, br9600, 9600, prEven, sbOneStopBit, "Software"},
    };
    for (const auto& c : cases) {
        // The first argument names the case in a failure; for the plain case that is "x.bin".
        SCOPED_TRACE(c.arguments[0]);
        const PortSettings s = WithLineOptions(stored, ParseCommandLine(c.arguments));
        EXPECT_EQ(s.Port, "ttyUSB3");
        EXPECT_EQ(s.BaudRate, c.rate);
        EXPECT_EQ(s.CustomBaudRate, c.custom);
        EXPECT_EQ(s.Parity.Bits, c.parity);
        EXPECT_EQ(s.StopBits, c.stop);
        // Flow is checked through two flags: "Hardware" sets only OutCTSFlow, "Software" only
        // XonXoffOut, "None" neither.
        EXPECT_EQ(s.FlowControl.OutCTSFlow, c.flow == "Hardware");
        EXPECT_EQ(s.FlowControl.XonXoffOut, c.flow == "Software");
    }
    // A port named once by name and once by path is one port.
    EXPECT_THROW(ParseCommandLine({"-p", "ttyUSB0", "-p", "/dev/ttyUSB0", "x.bin"}), UsageError);
    // After "--" no argument is read as an option, so an image name that starts with a dash, and
    // the space in it, reach the image as written.
    EXPECT_EQ(ParseCommandLine({"-p", "ttyUSB0", "--", "-odd name.bin"}).image, "-odd name.bin");
    // A network port's name is no path: it is left as written.
    EXPECT_EQ(DeviceIdentity("rfc2217://host:4000/./x"), "rfc2217://host:4000/./x");
    // A bare tty name gains the /dev/ prefix, which is why "ttyUSB0" and "/dev/ttyUSB0" above
    // count as one port.
    EXPECT_EQ(DeviceIdentity("ttyS0"), "/dev/ttyS0");

    // The timeout is taken in seconds with a fraction, so 2.5 becomes 2500 ms; "--max-resends=0"
    // is a limit of zero, not the absence of one.
    const CommandLine limited = ParseCommandLine({"--timeout", "2.5", "--max-resends=0", "x.bin"});
    EXPECT_EQ(limited.limits.time, std::chrono::milliseconds(2500));
    EXPECT_EQ(limited.limits.resendsPerBlock, 0u);
    const CommandLine unlimited = ParseCommandLine({"x.bin"});
    // Both limits are read as booleans here: a command line without the options must leave them
    // unset, which is how an explicit zero is told apart from no limit.
    EXPECT_FALSE(unlimited.limits.time || unlimited.limits.resendsPerBlock) << "both are off by default";
}

// The help is wrapped at 88 columns, whatever the system's own words (its port names, how a
// stop is asked for) put into it.
TEST(HelpText, KeepsWithinItsWrapWidth) {
    // The help is walked one line at a time, each line measured in characters rather than bytes.
    const std::string help = HelpText();
    std::size_t from = 0;
    while (from < help.size()) {
        std::size_t end = help.find('\n', from);
        // A last line with no newline after it is still measured.
        if (end == std::string::npos) end = help.size();
        const std::string line = help.substr(from, end - from);
        // Only bytes that do not start with the bits 10 are counted, so each UTF-8 character
        // counts once: "Адрес" is 10 bytes but 5 columns.
        const auto columns = std::count_if(line.begin(), line.end(),
                                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        EXPECT_LE(columns, 88) << line;
        // Stepping past the newline; after the last line this goes beyond size() and ends the
        // loop.
        from = end + 1;
    }
}

// One board moves 25600 at 2 s; at 3 s the line carries an estimate of time left, at 600 s it
// carries none and says how long since the last progress, 600 − 2 = 598 s, not since the start.
TEST(ProgressLine, GivesNoEstimateWhileNothingMoves) {
    // Output goes to /dev/null because the test reads the line from ProgressLine, not from the
    // stream.
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    HumanOutput out(sink, false, false, {"ttyUSB0"});
    const HumanOutput::Time t0{};
    out.BoardStarted(0, t0);
    out.Progress(0, 25600, t0 + std::chrono::seconds(2));
    const std::string moving = out.ProgressLine(0, t0 + std::chrono::seconds(3));
    EXPECT_NE(moving.find(" left"), std::string::npos) << moving;
    const std::string still = out.ProgressLine(0, t0 + std::chrono::seconds(600));
    EXPECT_EQ(still.find(" left"), std::string::npos) << still;
    EXPECT_NE(still.find("no progress for 598 s"), std::string::npos) << still;
    std::fclose(sink);
}

// What a terminal shows: English block names in the progress line, a port name's newline
// escaped, and no progress line drawn again under a board's verdict.
TEST(ProgressLine, EndsWithTheVerdictAndShowsNamesOnOneLine) {
    // A temporary file stands in for the screen so that all that was drawn can be read back after
    // rewind.
    std::FILE* screen = std::tmpfile();
    ASSERT_NE(screen, nullptr);
    // Board 0's port name holds a raw newline, which the output must escape.
    HumanOutput out(screen, true, false, {"/dev/tty\nUSB0", "ttyUSB1"});
    const HumanOutput::Time t0{};
    const auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
    out.BoardStarted(0, at(0));
    out.BoardStarted(1, at(0));
    // The address arrives as a Russian line; the progress line must show it as "block 0x3DF00"
    // without the Russian word.
    out.Address(0, "Адрес: 0x3DF00");
    out.Progress(0, 2560, at(100));
    out.Tick(at(200));
    // Board 0's verdict arrives between ticks; the ticks after it at 400 and 600 ms must not draw
    // that board's progress line again.
    out.Line(0, "Программирование успешно завершено.");
    out.Tick(at(400));
    out.Tick(at(600));
    std::rewind(screen);
    std::string shown;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, screen)) > 0;) shown.append(chunk, n);
    std::fclose(screen);

    // The escaped name followed by two spaces is the form of a progress line; the verdict uses the
    // name and a colon.
    EXPECT_NE(shown.find("/dev/tty\\nUSB0  "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("/dev/tty\nUSB0"), std::string::npos) << "no raw newline in a name";
    EXPECT_NE(shown.find("block 0x3DF00"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Адрес"), std::string::npos) << shown;
    const std::size_t verdict = shown.find("/dev/tty\\nUSB0: Программирование успешно завершено.");
    ASSERT_NE(verdict, std::string::npos) << shown;
    // Searching only from the verdict onward: board 0's progress line may appear before it, but
    // not after.
    EXPECT_EQ(shown.find("/dev/tty\\nUSB0  ", verdict), std::string::npos) << "drawn again after the verdict";
    EXPECT_NE(shown.find("ttyUSB1  ", verdict), std::string::npos) << "the other board's line goes on";
}

// "hex2bin: wro" ends with no newline, so it is held and not shown; the chunk that completes it
// joins the text received so far, and the finished line is shown before the line appended after
// it. Settle lets the last line go.
TEST(FrontLog, HoldsTheLastLineUntilTheConverterHasFinishedIt) {
    std::vector<std::string> shown;
    FrontLog log([&](const std::string& line) { shown.push_back(line); }, true);
    log.AppendLine("Загружаю файл: a.hex");
    JoinChunkIntoLog("", "hex2bin: wro", log);
    EXPECT_EQ(shown, std::vector<std::string>{"Загружаю файл: a.hex"});
    JoinChunkIntoLog("hex2bin: wro", "te 5 bytes\n", log);
    log.AppendLine("Прочитано: 5 байт");
    log.Settle();
    EXPECT_EQ(shown, (std::vector<std::string>{"Загружаю файл: a.hex", "hex2bin: wrote 5 bytes", "Прочитано: 5 байт"}));
}

// A stop signal counts against a board only while its verdict is not in.
TEST(CommandExitStatus, AVerdictThatIsInOutlivesALateStop) {
    // Each report sets only the result and message, so the status depends on the results and the
    // stop flag alone.
    const auto board = [](BoardResult result, const std::string& message) {
        BoardReport report;
        report.result = result;
        report.message = message;
        return report;
    };
    const BoardReport success = board(BoardResult::Success, "Программирование успешно завершено.");
    const BoardReport failure = board(BoardResult::DeviceFailure, "Ошибка программирования!!!!!");
    const BoardReport silent = board(BoardResult::NoAnswer, "Нет ответа от устройства.");
    const BoardReport stopped = board(BoardResult::Stopped, "stopped at block 0x3DF00, 0 %");
    const BoardReport dropped = board(BoardResult::PortError, "ReadFile function failed (win error code: 5).");
    const BoardReport timedOut = board(BoardResult::Timeout, "timed out after 3 s at block 0x3DF00, 0 %");
    // With a stop, boards that ended Stopped, PortError or Timeout give 130 even beside a success,
    // while verdicts already in keep their own status (0, 1, 2); without a stop the same PortError
    // gives 3, and timeout with a failure gives 5.
    struct Case {
        std::vector<BoardReport> reports;
        bool stop;
        int status;
    } cases[] = {
        {{success}, true, 0},
        {{success, success}, true, 0},
        {{failure}, true, 1},
        {{silent, success}, true, 2},
        {{success, stopped}, true, 130},
        {{success, dropped}, true, 130},
        {{timedOut}, true, 130},
        {{success, dropped}, false, 3},
        {{success, timedOut, failure}, false, 5},
    };
    for (const Case& c : cases) {
        std::string what;
        // Result names are gathered so that a failure shows which mix of boards gave the wrong
        // status.
        for (const BoardReport& r : c.reports) what += std::string(ResultName(r.result)) + " ";
        EXPECT_EQ(CommandExitStatus(c.reports, c.stop), c.status) << what << (c.stop ? "with a stop" : "");
    }
}

// Quotes in the port name must be escaped, and the bytes 0xFF 0xFE, which are not UTF-8, come back
// as two U+FFFD replacement characters; a missing CRC becomes null.
TEST(JsonReport, IsValidJsonWhateverTheNamesHold) {
    BoardReport board;
    board.port = "/dev/pts/\"7\"";
    board.result = BoardResult::PortError;
    board.message = "Unable to open com port (win error code: 2).";
    const std::string image = std::string("odd\tname \xff\xfe.hex");  // not UTF-8
    const nlohmann::json parsed = nlohmann::json::parse(JsonReport(image, std::nullopt, 3, {board}));
    EXPECT_EQ(parsed["image"], "odd\tname \xEF\xBF\xBD\xEF\xBF\xBD.hex");
    EXPECT_TRUE(parsed["crc"].is_null());
    EXPECT_EQ(parsed["boards"][0]["port"], board.port);
    EXPECT_EQ(parsed["boards"][0]["result"], "port-error");
}

// Scripts read the report as it has always been written, byte for byte: spacing, three
// decimals for times, \u escapes for control characters, UTF-8 as it is.
TEST(JsonReport, KeepsItsExactFormat) {
    // Board b fills every field; board c sets only port and result, so the second object shows the
    // defaults: empty strings, zero counts, 0.000 times and null CRC and serial.
    BoardReport b;
    b.port = "COM3 \"a\\b\"";
    b.result = BoardResult::Success;
    b.message = "Программирование успешно завершено.\n\b\f\x7f\x1f\t\r";
    b.seconds = 46.125;
    b.cpuSeconds = 0.5;
    b.blocksWritten = 992;
    b.resends = 3;
    b.crc = "0x1A2B";
    b.serial = 7;
    BoardReport c;
    c.port = "/dev/ttyUSB1";
    c.result = BoardResult::PortError;
    EXPECT_EQ(JsonReport("fw.bin", std::string("0x1A2B"), 3, {b, c}, {"line \"one\""}),
              R"({"image": "fw.bin", "crc": "0x1A2B", "exit_status": 3, "converter_output": ["line \"one\""], )"
              R"("warnings": [], )"
              R"("boards": [{"port": "COM3 \"a\\b\"", "result": "success", )"
              R"("message": "Программирование успешно завершено.\n\u0008\u000c\u007f\u001f\t\r", "advice": "", )"
              R"("seconds": 46.125, "cpu_seconds": 0.500, "blocks_written": 992, "resends": 3, "block_failures": 0, )"
              R"("crc": "0x1A2B", "serial": 7}, {"port": "/dev/ttyUSB1", "result": "port-error", "message": "", )"
              R"("advice": "", "seconds": 0.000, "cpu_seconds": 0.000, "blocks_written": 0, "resends": 0, )"
              R"("block_failures": 0, "crc": null, "serial": null}]})");
}

// A line and an encoded report go through a real pipe; the write end is closed so the read loop
// below stops at end of file.
TEST(ReportChannel, MessagesSurviveBeingCutAnywhere) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ReportWriter writer(ends[1]);
    BoardReport sent;
    sent.result = BoardResult::NoAnswer;
    sent.message = "Нет ответа от устройства.\twith a tab";
    sent.advice = "first line\n\t2 more\t7 lines";  // digits and tabs where the length went
    sent.seconds = 47.25;
    sent.blocksWritten = 992;
    sent.resends = 3;
    writer.Send(ReportKind::Line, "CRC=0x1A2B");
    writer.Send(ReportKind::Result, EncodeReport(sent));
    ::close(ends[1]);
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);

    ReportReader reader;
    std::vector<ReportMessage> got;
    for (char byte : bytes) {  // one byte at a time: the worst a pipe can do
        reader.Feed(&byte, 1);
        while (std::optional<ReportMessage> m = reader.Next()) got.push_back(*m);
    }
    // However the bytes are cut, exactly two messages come out, in the order sent.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "CRC=0x1A2B");
    // The report survives encoding and decoding with its tabs, newline and digits intact.
    const std::optional<BoardReport> report = DecodeReport(got[1].text);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->result, BoardResult::NoAnswer);
    EXPECT_EQ(report->message, sent.message);
    EXPECT_EQ(report->advice, sent.advice);
    EXPECT_DOUBLE_EQ(report->seconds, 47.25);
    EXPECT_EQ(report->blocksWritten, 992u);
    EXPECT_EQ(report->resends, 3u);
}

// A block's progress and address are held back until the worker would wait anyway: they
// leave with the next message sent or at a flush, in the order given, and not before.
TEST(ReportChannel, HeldMessagesLeaveInOrderWithTheNextSendOrFlush) {
    // The read end does not block, so arrived() stops reading when the pipe is empty instead of
    // waiting.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    ReportWriter writer(ends[1]);
    ReportReader reader;
    const auto arrived = [&] {
        std::vector<std::string> texts;
        char buffer[256];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) reader.Feed(buffer, static_cast<std::size_t>(n));
        while (std::optional<ReportMessage> m = reader.Next()) texts.push_back(static_cast<char>(m->kind) + m->text);
        return texts;
    };
    writer.Hold(ReportKind::Progress, "256");
    writer.Hold(ReportKind::Address, "Адрес: 0x3DE00");
    // Held messages are not written yet, so nothing can be read.
    EXPECT_TRUE(arrived().empty());
    // The send carries both held messages out first, in the order they were held.
    writer.Send(ReportKind::Line, "Сбой блока памяти");
    EXPECT_EQ(arrived(), (std::vector<std::string>{"P256", "AАдрес: 0x3DE00", "LСбой блока памяти"}));
    writer.Hold(ReportKind::Progress, "512");
    // The first flush writes the held progress; the second finds nothing held and writes nothing,
    // so only P512 arrives.
    writer.Flush();
    writer.Flush();  // nothing more is held
    EXPECT_EQ(arrived(), (std::vector<std::string>{"P512"}));

    ::close(ends[0]);
    // With the read end closed a write fails; SIGPIPE is ignored so the write fails with EPIPE
    // instead of ending the test, and the old handler is put back after.
    const auto before = std::signal(SIGPIPE, SIG_IGN);  // a worker ignores it (StopSignals)
    writer.Hold(ReportKind::Progress, "768");
    EXPECT_FALSE(writer.Broken());  // held: nothing has been written yet
    writer.Flush();
    // The flush makes the first write to the closed pipe, and that failure marks the writer
    // broken.
    EXPECT_TRUE(writer.Broken());
    std::signal(SIGPIPE, before);
    ::close(ends[1]);
}

}  // namespace
