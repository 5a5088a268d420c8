// The real port over a pseudo-terminal: the byte stream, back-pressure, hang-up, exclusivity
// and the line mode the kernel keeps.
#include "port/termios_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "port/com_port_error.h"
#include "port/custom_rate.h"
#include "tests/port/error_of.h"
#include "tools/devsim/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
// Generous: nothing here waits on the line's speed, only on the kernel's delivery.
constexpr auto kPatience = std::chrono::seconds(5);

// Only the path is set; speed, framing and timeouts keep the defaults of PortSettings.
PortSettings SettingsFor(const std::string& path) {
    PortSettings settings;
    settings.Port = path;
    return settings;
}

// Bytes 256 apart differ, since i*7 repeats every 256 but the i/251 term has grown between them,
// so a lost or doubled stretch would not match. Byte 1 is 7; byte 257 is 1799 + 1 = 1800, which is
// 8 modulo 256.
std::vector<std::uint8_t> Pattern(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Reads from the device side until count bytes have come or patience runs out.
std::vector<std::uint8_t> ReadFromMaster(int master, std::size_t count) {
    std::vector<std::uint8_t> got;
    const auto until = Clock::now() + kPatience;
    std::uint8_t chunk[4096];
    // A read that yields nothing sleeps 1 ms, and the loop tries again until the deadline,
    // returning a short vector if the bytes never come.
    while (got.size() < count && Clock::now() < until) {
        // The request is capped at what is still missing, so bytes beyond count stay in the pty
        // for a later read.
        ssize_t n = read(master, chunk, std::min(sizeof chunk, count - got.size()));
        if (n > 0)
            got.insert(got.end(), chunk, chunk + n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

void WriteToMaster(int master, const std::vector<std::uint8_t>& bytes) {
    // A write that the master takes only in part fails the test at once, rather than leaving the
    // port waiting for missing bytes.
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The kernel hands pty bytes over asynchronously: wait until the count shows them all.
std::size_t AwaitPending(TermiosPort& port, std::size_t count) {
    // Returns the last count seen, which is below count only when patience ran out, so the
    // caller's assertion shows how many arrived.
    const auto until = Clock::now() + kPatience;
    std::size_t pending = port.PortPendingBytes();
    while (pending < count && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pending = port.PortPendingBytes();
    }
    return pending;
}

TEST(TermiosPortStream, BytesPassBothWays) {
    PtyPair pty;
    TermiosPort port(SettingsFor(pty.SlavePath()));
    port.PortOpen();
    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(port.Port(), pty.SlavePath());

    const auto packet = Pattern(263);
    EXPECT_EQ(port.PortWrite(packet.data(), packet.size()), packet.size());
    EXPECT_EQ(ReadFromMaster(pty.MasterFd(), packet.size()), packet);

    // The start byte goes out on its own; the master must see exactly one 0xAA.
    port.PortSendImmediate(0xAA);
    EXPECT_EQ(ReadFromMaster(pty.MasterFd(), 1), std::vector<std::uint8_t>{0xAA});

    std::uint8_t buffer[1000];
    EXPECT_EQ(port.PortRead(buffer, sizeof buffer), 0u);  // a silent line, not a hung-up one
    const auto reply = Pattern(300);
    WriteToMaster(pty.MasterFd(), reply);
    ASSERT_EQ(AwaitPending(port, reply.size()), reply.size());
    // All 300 bytes are waiting, yet only the 8 asked for are returned, leaving 292 counted as
    // pending.
    EXPECT_EQ(port.PortRead(buffer, 8), 8u);  // at most count
    EXPECT_EQ(port.PortPendingBytes(), reply.size() - 8);
    // The remaining 292 come in one call though the buffer would take more, and together with the
    // first 8 they reproduce the reply.
    ASSERT_EQ(port.PortRead(buffer + 8, sizeof buffer - 8), reply.size() - 8);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + reply.size()), reply);
}

TEST(TermiosPortStream, PurgeDiscardsWaitingInput) {
    PtyPair pty;
    TermiosPort port(SettingsFor(pty.SlavePath()));
    port.PortOpen();
    WriteToMaster(pty.MasterFd(), Pattern(50));
    ASSERT_EQ(AwaitPending(port, 50), 50u);
    // The count already showed all 50 bytes, so the purge discards input that was in the kernel's
    // queue, not still on its way.
    port.PortPurgeInput();
    EXPECT_EQ(port.PortPendingBytes(), 0u);
    std::uint8_t buffer[64];
    EXPECT_EQ(port.PortRead(buffer, sizeof buffer), 0u);
}

TEST(TermiosPortWrite, WriteLargerThanTheBufferCompletesWhileTheFarSideReadsSlowly) {
    PtyPair pty;
    TermiosPort port(SettingsFor(pty.SlavePath()));  // 100 ms per byte: no deadline in sight
    port.PortOpen();
    const auto bytes = Pattern(std::size_t{64} * 1024);  // several times what a pty buffers
    std::vector<std::uint8_t> got;
    // The reader drains in 512-byte chunks with a 500 µs pause after each, so the port's write
    // must keep waiting for room instead of stopping at a full buffer.
    std::thread reader([&] {
        const auto until = Clock::now() + kPatience * 4;
        std::uint8_t chunk[512];
        while (got.size() < bytes.size() && Clock::now() < until) {
            ssize_t n = read(pty.MasterFd(), chunk, sizeof chunk);
            if (n > 0) got.insert(got.end(), chunk, chunk + n);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // Returns only after the whole 64 KiB has been taken, which the reader then confirms byte for
    // byte.
    const std::size_t written = port.PortWrite(bytes.data(), bytes.size());
    reader.join();
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(got, bytes);
}

TEST(TermiosPortWrite, WriteThatIsNeverReadReturnsAtTheDeadlineWithWhatWasTaken) {
    PtyPair pty;
    PortSettings settings = SettingsFor(pty.SlavePath());
    // With no per-byte part, the deadline is 300 ms whatever the length.
    settings.Timeouts.WriteTotalMultiplier = 0;
    settings.Timeouts.WriteTotalConstant = 300;
    TermiosPort port(settings);
    port.PortOpen();
    const auto bytes = Pattern(std::size_t{64} * 1024);
    const auto start = Clock::now();
    const std::size_t written = port.PortWrite(bytes.data(), bytes.size());
    const auto elapsed = Clock::now() - start;
    // Some bytes fit into the pty's buffer before it fills, so the count is positive, but it falls
    // short of the whole because nothing reads the master.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, bytes.size());
    EXPECT_GE(elapsed, std::chrono::milliseconds(299));  // the clock counts whole milliseconds
    EXPECT_LT(elapsed, std::chrono::seconds(3));  // bounded, with wide margin for busy cores
}

// Each case gets its own pty, since a hung-up line cannot be reused for the next operation.
TEST(TermiosPortHangUp, EveryOperationOfTheRunRaisesAfterTheLineHangsUp) {
    struct Case {
        const char* name;
        std::function<void(TermiosPort&)> action;
        const char* error;
    };
    const Case cases[] = {
        {"write",
         [](TermiosPort& p) {
             const std::uint8_t byte = 0x55;
             p.PortWrite(&byte, 1);
         },
         "WriteFile function failed (win error code: 5)"},
        {"count", [](TermiosPort& p) { p.PortPendingBytes(); }, "ClearCommError function failed (win error code: 5)"},
        {"read",
         [](TermiosPort& p) {
             std::uint8_t buffer[8];
             p.PortRead(buffer, sizeof buffer);
         },
         "ReadFile function failed (win error code: 5)"},
        {"purge", [](TermiosPort& p) { p.PortPurgeInput(); }, "PurgeComm function failed (win error code: 5)"},
        {"start byte", [](TermiosPort& p) { p.PortSendImmediate(0xAA); },
         "TransmitCommChar function failed (win error code: 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        TermiosPort port(SettingsFor(pty.SlavePath()));
        port.PortOpen();
        // Closing the master is the hang-up that the port's side of the pty sees.
        pty.CloseMaster();
        // Each message names the Windows API function matching the operation, with code 5, the
        // errno EIO a pty slave reports once its master is gone.
        EXPECT_EQ(ErrorOf([&] { c.action(port); }), c.error);
        // An unplugged line can still be closed.
        port.PortClose();
        EXPECT_FALSE(port.Connected());
    }
}

TEST(TermiosPortOpen, SecondInstanceIsRefusedUntilTheFirstCloses) {
    PtyPair pty;
    TermiosPort first(SettingsFor(pty.SlavePath()));
    TermiosPort second(SettingsFor(pty.SlavePath()));
    first.PortOpen();
    // The second open fails while the first holds the line, and the failed object stays
    // disconnected.
    const std::string error = ErrorOf([&] { second.PortOpen(); });
    // EBUSY from TIOCEXCL for a user, EWOULDBLOCK from the lock for root.
    EXPECT_TRUE(error == "Unable to open com port (win error code: 16)" ||
                error == "Unable to open com port (win error code: 11)")
        << error;
    EXPECT_FALSE(second.Connected());
    EXPECT_TRUE(first.Connected());
    // Closing the first releases both the exclusive mode and the lock, so the same second object
    // now opens.
    first.PortClose();
    second.PortOpen();
    EXPECT_TRUE(second.Connected());
}

TEST(TermiosPortOpen, MissingDeviceAndEmptyNameAreRefused) {
    // A missing absolute path, a bare name and an empty name all fail with code 2, ENOENT, and
    // leave the port closed.
    for (const char* name : {"/dev/m256-no-such-port", "ttyM256NoSuch", ""}) {
        SCOPED_TRACE(name);
        TermiosPort port(SettingsFor(name));
        EXPECT_EQ(ErrorOf([&] { port.PortOpen(); }), "Unable to open com port (win error code: 2)");
        EXPECT_FALSE(port.Connected());
    }
}

// A failed open leaves the object usable; SetSettings replaces the stored settings, which the next
// PortOpen applies.
TEST(TermiosPortOpen, SettingsTakeEffectAtTheNextOpen) {
    PtyPair pty;
    TermiosPort port(SettingsFor("/dev/m256-no-such-port"));
    EXPECT_THROW(port.PortOpen(), EComPort);
    port.SetSettings(SettingsFor(pty.SlavePath()));
    EXPECT_EQ(port.Settings().Port, pty.SlavePath());
    port.PortOpen();
    EXPECT_TRUE(port.Connected());
}

// Holds a second descriptor on the line, opened before the port, to read its mode back.
class ModeProbe {
public:
    // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting on the line.
    explicit ModeProbe(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~ModeProbe() {
        if (fd_ >= 0) close(fd_);
    }
    ModeProbe(const ModeProbe&) = delete;
    ModeProbe& operator=(const ModeProbe&) = delete;
    LineMode Read() const {
        LineMode mode{};
        // ReadLineMode returns 0 when it filled mode; any other result is reported, and the zeroed
        // mode then fails the checks that follow.
        EXPECT_EQ(ReadLineMode(fd_, &mode), 0);
        return mode;
    }

private:
    int fd_;
};

TEST(TermiosPortOpen, LineKeepsTheSpeedAndTheFlagsAPtyStores) {
    struct Case {
        const char* name;
        std::function<void(PortSettings&)> change;
        unsigned int speed;
        unsigned int cflagSet;
        unsigned int iflag;
    };
    // cflagSet lists only bits that must be set, so 0 checks the speed alone. Mark parity needs
    // CMSPAR with PARODD, and space needs CMSPAR alone. iflag must match exactly: only checked odd
    // parity adds INPCK, and software flow adds IXON and IXOFF.
    const Case cases[] = {
        {"defaults", [](PortSettings&) {}, 115200, CREAD | CLOCAL, 0},
        {"9600", [](PortSettings& s) { s.BaudRate = br9600; }, 9600, 0, 0},
        {"custom 250000",
         [](PortSettings& s) {
             s.BaudRate = brCustom;
             s.CustomBaudRate = 250000;
         },
         250000, 0, 0},
        {"256000", [](PortSettings& s) { s.BaudRate = br256000; }, 256000, 0, 0},
        {"two stop bits", [](PortSettings& s) { s.StopBits = sbTwoStopBits; }, 115200, CSTOPB, 0},
        {"odd, checked, 7 bits",
         [](PortSettings& s) {
             s.Parity = {prOdd, true, false, 0};
             s.DataBits = dbSeven;
         },
         115200, PARODD, INPCK},
        {"mark", [](PortSettings& s) { s.Parity.Bits = prMark; }, 115200, CMSPAR | PARODD, 0},
        {"space", [](PortSettings& s) { s.Parity.Bits = prSpace; }, 115200, CMSPAR, 0},
        {"hardware flow", [](PortSettings& s) { s.FlowControl.ControlRTS = rtsHandshake; }, 115200, CRTSCTS, 0},
        {"software flow",
         [](PortSettings& s) { s.FlowControl.XonXoffIn = s.FlowControl.XonXoffOut = true; }, 115200, 0,
         IXON | IXOFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        // The probe is opened before the port, so its descriptor reads the mode the port's open
        // left on the line.
        ModeProbe probe(pty.SlavePath());
        PortSettings settings = SettingsFor(pty.SlavePath());
        c.change(settings);
        TermiosPort port(settings);
        port.PortOpen();
        const LineMode mode = probe.Read();
        // The custom 250000 and the 256000 cases pass only if the pty stores those exact speeds,
        // for input and output alike.
        EXPECT_EQ(mode.ospeed, c.speed);
        EXPECT_EQ(mode.ispeed, c.speed);
        EXPECT_EQ(mode.cflag & c.cflagSet, c.cflagSet);
        EXPECT_EQ(mode.iflag, c.iflag);
        // Raw mode means no output processing, no canonical input, echo or signal characters, and
        // VMIN and VTIME of 0, so a read returns at once with whatever is there.
        EXPECT_EQ(mode.oflag & OPOST, 0u);
        EXPECT_EQ(mode.lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(mode.vmin, 0);
        EXPECT_EQ(mode.vtime, 0);
    }
}

}  // namespace
