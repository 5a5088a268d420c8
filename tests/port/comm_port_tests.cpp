// The Win32 port's own logic: the DCB and time-outs made from the settings, names refused
// before anything is opened, the texts of its errors and of the advice, and the clock.
#include <gtest/gtest.h>

#include "port/comm_port.h"
#include "port/comm_state.h"
#include "port/open_advice.h"
#include "programming/clock.h"
#include "tests/port/error_of.h"

namespace {

// A DCB as a port might be found, with abort-on-error and XON/XOFF output left on by another
// program. The tests can then see that CommStateFor clears what the settings do not ask for.
DCB Blank() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.fAbortOnError = TRUE;  // as a previous program may have left it
    dcb.fOutX = TRUE;
    return dcb;
}

// Returns default settings with one change applied. The function pointer lets the captureless
// lambdas in the case tables convert to it.
PortSettings With(void (*change)(PortSettings&)) {
    PortSettings settings;
    change(settings);
    return settings;
}

}  // namespace

// CommStateFor starts from the DCB it is given and overwrites fields. The defaults must give
// 115200 baud, 8 data bits, no parity and one stop bit, in binary mode with every kind of flow
// control off.
TEST(CommState, DefaultsGiveTheRawLineTheBootloaderExpects) {
    const DCB dcb = CommStateFor(PortSettings{}, Blank());
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fParity);
    // Both lines held off: many boards reset on DTR.
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);  // cleared, though the port had it
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fAbortOnError);
    EXPECT_FALSE(dcb.fNull);
    // 17 and 19 are the ASCII XON and XOFF characters, set even while software flow control is
    // off.
    EXPECT_EQ(dcb.XonChar, 17);
    EXPECT_EQ(dcb.XoffChar, 19);
    // These are the input queue thresholds; the queue-thresholds case below shows they follow
    // InputSize.
    EXPECT_EQ(dcb.XonLim, 256);
    EXPECT_EQ(dcb.XoffLim, 256);
}

// Each case changes one group of settings from the defaults and checks only the fields that group
// should reach. The odd-parity case also checks that fParity stays off, because the parity kind
// and parity checking are separate settings.
TEST(CommState, EverySettingReachesItsField) {
    const struct {
        const char* what;
        PortSettings settings;
        bool (*holds)(const DCB&);
    } cases[] = {
        {"custom rate", With([](PortSettings& s) { s.BaudRate = brCustom; s.CustomBaudRate = 250000; }),
         [](const DCB& d) { return d.BaudRate == 250000; }},
        {"br110", With([](PortSettings& s) { s.BaudRate = br110; }), [](const DCB& d) { return d.BaudRate == 110; }},
        {"br256000", With([](PortSettings& s) { s.BaudRate = br256000; }),
         [](const DCB& d) { return d.BaudRate == 256000; }},
        {"5 data bits", With([](PortSettings& s) { s.DataBits = dbFive; }), [](const DCB& d) { return d.ByteSize == 5; }},
        {"7 data bits", With([](PortSettings& s) { s.DataBits = dbSeven; }),
         [](const DCB& d) { return d.ByteSize == 7; }},
        {"1.5 stop bits", With([](PortSettings& s) { s.StopBits = sbOne5StopBits; }),
         [](const DCB& d) { return d.StopBits == ONE5STOPBITS; }},
        {"2 stop bits", With([](PortSettings& s) { s.StopBits = sbTwoStopBits; }),
         [](const DCB& d) { return d.StopBits == TWOSTOPBITS; }},
        {"odd", With([](PortSettings& s) { s.Parity.Bits = prOdd; }),
         [](const DCB& d) { return d.Parity == ODDPARITY && !d.fParity; }},
        {"even", With([](PortSettings& s) { s.Parity.Bits = prEven; }), [](const DCB& d) { return d.Parity == EVENPARITY; }},
        {"mark", With([](PortSettings& s) { s.Parity.Bits = prMark; }), [](const DCB& d) { return d.Parity == MARKPARITY; }},
        {"space", With([](PortSettings& s) { s.Parity.Bits = prSpace; }),
         [](const DCB& d) { return d.Parity == SPACEPARITY; }},
        {"parity checked and replaced",
         With([](PortSettings& s) { s.Parity.Check = true; s.Parity.Replace = true; s.Parity.ReplaceChar = 0x3F; }),
         [](const DCB& d) { return d.fParity && d.fErrorChar && d.ErrorChar == 0x3F; }},
        {"hardware flow", With([](PortSettings& s) { s.FlowControl.ControlRTS = rtsHandshake; s.FlowControl.OutCTSFlow = true; }),
         [](const DCB& d) { return d.fRtsControl == RTS_CONTROL_HANDSHAKE && d.fOutxCtsFlow && d.fDtrControl == DTR_CONTROL_DISABLE; }},
        {"software flow", With([](PortSettings& s) { s.FlowControl.XonXoffIn = s.FlowControl.XonXoffOut = true; }),
         [](const DCB& d) { return d.fInX && d.fOutX && d.fRtsControl == RTS_CONTROL_DISABLE && !d.fOutxCtsFlow; }},
        {"rts toggle", With([](PortSettings& s) { s.FlowControl.ControlRTS = rtsToggle; }),
         [](const DCB& d) { return d.fRtsControl == RTS_CONTROL_TOGGLE; }},
        {"rts enable", With([](PortSettings& s) { s.FlowControl.ControlRTS = rtsEnable; }),
         [](const DCB& d) { return d.fRtsControl == RTS_CONTROL_ENABLE; }},
        {"dtr enable", With([](PortSettings& s) { s.FlowControl.ControlDTR = dtrEnable; }),
         [](const DCB& d) { return d.fDtrControl == DTR_CONTROL_ENABLE; }},
        {"dtr handshake, dsr", With([](PortSettings& s) {
             // DTR handshake together with DSR output flow, DSR sensitivity and continue-on-XOFF;
             // each must reach its own DCB bit.
             s.FlowControl.ControlDTR = dtrHandshake;
             s.FlowControl.OutDSRFlow = s.FlowControl.DSRSensitivity = s.FlowControl.TxContinueOnXoff = true;
         }),
         [](const DCB& d) {
             return d.fDtrControl == DTR_CONTROL_HANDSHAKE && d.fOutxDsrFlow && d.fDsrSensitivity && d.fTXContinueOnXoff;
         }},
        {"characters", With([](PortSettings& s) {
             // The characters are one above the defaults, so a field left at 17 or 19 would fail.
             s.FlowControl.XonChar = 0x11 + 1; s.FlowControl.XoffChar = 0x13 + 1; s.EventChar = 0x0D; s.DiscardNull = true;
         }),
         [](const DCB& d) { return d.XonChar == 0x12 && d.XoffChar == 0x14 && d.EvtChar == 0x0D && d.fNull; }},
        {"queue thresholds", With([](PortSettings& s) { s.InputSize = 4096; }),
         [](const DCB& d) { return d.XonLim == 1024 && d.XoffLim == 1024; }},
    };
    // Every case starts again from Blank, so none sees what another set. In the queue case,
    // InputSize 4096 gives both limits as 1024, a quarter of the queue.
    for (const auto& c : cases) EXPECT_TRUE(c.holds(CommStateFor(c.settings, Blank()))) << c.what;
}

// A read interval of MAXDWORD with both read totals zero makes ReadFile return at once with
// whatever is already buffered.
TEST(CommState, ReadsNeverWaitAndAWriteHasItsTimeOut) {
    const COMMTIMEOUTS t = CommTimeoutsFor(TimeoutSettings{});
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
    // Negative values have no meaning as DWORDs; -5 would become 4294967291. CommTimeoutsFor must
    // turn them into 0.
    TimeoutSettings odd;
    odd.ReadInterval = -5;
    odd.WriteTotalConstant = -1;
    const COMMTIMEOUTS clamped = CommTimeoutsFor(odd);
    EXPECT_EQ(clamped.ReadIntervalTimeout, 0u);
    EXPECT_EQ(clamped.WriteTotalTimeoutConstant, 0u);
}

// Names that are not COM1 to COM256 are refused with 123, ERROR_INVALID_NAME, and nothing is
// opened. An empty name gives 2. COM231 is well formed but absent, so it gets Windows' own
// ERROR_FILE_NOT_FOUND.
TEST(CommPort, RefusesWhatIsNoComPortWithoutOpeningIt) {
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"CON", "Unable to open com port (win error code: 123)"},
        {"NUL", "Unable to open com port (win error code: 123)"},
        {"LPT1", "Unable to open com port (win error code: 123)"},
        {"COM0", "Unable to open com port (win error code: 123)"},
        {"COM", "Unable to open com port (win error code: 123)"},
        {"refused-as-a-port.bin", "Unable to open com port (win error code: 123)"},
        {"", "Unable to open com port (win error code: 2)"},
        // No such port: Windows' own answer, with its code.
        {"COM231", "Unable to open com port (win error code: 2)"},
    };
    for (const auto& c : cases) {
        PortSettings settings;
        settings.Port = c.name;
        CommPort port(settings);
        EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), c.error) << c.name;
        // A failed open leaves the port closed.
        EXPECT_FALSE(port.Connected()) << c.name;
    }
    // The file name was never created.
    EXPECT_EQ(GetFileAttributesW(L"refused-as-a-port.bin"), INVALID_FILE_ATTRIBUTES);
}

// Another process of this tool holding the port is refused as Windows refuses a second open,
// before the port is opened (COM231 is not there, which would give code 2); a failed open
// leaves the port free for the next one.
TEST(CommPort, APortThatAnotherRunHoldsIsRefusedBeforeItIsOpened) {
    PortSettings settings;
    // Lower case is accepted, so this is still port 231.
    settings.Port = "com231";
    CommPort port(settings);
    {
        // The guard stands for another run holding port 231. While it lives, every open fails with
        // 5, ERROR_ACCESS_DENIED, and the second try shows that a refused open does not clear the
        // hold.
        PortGuard otherRun;
        ASSERT_EQ(otherRun.Take(231), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), "Unable to open com port (win error code: 5)");
        EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), "Unable to open com port (win error code: 5)");
    }
    // With the guard gone, the open passes the check and reaches Windows, which answers 2 because
    // COM231 is absent.
    EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), "Unable to open com port (win error code: 2)");
    // The failed open must have given back what it took, or this Take would fail.
    PortGuard next;
    EXPECT_EQ(next.Take(231), static_cast<DWORD>(ERROR_SUCCESS));
}

// On a port never opened, each operation raises EComPort with a text that names its Win32 function
// and code 6, ERROR_INVALID_HANDLE. Closing it is no error.
TEST(CommPort, ClosedPortOperationsFailWithTheirTexts) {
    CommPort port(PortSettings{});
    std::uint8_t one = 0;
    EXPECT_EQ(ErrorOf([&] { port.PortWrite(&one, 1); }), "WriteFile function failed (win error code: 6)");
    EXPECT_EQ(ErrorOf([&] { port.PortRead(&one, 1); }), "ReadFile function failed (win error code: 6)");
    EXPECT_EQ(ErrorOf([&] { port.PortPendingBytes(); }), "ClearCommError function failed (win error code: 6)");
    EXPECT_EQ(ErrorOf([&] { port.PortPurgeInput(); }), "PurgeComm function failed (win error code: 6)");
    EXPECT_EQ(ErrorOf([&] { port.PortSendImmediate(0xAA); }), "TransmitCommChar function failed (win error code: 6)");
    EXPECT_NO_THROW(port.PortClose());
    port.WaitReadable(1000);  // returns at once
}

namespace {
// Answers PortOpenAdvice's questions from fixed data: no owner group, no holders, a fixed user
// name, and whatever ports a test puts in present.
class Lookups final : public PortOpenLookups {
public:
    std::optional<std::string> OwnerGroup(const std::string&) const override { return std::nullopt; }
    std::vector<PortHolder> Holders(const std::string&) const override { return {}; }
    std::vector<std::string> PresentPorts() const override { return present; }
    std::string UserName() const override { return "operator"; }
    std::vector<std::string> present;
};
}  // namespace

// Code 2 means the port is not there, 5 means it is in use or access is denied, and 123 means the
// name is not a COM port. Code 31 gives no advice at all. Every case that gives a text appends the
// present ports, except code 5.
TEST(PortOpenAdvice, SaysWhatAWindowsOperatorCanDo) {
    Lookups two;
    two.present = {"COM3 (USB Serial Port (COM3), FTDI, serial A50285BI)", "COM4"};
    Lookups none;
    EXPECT_EQ(PortOpenAdvice("COM7", 2, two),
              "COM7 is not there: the adapter may be unplugged.\n"
              "Ports present now: COM3 (USB Serial Port (COM3), FTDI, serial A50285BI), COM4.");
    EXPECT_EQ(PortOpenAdvice("COM7", 2, none),
              "COM7 is not there: the adapter may be unplugged.\nNo serial port is present now.");
    // An empty name asks the operator to choose a port instead of naming one.
    EXPECT_EQ(PortOpenAdvice("", 2, none), "No port is chosen: choose one under \"Настройки\".\nNo serial port is present now.");
    EXPECT_EQ(PortOpenAdvice("COM3", 5, two),
              "COM3 is in use by another program (a terminal, a serial monitor, another m256prog), or access to it "
              "is denied. Close that program and try again.");
    EXPECT_EQ(PortOpenAdvice("LPT1", 123, two),
              "\"LPT1\" is not a COM port: name one from COM1 to COM256.\n"
              "Ports present now: COM3 (USB Serial Port (COM3), FTDI, serial A50285BI), COM4.");
    EXPECT_EQ(PortOpenAdvice("COM3", 31, two), "");
    // A port the system lists that does not open as one is no misnamed port.
    EXPECT_EQ(PortOpenAdvice("COM4", 123, two),
              "COM4 is listed among the serial ports, but it does not open as one: its driver or the device behind "
              "it is missing or faulty. Plug the adapter in again or reinstall its driver.\n"
              "Ports present now: COM3 (USB Serial Port (COM3), FTDI, serial A50285BI), COM4.");
    // A well-formed name that the system does not list gets the short text.
    EXPECT_EQ(PortOpenAdvice("COM9", 123, none), "COM9 does not open as a serial port.\nNo serial port is present now.");
    // The 303-character name is shown cut to its first 40 characters, COM plus 37 nines, followed
    // by an ellipsis, with its full length stated.
    EXPECT_EQ(PortOpenAdvice("COM" + std::string(300, '9'), 123, none),
              "The port's name is 303 characters long (\"COM" + std::string(37, '9') +
                  "…\"): a COM port's name is COM1 to COM256.\nNo serial port is present now.");
    // The window's lines, in Russian.
    EXPECT_EQ(PortOpenAdvice("COM7", 2, two, Language::Russian),
              "COM7 не найден: возможно, адаптер отключён.\n"
              "Есть порты: COM3 (USB Serial Port (COM3), FTDI, serial A50285BI), COM4.");
    // The Russian text for code 5 also carries no port list.
    EXPECT_EQ(PortOpenAdvice("COM3", 5, none, Language::Russian),
              "COM3 занят другой программой (терминалом, монитором порта, другим m256prog), или доступ к нему "
              "запрещён. Закройте ту программу и попробуйте снова.");
}

TEST(SteadyClock, CountsSingleMilliseconds) {
    // GetTickCount advances in steps of about 16 ms; a 10 ms quiet gap needs finer steps.
    SteadyClock clock;
    std::uint32_t previous = clock.TickCount();
    const std::uint32_t start = previous;
    int changes = 0;
    // The unsigned difference keeps the 100 ms span right even if the tick count wraps during the
    // loop.
    while (static_cast<std::uint32_t>(previous - start) < 100) {
        const std::uint32_t now = clock.TickCount();
        // Only changes are counted, so a clock stepping every millisecond gives close to 100.
        if (now != previous) {
            ++changes;
            previous = now;
        }
    }
    // Every millisecond, but for the few a preempted loop misses; a 16 ms step gives 6 or 7.
    EXPECT_GT(changes, 30);
    const std::uint32_t before = clock.TickCount();
    clock.Sleep(20);
    const std::uint32_t slept = static_cast<std::uint32_t>(clock.TickCount() - before);
    // Sleep(20) must last at least 19 ms by this clock, leaving room for a tick boundary falling
    // just after before was read. The upper bound of 200 ms allows for a loaded machine.
    EXPECT_GE(slept, 19u);
    EXPECT_LT(slept, 200u);
}
