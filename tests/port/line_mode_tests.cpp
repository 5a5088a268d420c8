/*
 * Checks the mapping from PortSettings to a termios-style LineMode, and the comparison that
 * decides whether a mode read back from the line is the one that was written. ComposeLineMode is
 * driven by a table of single changes made to default settings. Each row names the cflag bits that
 * must be set, the cflag bits that must be clear, and the exact input flag word, and every row
 * also checks the raw-mode fields. LineModeMatches is driven by composing a 7O1 mode, changing one
 * field of a copy, and checking the verdict with framing checks on or off.
 */
#include "port/line_mode.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <functional>

namespace {

// One table row. cflag is checked through two masks because other bits may also be set in it,
// while iflag is compared as a whole word.
struct ComposeCase {
    const char* name;
    std::function<void(PortSettings&)> change;
    unsigned int cflagSet;    // these cflag bits must be set
    unsigned int cflagClear;  // and these clear
    unsigned int iflag;       // the whole input flag word
};

TEST(ComposeLineMode, MapsFramingAndFlowControlToTermiosFlags) {
    // The default row needs all three parity bits clear, so 8N1 means no parity of any kind and
    // not merely PARENB off.
    const unsigned int parityBits = PARENB | PARODD | CMSPAR;
    // Each data-size row needs its CS value set and every other CSIZE bit clear, so a CS8 left
    // behind would fail. Mark needs PARODD set along with CMSPAR, while space needs it clear. 1.5
    // stop bits can only come out as CSTOPB. Only rtsHandshake or OutCTSFlow turns on CRTSCTS;
    // rtsEnable does not.
    const ComposeCase cases[] = {
        {"defaults: 8N1, no flow control", [](PortSettings&) {}, CS8 | CREAD | CLOCAL,
         parityBits | CSTOPB | CRTSCTS, 0},
        {"5 data bits", [](PortSettings& s) { s.DataBits = dbFive; }, CS5, CSIZE & ~CS5, 0},
        {"6 data bits", [](PortSettings& s) { s.DataBits = dbSix; }, CS6, CSIZE & ~CS6, 0},
        {"7 data bits", [](PortSettings& s) { s.DataBits = dbSeven; }, CS7, CSIZE & ~CS7, 0},
        {"odd", [](PortSettings& s) { s.Parity.Bits = prOdd; }, PARENB | PARODD, CMSPAR, 0},
        {"even", [](PortSettings& s) { s.Parity.Bits = prEven; }, PARENB, PARODD | CMSPAR, 0},
        {"mark", [](PortSettings& s) { s.Parity.Bits = prMark; }, PARENB | CMSPAR | PARODD, 0, 0},
        {"space", [](PortSettings& s) { s.Parity.Bits = prSpace; }, PARENB | CMSPAR, PARODD, 0},
        {"parity checked", [](PortSettings& s) { s.Parity = {prEven, true, false, 0}; }, PARENB, 0, INPCK},
        {"two stop bits", [](PortSettings& s) { s.StopBits = sbTwoStopBits; }, CSTOPB, 0, 0},
        {"1.5 stop bits as two", [](PortSettings& s) { s.StopBits = sbOne5StopBits; }, CSTOPB, 0, 0},
        {"RTS handshake", [](PortSettings& s) { s.FlowControl.ControlRTS = rtsHandshake; }, CRTSCTS, 0, 0},
        {"CTS output flow", [](PortSettings& s) { s.FlowControl.OutCTSFlow = true; }, CRTSCTS, 0, 0},
        {"RTS enabled is no handshake", [](PortSettings& s) { s.FlowControl.ControlRTS = rtsEnable; }, 0,
         CRTSCTS, 0},
        {"XON/XOFF out", [](PortSettings& s) { s.FlowControl.XonXoffOut = true; }, 0, 0, IXON},
        {"XON/XOFF in", [](PortSettings& s) { s.FlowControl.XonXoffIn = true; }, 0, 0, IXOFF},
        {"XON/XOFF both",
         [](PortSettings& s) { s.FlowControl.XonXoffIn = s.FlowControl.XonXoffOut = true; }, 0,
         CRTSCTS, IXON | IXOFF},
    };
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from fresh default settings, so one row's change never carries into the
        // next.
        PortSettings settings;
        c.change(settings);
        const LineMode mode = ComposeLineMode(settings);
        EXPECT_EQ(mode.cflag & c.cflagSet, c.cflagSet);
        EXPECT_EQ(mode.cflag & c.cflagClear, 0u);
        // The whole iflag word is compared, so the only input flags that may appear are INPCK,
        // IXON and IXOFF, and only in the rows that ask for them.
        EXPECT_EQ(mode.iflag, c.iflag);
        // Raw binary whatever the framing: no output processing, no line discipline, reads
        // that return at once.
        EXPECT_EQ(mode.oflag, 0u);
        EXPECT_EQ(mode.lflag, 0u);
        EXPECT_EQ(mode.vmin, 0);
        EXPECT_EQ(mode.vtime, 0);
    }
}

// Speeds are kept as plain numbers: a custom 250000 lands unchanged in both speeds, and br56000
// gives 56000. XON/XOFF characters pass through as they are, including 0x93, which is above 0x7F.
TEST(ComposeLineMode, TakesSpeedAndFlowCharacters) {
    PortSettings settings;
    settings.BaudRate = brCustom;
    settings.CustomBaudRate = 250000;
    settings.FlowControl.XonChar = 0x11;
    settings.FlowControl.XoffChar = 0x93;
    LineMode mode = ComposeLineMode(settings);
    EXPECT_EQ(mode.ospeed, 250000u);
    EXPECT_EQ(mode.ispeed, 250000u);
    EXPECT_EQ(mode.vstart, 0x11);
    EXPECT_EQ(mode.vstop, 0x93);

    settings.BaudRate = br56000;
    EXPECT_EQ(ComposeLineMode(settings).ospeed, 56000u);
}

TEST(LineModeMatches, AcceptsOnlyWhatTheLineReallyTook) {
    PortSettings settings;
    settings.Parity.Bits = prOdd;
    settings.DataBits = dbSeven;
    const LineMode wanted = ComposeLineMode(settings);  // 115200 7O1
    struct Case {
        const char* name;
        std::function<void(LineMode&)> change;
        // With framingApplies false, the data size and PARENB are not compared, because a pty
        // forces 8 bits with no parity. PARODD is still compared.
        bool framingApplies;
        bool matches;
    };
    // The speed tolerance lies between these two rows. 115200 − 111860 = 3340, about 2.9 %, which
    // is accepted; 115200 − 111500 = 3700, about 3.2 %, which is refused. The input speed is
    // checked on its own as well.
    const Case cases[] = {
        {"identical", [](LineMode&) {}, true, true},
        {"speed 2.9 % off", [](LineMode& m) { m.ispeed = m.ospeed = 111860; }, true, true},
        {"speed 3.2 % off", [](LineMode& m) { m.ispeed = m.ospeed = 111500; }, true, false},
        {"input speed refused", [](LineMode& m) { m.ispeed = 9600; }, true, false},
        {"parity dropped", [](LineMode& m) { m.cflag &= ~static_cast<unsigned int>(PARENB); }, true, false},
        {"data bits changed", [](LineMode& m) { m.cflag = (m.cflag & ~static_cast<unsigned int>(CSIZE)) | CS8; }, true, false},
        {"pty forces 8 bits, no parity",
         [](LineMode& m) { m.cflag = (m.cflag & ~static_cast<unsigned int>(CSIZE | PARENB)) | CS8; }, false,
         true},
        {"pty still keeps PARODD", [](LineMode& m) { m.cflag &= ~static_cast<unsigned int>(PARODD); }, false,
         false},
        {"handshake refused", [](LineMode& m) { m.cflag |= CRTSCTS; }, true, false},
        {"stop bits refused", [](LineMode& m) { m.cflag |= CSTOPB; }, true, false},
        {"input flags differ", [](LineMode& m) { m.iflag |= ICRNL; }, true, false},
        {"output processing left on", [](LineMode& m) { m.oflag |= OPOST; }, true, false},
        {"echo left on", [](LineMode& m) { m.lflag |= ECHO; }, true, false},
        {"VMIN differs", [](LineMode& m) { m.vmin = 1; }, true, false},
        {"XOFF differs", [](LineMode& m) { m.vstop = 0; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes a fresh copy of the wanted mode, so exactly one field differs per row.
        LineMode actual = wanted;
        c.change(actual);
        EXPECT_EQ(LineModeMatches(wanted, actual, c.framingApplies), c.matches);
    }
}

}  // namespace
