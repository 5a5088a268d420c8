// The port logic against a stand-in kernel: what a pseudo-terminal cannot show.
#include "port/tty_port.h"

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <termios.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port/com_port_error.h"
#include "tests/port/error_of.h"
#include "tests/port/fake_tty.h"

namespace {

using Calls = std::vector<std::string>;

// Builds settings that differ from a default PortSettings only in the port name, so each test
// starts from the same timeouts, speed and flow control and changes just what it checks.
PortSettings SettingsFor(const std::string& name) {
    PortSettings settings;
    settings.Port = name;
    return settings;
}

TEST(TtyPortOpen, DropsLinesRightAfterOpenThenDrivesThemAsConfigured) {
    // Every open must run this prefix in order: open, lock, exclusivity, both DTR and RTS dropped,
    // and only then the mode, so neither line is left raised by a previous owner while the
    // settings are written.
    const Calls start = {"open /dev/ttyUSB0", "lock", "excl on", "lines off DTR RTS", "mode"};
    struct Case {
        const char* name;
        TDTRFlowControl dtr;
        TRTSFlowControl rts;
        Calls after;  // calls after the line mode
    };
    // Enabled and handshake settings end with the line raised after the mode. Disabled ones are
    // dropped again after it, so "both held off" repeats the drop. In the toggle case the driver
    // gets "rs485" first and only DTR is touched, because RTS is left to the driver.
    const Case cases[] = {
        {"both held off", dtrDisable, rtsDisable, {"lines off DTR RTS"}},
        {"DTR on", dtrEnable, rtsDisable, {"lines off RTS", "lines on DTR"}},
        {"RTS on", dtrDisable, rtsEnable, {"lines off DTR", "lines on RTS"}},
        {"both on", dtrEnable, rtsEnable, {"lines on DTR RTS"}},
        {"DTR handshake raises DTR", dtrHandshake, rtsDisable, {"lines off RTS", "lines on DTR"}},
        {"RTS handshake starts raised", dtrDisable, rtsHandshake, {"lines off DTR", "lines on RTS"}},
        {"RTS toggle leaves RTS to the driver", dtrDisable, rtsToggle, {"rs485", "lines off DTR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTty tty;
        PortSettings settings = SettingsFor("ttyUSB0");
        settings.FlowControl.ControlDTR = c.dtr;
        settings.FlowControl.ControlRTS = c.rts;
        TtyPort port(settings, tty);
        port.PortOpen();
        EXPECT_TRUE(port.Connected());
        // The expected record is the common prefix followed by this case's tail, compared against
        // the calls the fresh FakeTty recorded in order.
        Calls expected = start;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(tty.calls, expected);
    }
}

// A port another program left at B0: the driver raises both lines when the mode sets a speed.
TEST(TtyPortOpen, LinesEndAsConfiguredAfterAModeWriteThatRaisesThem) {
    struct Case {
        const char* name;
        TDTRFlowControl dtr;
        TRTSFlowControl rts;
        unsigned int raised;
    };
    const Case cases[] = {
        {"both held off", dtrDisable, rtsDisable, 0},
        {"DTR on", dtrEnable, rtsDisable, kLineDtr},
        {"RTS on", dtrDisable, rtsEnable, kLineRts},
        {"both on", dtrEnable, rtsEnable, kLineDtr | kLineRts},
        {"RTS handshake", dtrDisable, rtsHandshake, kLineRts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTty tty;
        // With modeRaisesLines, writing the mode turns both lines on, so tty.lines proves each
        // line is driven after the mode rather than left as the earlier drop set it. For example,
        // "DTR on" must end at exactly kLineDtr, which means RTS was lowered again.
        tty.modeRaisesLines = true;
        PortSettings settings = SettingsFor("ttyUSB0");
        settings.FlowControl.ControlDTR = c.dtr;
        settings.FlowControl.ControlRTS = c.rts;
        TtyPort port(settings, tty);
        port.PortOpen();
        EXPECT_EQ(tty.lines, c.raised);
    }
}

TEST(TtyPortOpen, LineWithoutModemLinesOpensAndIsNotDrivenFurther) {
    FakeTty tty;
    // ENOTTY from the modem-line call marks a line with no modem lines. Open still succeeds, and
    // the record stops at "mode" with no line driving after it. The read-back that ignores the
    // requested seven bits and even parity is accepted here, unlike the ttyS0 case below, where
    // dropped parity refuses the open.
    tty.modemResult = -ENOTTY;
    PortSettings settings = SettingsFor("/dev/pts/4");
    settings.FlowControl.ControlDTR = dtrEnable;
    settings.DataBits = dbSeven;
    settings.Parity.Bits = prEven;
    // What a pty does: 8 bits, no parity, whatever was asked.
    tty.alterReadBack = [](LineMode& m) { m.cflag = (m.cflag & ~static_cast<unsigned int>(CSIZE | PARENB)) | CS8; };
    TtyPort port(settings, tty);
    port.PortOpen();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(tty.calls, (Calls{"open /dev/pts/4", "lock", "excl on", "lines off DTR RTS", "mode"}));
}

TEST(TtyPortOpen, RefusalsCloseTheLineAgain) {
    struct Case {
        const char* name;
        std::function<void(FakeTty&, PortSettings&)> arrange;
        const char* error;
        bool exclusiveCleared;
    };
    // The errno value reaches the message as the code, so -EINVAL gives 22. A read-back that
    // differs from what was written, in speed or parity, is refused just like a mode write the
    // driver rejected, and so is a custom rate of zero.
    const Case cases[] = {
        {"no such device", [](FakeTty& t, PortSettings&) { t.openResult = -ENOENT; },
         "Unable to open com port (win error code: 2)", false},
        {"held by another instance", [](FakeTty& t, PortSettings&) { t.lockResult = -EWOULDBLOCK; },
         "Unable to open com port (win error code: 11)", false},
        {"modem lines fail otherwise", [](FakeTty& t, PortSettings&) { t.modemResult = -EIO; },
         "SetCommState function failed (win error code: 5)", true},
        {"mode refused", [](FakeTty& t, PortSettings&) { t.writeModeResult = -EINVAL; },
         "SetCommState function failed (win error code: 22)", true},
        {"speed not taken", [](FakeTty& t, PortSettings&) { t.alterReadBack = [](LineMode& m) { m.ospeed = 9600; }; },
         "SetCommState function failed (win error code: 22)", true},
        {"parity dropped by the driver",
         [](FakeTty& t, PortSettings& s) {
             s.Parity.Bits = prEven;
             t.alterReadBack = [](LineMode& m) { m.cflag &= ~static_cast<unsigned int>(PARENB); };
         },
         "SetCommState function failed (win error code: 22)", true},
        {"custom rate of zero",
         [](FakeTty&, PortSettings& s) {
             s.BaudRate = brCustom;
             s.CustomBaudRate = 0;
         },
         "SetCommState function failed (win error code: 22)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTty tty;
        PortSettings settings = SettingsFor("ttyS0");
        c.arrange(tty, settings);
        TtyPort port(settings, tty);
        EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), c.error);
        EXPECT_FALSE(port.Connected());
        // When open itself fails there is no descriptor, so closes stays 0. In every other case,
        // including a refused lock, the line is closed exactly once.
        const bool opened = tty.openResult >= 0;
        EXPECT_EQ(tty.closes, opened ? 1 : 0);
        if (c.exclusiveCleared) {
            // "excl off" must be the call just before the last one, so exclusivity is released
            // before the descriptor goes.
            EXPECT_EQ(tty.calls.rbegin()[1], "excl off");
        }
    }
}

TEST(TtyPortOpen, SecondOpenDoesNothing) {
    FakeTty tty;
    TtyPort port(SettingsFor("ttyS0"), tty);
    port.PortOpen();
    // A second PortOpen on a connected port must add no call to the record.
    const std::size_t callCount = tty.calls.size();
    port.PortOpen();
    EXPECT_EQ(tty.calls.size(), callCount);
}

TEST(TtyPortWrite, LineThatNeverDrainsReturnsAtTheDeadline) {
    FakeTty tty;
    // With 40 bytes always queued, the output never drains, so the write waits out its whole
    // deadline. Default settings give 263 × 100 + 1000 = 27300 ms on the FakeTty clock, and all
    // 263 bytes still count as written.
    tty.outputQueued = 40;
    PortSettings settings = SettingsFor("ttyS0");  // 100 ms per byte + 1000 ms
    TtyPort port(settings, tty);
    port.PortOpen();
    const std::vector<std::uint8_t> packet(263, 0x5A);
    const std::uint64_t start = tty.now;
    EXPECT_EQ(port.PortWrite(packet.data(), packet.size()), 263u);
    EXPECT_EQ(tty.now - start, 27300u);
    EXPECT_EQ(tty.written, packet);

    // A line that drains returns as soon as the queue is empty.
    tty.outputQueued = 0;
    const std::uint64_t again = tty.now;
    port.PortWrite(packet.data(), packet.size());
    EXPECT_EQ(tty.now, again);
}

TEST(TtyPortWrite, FullBufferReturnsWhatWasTakenAtTheDeadline) {
    FakeTty tty;
    PortSettings settings = SettingsFor("ttyS0");
    settings.Timeouts.WriteTotalMultiplier = 2;
    settings.Timeouts.WriteTotalConstant = 50;
    TtyPort port(settings, tty);
    port.PortOpen();
    // The buffer refuses every byte, so the call returns 0 once the deadline of 10 × 2 + 50 = 70
    // ms has passed.
    tty.writeResult = -EAGAIN;
    const std::uint8_t bytes[10] = {};
    const std::uint64_t start = tty.now;
    EXPECT_EQ(port.PortWrite(bytes, sizeof bytes), 0u);
    EXPECT_EQ(tty.now - start, 70u);
}

// A write held back by flow control asks after every step whether it is still wanted, and
// ends at the first no; a line that takes the bytes at once is never asked.
TEST(TtyPortWrite, AHeldWriteEndsAtTheStepItIsGivenUp) {
    const struct {
        const char* name;
        void (*hold)(FakeTty&);
        std::size_t written;
    } holds[] = {
        {"queue never drains (XOFF)", [](FakeTty& t) { t.outputQueued = 40; }, 263},
        {"buffer full", [](FakeTty& t) { t.writeResult = -EAGAIN; }, 0},
    };
    const std::vector<std::uint8_t> packet(263, 0x5A);
    for (const auto& h : holds) {
        SCOPED_TRACE(h.name);
        FakeTty tty;
        TtyPort port(SettingsFor("ttyS0"), tty);
        port.PortOpen();
        int asked = 0;
        // The callback answers yes on its third question, so a held write must stop after three
        // steps of WriteGiveUpStepMs, within one millisecond.
        port.SetWriteGiveUp([&] { return ++asked == 3; });
        port.PortWrite(packet.data(), packet.size());  // draining: not asked
        EXPECT_EQ(asked, 0);
        h.hold(tty);
        const std::uint64_t start = tty.now;
        EXPECT_EQ(port.PortWrite(packet.data(), packet.size()), h.written);
        EXPECT_EQ(asked, 3);
        EXPECT_LE(tty.now - start, 3u * WriteGiveUpStepMs + 1);
        EXPECT_GE(tty.now - start, 3u * WriteGiveUpStepMs);
        // The first, draining write put out 263 bytes. The held one adds 263 when the line took
        // the bytes but never drained, and 0 when the buffer stayed full.
        EXPECT_EQ(tty.written.size(), 263 + h.written) << "what went out is what a write sends";
        // A start byte given up is no failure of the line: the run looks at its stop next.
        asked = 0;
        // With the counter reset, PortSendImmediate must ask the same callback three times and
        // then return without raising.
        EXPECT_NO_THROW(port.PortSendImmediate(0xAA));
        EXPECT_EQ(asked, 3);
    }
}

TEST(TtyPortCounts, PendingCountIsPassedThroughUncapped) {
    FakeTty tty;
    TtyPort port(SettingsFor("ttyS0"), tty);
    port.PortOpen();
    tty.inputQueued = 5000;
    // The driver's count of 5000 comes back unchanged; no limit is applied to it.
    EXPECT_EQ(port.PortPendingBytes(), 5000u);
}

TEST(TtyPortErrors, EachOperationRaisesItsOwnText) {
    struct Case {
        const char* name;
        std::function<void(FakeTty&)> arrange;
        std::function<void(TtyPort&)> action;
        const char* error;
    };
    std::uint8_t buffer[4] = {};
    // Each failure names its own operation, and the errno passes through as the code: EIO gives 5
    // and EPERM gives 1. A start byte that is never taken, however, reports 110 rather than the
    // EAGAIN it received.
    const Case cases[] = {
        {"write on a hung-up line", [](FakeTty& t) { t.writeResult = -EIO; },
         [&](TtyPort& p) { p.PortWrite(buffer, 4); }, "WriteFile function failed (win error code: 5)"},
        {"read on a hung-up line", [](FakeTty& t) { t.hungUp = 1; },
         [&](TtyPort& p) { p.PortRead(buffer, 4); }, "ReadFile function failed (win error code: 5)"},
        {"count fails", [](FakeTty& t) { t.inputQueued = -EIO; }, [](TtyPort& p) { p.PortPendingBytes(); },
         "ClearCommError function failed (win error code: 5)"},
        {"purge fails", [](FakeTty& t) { t.flushResult = -EIO; }, [](TtyPort& p) { p.PortPurgeInput(); },
         "PurgeComm function failed (win error code: 5)"},
        {"start byte never taken", [](FakeTty& t) { t.writeResult = -EAGAIN; },
         [](TtyPort& p) { p.PortSendImmediate(0xAA); }, "TransmitCommChar function failed (win error code: 110)"},
        {"start byte on a hung-up line", [](FakeTty& t) { t.writeResult = -EIO; },
         [](TtyPort& p) { p.PortSendImmediate(0xAA); }, "TransmitCommChar function failed (win error code: 5)"},
        {"close cannot abort output", [](FakeTty& t) { t.flushResult = -EPERM; },
         [](TtyPort& p) { p.PortClose(); }, "PurgeComm function failed (win error code: 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTty tty;
        TtyPort port(SettingsFor("ttyS0"), tty);
        port.PortOpen();
        c.arrange(tty);
        EXPECT_EQ(ErrorOf([&] { c.action(port); }), c.error);
        EXPECT_TRUE(port.Connected());  // the run's own handler decides what happens next
    }
}

TEST(TtyPortErrors, ClosedPortRaisesEachOperationsText) {
    struct Case {
        const char* name;
        std::function<void(TtyPort&)> action;
        const char* error;
    };
    std::uint8_t buffer[4] = {};
    // Once the port is closed, every operation raises its own text, and all five carry the same
    // code 9.
    const Case cases[] = {
        {"write", [&](TtyPort& p) { p.PortWrite(buffer, 4); }, "WriteFile function failed (win error code: 9)"},
        {"read", [&](TtyPort& p) { p.PortRead(buffer, 4); }, "ReadFile function failed (win error code: 9)"},
        {"count", [](TtyPort& p) { p.PortPendingBytes(); }, "ClearCommError function failed (win error code: 9)"},
        {"purge", [](TtyPort& p) { p.PortPurgeInput(); }, "PurgeComm function failed (win error code: 9)"},
        {"start byte", [](TtyPort& p) { p.PortSendImmediate(0xAA); },
         "TransmitCommChar function failed (win error code: 9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTty tty;
        TtyPort port(SettingsFor("ttyS0"), tty);
        port.PortOpen();
        port.PortClose();  // as a nested handler does in the middle of a run
        EXPECT_EQ(ErrorOf([&] { c.action(port); }), c.error);
    }
}

TEST(TtyPortClose, AbortsOutputClearsExclusivityAndCloses) {
    FakeTty tty;
    TtyPort port(SettingsFor("ttyS0"), tty);
    port.PortOpen();
    // With the record cleared, only PortClose's calls remain: a "flush both", then "excl off",
    // then "close", in that order.
    tty.calls.clear();
    port.PortClose();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(tty.calls, (Calls{"flush both", "excl off", "close"}));
    port.PortClose();  // closed already: nothing
    EXPECT_EQ(tty.closes, 1);
}

TEST(TtyPortClose, HungUpLineStillCloses) {
    FakeTty tty;
    TtyPort port(SettingsFor("ttyS0"), tty);
    port.PortOpen();
    // EIO on the flush does not stop the close: no exception escapes, and the descriptor is closed
    // once.
    tty.flushResult = -EIO;
    port.PortClose();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(tty.closes, 1);
}

TEST(TtyPortClose, FailedCloseLeavesThePortOpenAndDestructorStillReleasesIt) {
    FakeTty tty;
    {
        TtyPort port(SettingsFor("ttyS0"), tty);
        port.PortOpen();
        // EPERM from the flush, unlike EIO, makes PortClose throw before closing, so the port
        // stays connected. The destructor at the end of this block must then clear exclusivity and
        // close it once.
        tty.flushResult = -EPERM;
        EXPECT_THROW(port.PortClose(), EComPort);
        EXPECT_TRUE(port.Connected());
        EXPECT_EQ(tty.closes, 0);
    }
    EXPECT_EQ(tty.closes, 1);
    EXPECT_EQ(tty.calls.rbegin()[1], "excl off");
}

constexpr int kOtherFlag = 0x40;  // a flag of the driver's own that must survive
constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);


TEST(TtyPortLowLatency, AskedAtOpenAndTheOldFlagsReturnOnEveryWayOut) {
    struct Case {
        const char* name;
        std::function<void(FakeTty&, std::unique_ptr<TtyPort>&)> leave;
    };
    const Case cases[] = {
        {"close", [](FakeTty&, std::unique_ptr<TtyPort>& p) { p->PortClose(); }},
        {"close after a hang-up",
         [](FakeTty& t, std::unique_ptr<TtyPort>& p) {
             t.flushResult = -EIO;
             p->PortClose();
         }},
        {"port destroyed while open", [](FakeTty&, std::unique_ptr<TtyPort>& p) { p.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTty tty;
        // Readable flags let open add kLowLatency while keeping kOtherFlag, recorded as "serial
        // flags 0x2040". Every way out, including destruction while open, must write the old 0x40
        // back.
        tty.serialReadResult = 0;
        tty.serialFlags = kOtherFlag;
        auto port = std::make_unique<TtyPort>(SettingsFor("ttyUSB0"), tty);
        port->PortOpen();
        EXPECT_EQ(tty.serialFlags, kOtherFlag | kLowLatency);
        EXPECT_EQ(tty.calls.back(), "serial flags 0x2040");
        tty.calls.clear();
        c.leave(tty, port);
        EXPECT_EQ(tty.serialFlags, kOtherFlag);
        // Put back on the descriptor, before it closes.
        const auto restored = std::find(tty.calls.begin(), tty.calls.end(), "serial flags 0x40");
        // std::find gives end() when the restore was never recorded, and end() is not below the
        // position of "close", so this also requires the restore to happen at all.
        EXPECT_LT(restored, std::find(tty.calls.begin(), tty.calls.end(), "close"));
        EXPECT_EQ(tty.closes, 1);
    }
}

TEST(TtyPortLowLatency, DriverThatLacksOrRefusesItStillOpens) {
    struct Case {
        const char* name;
        int readResult;
        int writeResult;
        int flags;
        std::size_t writes;  // flag writes over open and close
    };
    // Unreadable flags (ENOTTY) mean no write at all. A refused write is tried once at open and,
    // since nothing changed, is not undone at close. Flags that already hold kLowLatency need no
    // write. In every case open raises nothing and the flags end as they began.
    const Case cases[] = {
        {"pty: no serial flags", -ENOTTY, 0, 0, 0},
        {"change not permitted", 0, -EPERM, kOtherFlag, 1},
        {"driver rejects the flags", 0, -EINVAL, kOtherFlag, 1},
        {"low latency already on", 0, 0, kOtherFlag | kLowLatency, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTty tty;
        tty.serialReadResult = c.readResult;
        tty.serialWriteResult = c.writeResult;
        tty.serialFlags = c.flags;
        TtyPort port(SettingsFor("ttyUSB0"), tty);
        EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), "(no EComPort)");
        EXPECT_TRUE(port.Connected());
        port.PortClose();
        EXPECT_EQ(tty.serialFlags, c.flags);
        std::size_t writes = 0;
        // rfind from position 0 can only match at the start, so this counts the calls that begin
        // with "serial flags".
        for (const auto& call : tty.calls) if (call.rfind("serial flags", 0) == 0) ++writes;
        EXPECT_EQ(writes, c.writes);
    }
}

TEST(DevicePath, BareNamesLiveInDev) {
    // Only a name without a slash gets "/dev/" in front. Anything with a slash, absolute or
    // relative, is kept as given, and the empty name stays empty.
    EXPECT_EQ(DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(DevicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(DevicePath("serial/by-id/x"), "serial/by-id/x");
    EXPECT_EQ(DevicePath(""), "");
}

}  // namespace
