// The advice beneath a failed open: its texts against played answers, and the system's
// answers against a device file, a lock and a process table made by the test.
#include "port/open_advice.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "port/com_port_error.h"
#include "port/port_list.h"
#include "port/reset_advice.h"
#include "port/termios_port.h"
#include "tests/image/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Returns fixed answers in place of the system's lookups, so each advice text can be compared in
// full. Each field is handed back exactly as a case sets it, and the user name is always the same.
class PlayedLookups final : public PortOpenLookups {
public:
    std::optional<std::string> group;
    std::vector<PortHolder> holders;
    std::vector<std::string> present;
    std::optional<std::string> OwnerGroup(const std::string&) const override { return group; }
    std::vector<PortHolder> Holders(const std::string&) const override { return holders; }
    std::vector<std::string> PresentPorts() const override { return present; }
    std::string UserName() const override { return "alice"; }
};

// Table-driven: each case plays what the lookups report for one path and errno, then expects the
// exact advice, or an empty string when there is nothing to advise.
TEST(PortOpenAdvice, SaysWhatTheOperatorCanDo) {
    struct Case {
        const char* name;
        std::string path;
        int error;
        std::function<void(PlayedLookups&)> play;
        std::string advice;
    };
    // EACCES and EPERM read alike. A group named "root" gets the udev-rule advice instead of the
    // add-the-user command. Holders are listed as "name (process pid)" in the order given. ENOENT
    // and ENXIO list the present ports or say there are none. An empty path means no port was
    // chosen. EIO gives no advice even with a group known.
    const Case cases[] = {
        {"denied, a group of its own", "/dev/ttyUSB0", EACCES, [](PlayedLookups& l) { l.group = "dialout"; },
         "Access to /dev/ttyUSB0 was denied.\nThe device belongs to the group \"dialout\". Add the user to it with\n"
         "    sudo adduser alice dialout\nthen log out and in again."},
        {"not permitted reads the same", "/dev/ttyACM0", EPERM, [](PlayedLookups& l) { l.group = "uucp"; },
         "Access to /dev/ttyACM0 was denied.\nThe device belongs to the group \"uucp\". Add the user to it with\n"
         "    sudo adduser alice uucp\nthen log out and in again."},
        {"denied, root's own group", "/dev/ttyS4", EACCES, [](PlayedLookups& l) { l.group = "root"; },
         "Access to /dev/ttyS4 was denied.\nThe device belongs to the group \"root\": give it a group of its own, "
         "such as \"dialout\", with a udev rule."},
        {"denied, no group to be seen", "/dev/ttyS4", EACCES, [](PlayedLookups&) {},
         "Access to /dev/ttyS4 was denied.\nAsk for read and write access to the device."},
        {"held by ModemManager", "/dev/ttyACM0", EBUSY,
         [](PlayedLookups& l) { l.holders = {{812, "ModemManager"}}; },
         "/dev/ttyACM0 is in use by ModemManager (process 812).\nModemManager probes new modem-like ports for a "
         "few seconds after they appear: wait a moment and try again, or tell it to leave the device alone with "
         "a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" for it."},
        {"locked by two programs", "/dev/ttyUSB0", EWOULDBLOCK,
         [](PlayedLookups& l) { l.holders = {{1040, "minicom"}, {1200, "m256prog"}}; },
         "/dev/ttyUSB0 is in use by minicom (process 1040), m256prog (process 1200).\nClose that program and try "
         "again."},
        {"busy, holder out of sight", "/dev/ttyUSB0", EBUSY, [](PlayedLookups&) {},
         "/dev/ttyUSB0 is in use by another program. Close it and try again."},
        {"unplugged", "/dev/ttyUSB0", ENOENT,
         [](PlayedLookups& l) { l.present = {"ttyS0 (serial)", "ttyUSB1 (FTDI FT232R USB UART)"}; },
         "/dev/ttyUSB0 is not there: the adapter may be unplugged.\nPorts present now: ttyS0 (serial), ttyUSB1 "
         "(FTDI FT232R USB UART)."},
        {"device file without a device", "/dev/ttyS7", ENXIO, [](PlayedLookups&) {},
         "/dev/ttyS7 is not there: the adapter may be unplugged.\nNo serial port is present now."},
        {"no port chosen", "", ENOENT, [](PlayedLookups& l) { l.present = {"ttyACM0"}; },
         "No port is chosen: choose one under \"Настройки\".\nPorts present now: ttyACM0."},
        {"a file, a FIFO or /dev/null", "/tmp/image.bin", ENOTTY, [](PlayedLookups& l) { l.present = {"ttyUSB0"}; },
         "/tmp/image.bin is not a serial port (a file, a FIFO or a device that is no terminal).\nPorts present now: "
         "ttyUSB0."},
        {"nothing to advise", "/dev/ttyUSB0", EIO, [](PlayedLookups& l) { l.group = "dialout"; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh lookups object per case, so one case's played group, holders or ports never
        // reach the next.
        PlayedLookups lookups;
        c.play(lookups);
        EXPECT_EQ(PortOpenAdvice(c.path, c.error, lookups), c.advice);
    }
}

// Failures after the open: a line mode the port refused says what to choose, on a local port
// and on a server's; a connection that drops during the reset is told as a dropped one.
TEST(PortOpenAdvice, RefusedSettingsAndTheResetSayWhatWentWrong) {
    const EComPort refused = EComPort::WithError("SetCommState function failed", EINVAL);
    // rfind(prefix, 0) == 0 holds only when the advice starts with the prefix, so these checks fix
    // the opening and leave the rest of the text free.
    EXPECT_EQ(PortOpenAdviceFor("/dev/ttyUSB0", refused).rfind("/dev/ttyUSB0 does not take these line settings", 0), 0u);
    // The same refusal on a server's port names the whole URL as the port.
    EXPECT_EQ(PortOpenAdviceFor("rfc2217://127.0.0.1:4000", refused)
                  .rfind("rfc2217://127.0.0.1:4000 does not take these line settings", 0),
              0u);
    // The further arguments give the sys and proc roots and pick the Russian texts.
    EXPECT_EQ(PortOpenAdviceFor("/dev/ttyUSB0", refused, "/sys", "/proc", Language::Russian)
                  .rfind("/dev/ttyUSB0 не принимает эти настройки линии", 0),
              0u);
    // Without an errno the refusal gets no advice at all.
    EXPECT_EQ(PortOpenAdviceFor("/dev/ttyUSB0", EComPort("SetCommState function failed")), "") << "no errno, no guess";

    const std::string net = "rfc2217://127.0.0.1:4000";
    const std::string escape = "EscapeCommFunction function failed";
    // ECONNRESET and EPIPE both read as a dropped connection, named by host and port without the
    // scheme. EIO on a network port says the server does not set the line. ENOTTY on a local
    // pseudo-terminal says the port does not drive that line.
    EXPECT_EQ(ResetAdvice(net, kLineDtr, escape, ECONNRESET, Language::English).rfind("The connection to 127.0.0.1:4000 dropped", 0),
              0u);
    EXPECT_EQ(ResetAdvice(net, kLineDtr, escape, EPIPE, Language::Russian).rfind("Соединение с 127.0.0.1:4000 разорвано", 0), 0u);
    EXPECT_EQ(ResetAdvice(net, kLineDtr, escape, EIO, Language::English).rfind("The serial server does not set DTR", 0), 0u);
    EXPECT_EQ(ResetAdvice(net, kLineDtr, escape, EIO, Language::Russian).rfind("Сервер порта не управляет DTR", 0), 0u);
    EXPECT_EQ(ResetAdvice("/dev/pts/3", kLineRts, escape, ENOTTY, Language::Russian).rfind("Этот порт не управляет RTS", 0),
              0u);
}

// A descriptor the test holds, closed on every way out of it.
struct HeldFile {
    // A value of -1 means nothing is held. The lock test sets it after closing the descriptor
    // itself, so the destructor does not close it twice.
    int fd;
    ~HeldFile() {
        if (fd >= 0) close(fd);
    }
};

TEST(SystemPortOpenLookups, OwnerGroupOfADeviceFileTheTestOwns) {
    TempDir dir;
    const std::string device = dir.Path("ttyUSB0");
    WriteFile(device, "");
    // Changing a file's group to one of another's needs root; to a group of one's own it does not.
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    // As root the file can be given the named group, if that group exists; otherwise only the
    // process's own effective group is open to it.
    const bool root = geteuid() == 0;
    const int looked = root ? getgrnam_r("dialout", &entry, buffer.data(), buffer.size(), &found)
                            : getgrgid_r(getegid(), &entry, buffer.data(), buffer.size(), &found);
    // With no group entry found there is nothing to compare against, so the test is skipped rather
    // than failed.
    if (looked != 0 || found == nullptr) GTEST_SKIP() << "no group to give the file";
    // An owner of -1 leaves the file's owner as it is and changes only the group.
    ASSERT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), found->gr_gid), 0);
    const std::string name = found->gr_name;
    SystemPortOpenLookups lookups(nullptr);
    EXPECT_EQ(lookups.OwnerGroup(device), name);
    // Through a stable name the group is the device's own.
    fs::create_symlink(device, dir.Path("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    EXPECT_EQ(lookups.OwnerGroup(dir.Path("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")), name);
    // A path with no file behind it gives no group, not an error.
    EXPECT_EQ(lookups.OwnerGroup(dir.Path("ttyUSB9")), std::nullopt);
    if (root) {
        // A group without a name is given by its number.
        ASSERT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), 54321), 0);
        EXPECT_EQ(lookups.OwnerGroup(device), "54321");
    }
}

// The test holds the lock itself, as another instance of the tool would.
TEST(SystemPortOpenLookups, LockedPortNamesTheProcessThatHoldsIt) {
    TempDir dir;
    const std::string device = dir.Path("ttyUSB0");
    WriteFile(device, "");
    // The test's exclusive non-blocking flock stands for another program holding the port. The
    // port's own open then fails with EWOULDBLOCK, the errno value 11 in the message.
    HeldFile held{open(device.c_str(), O_RDWR | O_CLOEXEC)};
    ASSERT_GE(held.fd, 0);
    ASSERT_EQ(flock(held.fd, LOCK_EX | LOCK_NB), 0);

    PortSettings settings;
    settings.Port = device;
    TermiosPort port(settings);
    int error = 0;
    try {
        port.PortOpen();
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "Unable to open com port (win error code: 11)");
        error = e.Error();
    }
    EXPECT_EQ(error, EWOULDBLOCK);

    std::string self;
    // The kernel's command name for this process, as the lookups will read it for the holder.
    std::getline(std::ifstream("/proc/self/comm"), self);
    SystemPortOpenLookups lookups(nullptr);
    // The holder named is this very process, with its pid, in the single-holder form of the
    // advice.
    EXPECT_EQ(PortOpenAdvice(device, error, lookups),
              device + " is in use by " + self + " (process " + std::to_string(getpid()) +
                  ").\nClose that program and try again.");
    // Once the test's descriptor is closed, the lookups no longer report this process as a holder.
    close(std::exchange(held.fd, -1));
    EXPECT_TRUE(lookups.Holders(device).empty());
}

// The process table is made under the temp dir: each process gets a comm file and an fd folder
// whose links, numbered from 3, point at what it holds.
TEST(SystemPortOpenLookups, HoldersAreFoundInAProcessTable) {
    TempDir dir;
    const std::string device = dir.Path("dev/ttyACM0");
    fs::create_directories(dir.Path("dev/serial/by-id"));
    WriteFile(device, "");
    WriteFile(dir.Path("other"), "");
    struct Process {
        const char* pid;
        const char* comm;
        std::vector<std::string> fds;  // what each descriptor links to
    };
    // 812 holds the device twice but must be listed once; 900 holds only another file; the "self"
    // entry is not numeric and must be skipped. The expected order, 77 before 812, is by pid, not
    // by table order.
    const Process table[] = {
        {"812", "ModemManager", {"/dev/null", device, device}},
        {"900", "bash", {dir.Path("other")}},
        {"77", "minicom", {device}},
        {"self", "not a process", {device}},
    };
    for (const Process& p : table) {
        const fs::path fd = fs::path(dir.Path("proc")) / p.pid / "fd";
        fs::create_directories(fd);
        WriteFile((fd.parent_path() / "comm").string(), std::string(p.comm) + "\n");
        for (std::size_t i = 0; i < p.fds.size(); ++i) fs::create_symlink(p.fds[i], fd / std::to_string(i + 3));
    }
    // A relative stable-name link, resolved so that its holders match the device's own.
    fs::create_symlink("../../ttyACM0", dir.Path("dev/serial/by-id/usb-Arduino_Mega_2560_7573-if00"));
    SystemPortOpenLookups lookups(nullptr, dir.Path("proc"));
    for (const std::string& path : {device, dir.Path("dev/serial/by-id/usb-Arduino_Mega_2560_7573-if00")}) {
        SCOPED_TRACE(path);
        const auto holders = lookups.Holders(path);
        ASSERT_EQ(holders.size(), 2u);
        EXPECT_EQ(holders[0].pid, 77);
        EXPECT_EQ(holders[0].name, "minicom");
        EXPECT_EQ(holders[1].pid, 812);
        EXPECT_EQ(holders[1].name, "ModemManager");
    }
    // A missing process table gives no holders rather than an error.
    EXPECT_TRUE(SystemPortOpenLookups(nullptr, dir.Path("no-proc")).Holders(device).empty());
}

}  // namespace
