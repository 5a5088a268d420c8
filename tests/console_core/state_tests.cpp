// The console's core driven through the fake face: the control states and their transitions,
// runs stopped, closed and failing at the run's event points, and the gauge.
#include <gtest/gtest.h>

#include <numeric>

#include "core_bench.h"
#include "programming/image.h"
#include "programming/program_device.h"
#include "tests/console_core/run_lines.h"

namespace {

using B = ConsoleButton;

// One row of the state table. `settings` is written as the settings file before the core is
// created, `drive` plays the operator, and the other fields are what the test expects afterwards:
// the notes `drive` took (joined with " | "), the final `ControlState`, the log lines checked with
// `LogMatches`, and the error boxes in the order they were shown.
struct StateCase {
    const char* name;
    std::string settings;
    // What the operator does; it may note what it sees on the way in `seen`.
    std::function<void(CoreBench&, std::vector<std::string>& seen)> drive;
    std::vector<std::string> seen;
    std::string state;
    std::vector<std::string> log;
    std::vector<std::string> errors;
};

// Connects with Button1, then starts programming with Button3, handing the file dialog a
// 200000-byte image. The whole run, up to its disconnect, happens inside these clicks, so callers
// read counters straight after. The bench must be offline first, otherwise Button1 would
// disconnect.
void StartRun(CoreBench& b) {
    b.face.files.emplace_back(b.MakeImage("image.bin", 200000));
    b.Click(B::Button1);
    b.Click(B::Button3);
}

// Formats a note such as "after the stop: Stopping, 30%" from the control state and the face's
// current percentage.
std::string Seen(const CoreBench& b, const char* when) {
    return std::string(when) + ": " + ControlState(b) + ", " + std::to_string(b.face.Percent()) + "%";
}

// The table is built once and kept static, so `ValuesIn` and every test refer to the same rows.
const std::vector<StateCase>& StateCases() {
    static const std::vector<StateCase> cases = {
        {"start", kSettings, [](CoreBench&, auto&) {}, {}, "Offline", {}, {}},
        {"start with a settings load that fails",
         "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"ttyFAKE0\"\n\"BaudRate\"=\"Custom\"\n",
         [](CoreBench&, auto&) {}, {}, "Offline", {}, {"Failed to load settings."}},
        {"connect", kSettings, [](CoreBench& b, auto&) { b.Click(B::Button1); }, {}, "Online", {kConnected}, {}},
        {"connect to a missing port", kSettings,
         [](CoreBench& b, auto&) {
             // The open throws: an error box appears, nothing is logged and the state stays
             // Offline.
             b.port->openResult = FakeComPort::OpenResult::Raises;
             b.Click(B::Button1);
         },
         {}, "Offline", {}, {"Unable to open com port (win error code: 2)"}},
        {"connect, port still closed", kSettings,
         [](CoreBench& b, auto&) {
             // The open returns without throwing but the port is still closed: there is no error
             // box, only a log line naming the port.
             b.port->openResult = FakeComPort::OpenResult::StaysClosed;
             b.Click(B::Button1);
         },
         {}, "Offline", {"Ошибка открытия ttyFAKE0."}, {}},
        {"disconnect", kSettings,
         [](CoreBench& b, auto&) {
             b.Click(B::Button1);
             b.Click(B::Button1);
         },
         {}, "Offline", {kConnected, kOff}, {}},
        {"disconnect that fails", kSettings,
         [](CoreBench& b, auto& seen) {
             b.Click(B::Button1);
             // The second click's close fails. The note taken afterwards shows the port still open
             // although Button1 already reads Подключение again, so the third click has a port to
             // close.
             b.port->closeRaises = true;
             b.Click(B::Button1);
             b.port->closeRaises = false;
             seen.push_back(ControlState(b));
             b.Click(B::Button1);  // the next click tries to close again
         },
         {"open=1 stop=1 b1=Подключение/1 b2=0 b3=Прошить/1"}, "Offline", {kConnected, kOff},
         {"PurgeComm function failed (win error code: 5)"}},
        {"program, dialog cancelled", kSettings,
         [](CoreBench& b, auto& seen) {
             b.Click(B::Button1);
             b.Click(B::Button3);
             // No file is queued, so the dialog gives nothing back. The run asks exactly once and
             // then disconnects (kOff) without logging a load.
             seen.push_back("asked for a file " + std::to_string(b.face.fileDialogs) + " time");
         },
         {"asked for a file 1 time"}, "Offline", {kConnected, kOff}, {}},
        {"program a file that is too short", kSettings,
         [](CoreBench& b, auto&) {
             // 100000 bytes is below what the run accepts, while StartRun's 200000 passes.
             b.face.files.emplace_back(b.MakeImage("short.bin", 100000));
             b.Click(B::Button1);
             b.Click(B::Button3);
         },
         {}, "Offline", {kConnected, "Загружаю файл: short.bin", "Слишком короткий файл!", kOff}, {}},
        {"program a file that is not there", kSettings,
         [](CoreBench& b, auto&) {
             // The path is handed out but the file is never written, so loading stops with "Нет
             // файла!".
             b.face.files.emplace_back(b.folder.Path("missing.bin"));
             b.Click(B::Button1);
             b.Click(B::Button3);
         },
         {}, "Offline", {kConnected, "Загружаю файл: missing.bin", "Нет файла!", kOff}, {}},
        {"run to its end", kSettings,
         [](CoreBench& b, auto& seen) {
             // `Later` queues the note until the face next processes its queue during the run. The
             // state seen there is Running at 0%, not the one at the moment packet 1 is written.
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet == 1) b.face.Later([&b, &seen] { seen.push_back(Seen(b, "while sending")); });
             };
             StartRun(b);
             // A full run writes 992 packets and one start byte and ends at 100%, with the status
             // bar showing the last address.
             seen.push_back(std::to_string(b.port->packets) + " packets, " + std::to_string(b.port->startBytes) +
                            " start byte, " + b.face.status + ", " + std::to_string(b.face.Percent()) + "%");
         },
         {"while sending: Running, 0%", "992 packets, 1 start byte, Адрес: 0x0000, 100%"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kDone, kOff}, {}},
        {"stop while blocks are sent", kSettings,
         [](CoreBench& b, auto& seen) {
             // A stop at packet 300 of 992 leaves the gauge at 30%. No further packet and no start
             // byte follow the stop.
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet == 300)
                     b.face.Later([&b, &seen] {
                         b.Click(B::Button3);
                         seen.push_back(Seen(b, "after the stop"));
                     });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets, " + std::to_string(b.port->startBytes) +
                            " start bytes");
         },
         {"after the stop: Stopping, 30%", "300 packets, 0 start bytes"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kStopped, kOff}, {}},
        {"stop while the line trickles", kSettings,
         [](CoreBench& b, auto& seen) {
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet != 5) return;
                 // From packet 5 on, the line keeps delivering bytes and never goes quiet.
                 // `onTrickle` then reports the running count of trickled bytes, and the stop
                 // lands at 100 of them, still at 0%.
                 b.port->trickles = true;
                 b.port->onTrickle = [&b, &seen](std::size_t trickled) {
                     // Clicked well inside the collection that never falls quiet.
                     if (trickled != 100) return;
                     b.face.Later([&b, &seen] {
                         b.Click(B::Button3);
                         seen.push_back(Seen(b, "after the stop"));
                     });
                 };
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets");
         },
         {"after the stop: Stopping, 0%", "5 packets"}, "Offline", {kConnected, kLoading, kRead, kCrc, kStopped, kOff},
         {}},
        {"stop during the pause", kSettings,
         [](CoreBench& b, auto& seen) {
             // The third sleep falls in the pause after all packets are sent, hence 100%. The stop
             // skips the start byte and adds `StoppedInPauseLine` to the log.
             b.clock.onSleep = [&b, &seen](int sleep) {
                 if (sleep == 3)
                     b.face.Later([&b, &seen] {
                         b.Click(B::Button3);
                         seen.push_back(Seen(b, "after the stop"));
                     });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.clock.sleeps) + " sleeps, " + std::to_string(b.port->startBytes) +
                            " start byte");
         },
         {"after the stop: Stopping, 100%", "3 sleeps, 0 start byte"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kStopped, StoppedInPauseLine, kOff}, {}},
        // A face that lets a click through to a disabled button: the stopping run's line is
        // still its own, so neither a new run nor a disconnect may start before it has ended.
        {"program and disconnect clicked after a stop, before the run has ended", kSettings,
         [](CoreBench& b, auto& seen) {
             // The extra Button3 and Button1 clicks arrive while the run is still stopping. The
             // expected single file dialog, zero start bytes and unchanged log show they start
             // nothing.
             b.clock.onSleep = [&b](int sleep) {
                 if (sleep == 3)
                     b.face.Later([&b] {
                         b.Click(B::Button3);
                         b.Click(B::Button3);
                         b.Click(B::Button1);
                     });
             };
             StartRun(b);
             seen.push_back("asked for a file " + std::to_string(b.face.fileDialogs) + " time, " +
                            std::to_string(b.port->startBytes) + " start bytes");
         },
         {"asked for a file 1 time, 0 start bytes"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kStopped, StoppedInPauseLine, kOff}, {}},
        {"close the window during a run", kSettings,
         [](CoreBench& b, auto& seen) {
             // Closing mid-run hides the window at once while the port stays open and the run is
             // still stopping. The run ends after packet 10 without logging kStopped, and the
             // disconnect is still logged.
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet == 10)
                     b.face.Later([&b, &seen] {
                         b.Close();
                         seen.push_back("closed: " + ControlState(b));
                     });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets, visible " + std::to_string(b.face.visible));
         },
         {"closed: open=1 stop=1 b1=Отключение/0 b2=0 b3=Остановить/1", "10 packets, visible 0"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kOff}, {}},
        {"close the window during the pause", kSettings,
         [](CoreBench& b, auto& seen) {
             b.clock.onSleep = [&b](int sleep) {
                 if (sleep == 3) b.face.Later([&b] { b.Close(); });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.clock.sleeps) + " sleeps, " + std::to_string(b.port->startBytes) +
                            " start byte, visible " + std::to_string(b.face.visible));
         },
         // A close lets the pause run out (its 12 s in slices of 100 ms) and starts the device.
         {"120 sleeps, 1 start byte, visible 0"}, "Offline", {kConnected, kLoading, kRead, kCrc, kOff}, {}},
        {"failure mid-run, then Остановить", kSettings,
         [](CoreBench& b, auto& seen) {
             // The write fails at packet 20 and the window is left Abandoned at 1% with one error
             // box. Only the following Button3 returns it to Online at 0%. The port stays
             // connected, so the log has no kOff.
             b.port->writeFailsAtPacket = 20;
             StartRun(b);
             seen.push_back(Seen(b, "after the failure"));
             b.Click(B::Button3);
             seen.push_back(Seen(b, "after Остановить"));
         },
         {"after the failure: Abandoned, 1%", "after Остановить: Online, 0%"}, "Online",
         {kConnected, kLoading, kRead, kCrc, kStopped}, {"WriteFile function failed (win error code: 5)"}},
        {"stop while flow control holds a write", kSettings,
         [](CoreBench& b, auto& seen) {
             // The port holds the write at packet 40. A stop there checks the hold once, and no
             // write give-up is left set on the port after the run.
             b.port->holdAtPacket = 40;
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet == 40)
                     b.face.Later([&b, &seen] {
                         b.Click(B::Button3);
                         seen.push_back(Seen(b, "after the stop"));
                     });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets, asked " +
                            std::to_string(b.port->heldLooks) + " time, give-up kept " +
                            std::to_string(b.port->HasWriteGiveUp()));
         },
         {"after the stop: Stopping, 3%", "40 packets, asked 1 time, give-up kept 0"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kStopped, kOff}, {}},
        // A serial server slow to confirm the reset's step: the window breathes while it waits,
        // and a stop ends the run there without an error box.
        {"stop while the reset waits for the line", kSettings + "\"Reset\"=\"DTR\"\n",
         [](CoreBench& b, auto& seen) {
             // The DTR reset waits on the modem line. A stop during that wait ends the run after
             // one reset step and no packets, with no error box and no kCrc line in the log.
             b.port->modemLineHolds = true;
             b.port->onModemLine = [&b, &seen] {
                 b.face.Later([&b, &seen] {
                     b.Click(B::Button3);
                     seen.push_back(Seen(b, "after the stop"));
                 });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->modemSteps) + " reset step, " + std::to_string(b.port->packets) +
                            " packets, asked " + std::to_string(b.port->heldLooks) + " time");
         },
         {"after the stop: Stopping, 0%", "1 reset step, 0 packets, asked 1 time"}, "Offline",
         {kConnected, kLoading, kRead, kStopped, kOff}, {}},
        {"double click on the log during a run", kSettings,
         [](CoreBench& b, auto&) {
             // A double click on the log at packet 500. The expected log holds only the lines that
             // come after it, the run's end and the disconnect.
             b.port->onPacket = [&b](int packet) {
                 if (packet == 500) b.face.Later([&b] { b.core->MemoDoubleClick(); });
             };
             StartRun(b);
         },
         {}, "Offline", {kDone, kOff}, {}},
    };
    return cases;
}

// Joins lines with " | " so that whole lists compare in one readable message. An empty list gives
// "".
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    // The separator goes only between lines: {"a","b"} becomes "a | b".
    for (const std::string& line : lines) all += (all.empty() ? "" : " | ") + line;
    return all;
}

// A failing case is named, not dumped as bytes.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class StateTable : public testing::TestWithParam<StateCase> {};

TEST_P(StateTable, EndsInItsStateWithItsLogAndErrors) {
    const StateCase& c = GetParam();
    CoreBench b;
    // The file is written before `Create` because creation loads the settings. The failing-load
    // row shows its error box straight from start-up.
    WriteTextFile(b.SettingsPath(), c.settings);
    b.Create();
    std::vector<std::string> seen;
    // `drive` runs to completion, run included, before any expectation is checked.
    c.drive(b, seen);
    EXPECT_EQ(Joined(seen), Joined(c.seen));
    EXPECT_EQ(ControlState(b), c.state);
    EXPECT_PRED2(LogMatches, b.face.memo.Lines(), c.log) << Joined(b.face.memo.Lines());
    EXPECT_EQ(Joined(b.face.errors), Joined(c.errors));
    // What the face shows is what the core last set.
    for (B button : {B::Button1, B::Button2, B::Button3}) {
        EXPECT_EQ(b.face.Button(button).caption, b.core->Button(button).caption);
        EXPECT_EQ(b.face.Button(button).enabled, b.core->Button(button).enabled);
    }
}

// Builds a test name from the case name. ASCII letters and digits are kept, and every other run of
// bytes, Cyrillic included, becomes a single '_' (none at the start). The row index is appended to
// keep names unique. For example, "failure mid-run, then Остановить" at index 17 gives
// "failure_mid_run_then_17".
std::string CaseName(const testing::TestParamInfo<StateCase>& info) {
    std::string name;
    for (const char* at = info.param.name; *at != '\0'; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        // Bytes of 0x80 and above are excluded before `isalnum`, so that locale-dependent
        // classification cannot let UTF-8 bytes into the name.
        if (c < 0x80 && std::isalnum(c)) name += static_cast<char>(c);
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    return name + std::to_string(info.index);
}

// Each table row becomes one test named by `CaseName`.
INSTANTIATE_TEST_SUITE_P(Console, StateTable, testing::ValuesIn(StateCases()), CaseName);

// No settings file is written here; creation alone must set the designed captions and the bare
// status label.
TEST(ConsoleStart, ShowsTheDesignedCaptionsAnEmptyGaugeAndTheStatusBarsLabel) {
    CoreBench b;
    b.Create();
    EXPECT_EQ(b.face.Button(B::Button1).caption, "Подключение");
    EXPECT_EQ(b.face.Button(B::Button2).caption, "Настройки");
    EXPECT_EQ(b.face.Button(B::Button3).caption, "Прошить");
    // `percents` records each percentage handed to the face, so a fresh window has handed on
    // exactly one value, 0.
    EXPECT_EQ(b.face.percents, std::vector<int>{0});
    EXPECT_EQ(b.face.status, "Адрес:");
    EXPECT_TRUE(StopFlag);
    EXPECT_FALSE(StartDir.empty());
    EXPECT_FALSE(b.core->RunInProgress());
}

// The gauge truncates to whole percentages and passes a value to the face only when the whole
// percentage changes.
TEST(ConsoleGauge, ClampsItsValueAndHandsOnOnlyChangesOfTheWholePercentage) {
    CoreBench b;
    b.Create();
    RunView& run = *b.core;
    run.SetProgress(2539);  // 0.99 %
    EXPECT_EQ(b.core->GaugePercent(), 0);
    // 2540 is the first value reaching 1%. 2600 is still 1%, so only one entry is added.
    run.SetProgress(2540);
    run.SetProgress(2600);
    EXPECT_EQ(b.face.percents, (std::vector<int>{0, 1}));
    // 1<<30 is clamped to `AppAreaSize`, giving 100%.
    run.SetProgress(1u << 30);
    EXPECT_EQ(b.core->GaugeValue(), static_cast<std::uint32_t>(AppAreaSize));
    run.SetProgress(static_cast<std::uint32_t>(AppAreaSize) - 1);  // still 99.99...: 99
    EXPECT_EQ(b.face.percents, (std::vector<int>{0, 1, 100, 99}));
}

// A full run hands on 0 through 100, each once and in order, with none skipped or repeated.
TEST(ConsoleGauge, AWholeRunShowsEveryPercentageOnce) {
    CoreBench b;
    WriteTextFile(b.SettingsPath(), kSettings);
    b.Create();
    StartRun(b);
    std::vector<int> every(101);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(b.face.percents, every);
}

// The last run's 100 % and last address are gone as soon as the next run starts, before its
// file is even chosen.
TEST(ConsoleGauge, ASecondRunStartsFromAnEmptyGaugeAndTheStatusBarsLabel) {
    CoreBench b;
    WriteTextFile(b.SettingsPath(), kSettings);
    b.Create();
    StartRun(b);
    ASSERT_EQ(b.face.Percent(), 100);
    ASSERT_EQ(b.face.status, "Адрес: 0x0000");
    std::vector<std::string> seen;
    // The dialog opens before the second image is chosen; the gauge and label are already reset at
    // that point.
    b.face.onFileDialog = [&] { seen.push_back(std::to_string(b.face.Percent()) + "% " + b.face.status); };
    b.port->onPacket = [&](int packet) {
        // The packet counter carries over from the first run's 992, so 993 is the second run's
        // first packet. The gauge is still at 0% there, while the status already shows an address.
        if (packet == 993) seen.push_back(std::to_string(b.face.Percent()) + "% " + b.face.status);
    };
    StartRun(b);
    EXPECT_EQ(seen, (std::vector<std::string>{"0% Адрес:", "0% Адрес: 0x3DF00"}));
    EXPECT_EQ(b.face.status, "Адрес: 0x0000");
    EXPECT_EQ(b.face.Percent(), 100);
}

// A port that fails mid-run leaves the window abandoned as any failure does; what the port
// directory advises (a dropped network connection) is shown beneath the error's text.
TEST(ConsoleRunFailure, ShowsThePortsAdviceBeneathTheError) {
    // Both the empty and the non-empty advice are checked. Either way, exactly one advice entry
    // appears beside the single error.
    for (const std::string advice : {"", "The connection to jig:4001 dropped: the serial server closed it."}) {
        CoreBench b;
        b.fakePorts.advice = advice;
        WriteTextFile(b.SettingsPath(), kSettings);
        b.Create();
        b.port->writeFailsAtPacket = 20;
        StartRun(b);
        EXPECT_EQ(ControlState(b), "Abandoned") << advice;
        EXPECT_EQ(b.face.errors, std::vector<std::string>{"WriteFile function failed (win error code: 5)"});
        EXPECT_EQ(b.face.advice, std::vector<std::string>{advice});
    }
}

}  // namespace

namespace {

// A port that cannot drive DTR (the fake has no modem lines, as a pseudo-terminal has none):
// the run ends before its first packet, and the error box says why and what to do.
TEST(ConsoleReset, APortWithoutTheLineEndsTheRunBeforeItsFirstPacketWithAdvice) {
    CoreBench b;
    WriteTextFile(b.SettingsPath(), kSettings + "\"Reset\"=\"DTR\"\n");
    b.Create();
    // The "Reset" value from the settings file reaches the port's settings unchanged.
    EXPECT_EQ(b.port->Settings().Reset, "DTR");
    StartRun(b);
    // The reset fails before any packet is written, and a single error box carries the port
    // layer's text.
    EXPECT_EQ(b.port->packets, 0);
    ASSERT_EQ(b.face.errors.size(), 1u);
    EXPECT_EQ(b.face.errors[0],
              "Unable to raise DTR on ttyFAKE0 for the board's reset: EscapeCommFunction function failed: the line "
              "has no DTR.");
    // The advice shown with the error contains the Russian explanation that this port does not
    // drive DTR.
    EXPECT_NE(b.face.advice[0].find("Этот порт не управляет DTR"), std::string::npos) << b.face.advice[0];
}

}  // namespace
