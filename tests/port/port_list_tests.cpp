// The port list against fake /sys and /dev trees laid out as the kernel and udev lay them out.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "port/port_list.h"
#include "port/com_port_error.h"
#include "tests/image/temp_dir.h"

namespace fs = std::filesystem;

// Found by the tests' messages next to the type.
void PrintTo(const SerialPortInfo& port, std::ostream* out) { *out << port.name << "\t" << port.description; }

namespace {

// A folder with the attribute files given, each holding one line as sysfs does.
void Folder(const fs::path& folder, std::initializer_list<std::pair<const char*, const char*>> attributes = {}) {
    fs::create_directories(folder);
    // Each value ends in a newline, as sysfs attributes do, so the reader must trim it.
    for (const auto& [name, value] : attributes) std::ofstream(folder / name) << value << "\n";
}

// The driver link of a device folder: <sys>/bus/<bus>/drivers/<driver>.
void Driver(const fs::path& sys, const fs::path& device, const char* bus, const char* driver) {
    // The link points at the driver's folder under its bus; the tests read the driver's name from
    // the link's last part.
    const fs::path target = sys / "bus" / bus / "drivers" / driver;
    fs::create_directories(target);
    fs::create_directory_symlink(target, device / "driver");
}

// <sys>/class/tty/<name>, with its device link when it has one.
void TtyEntry(const fs::path& sys, const char* name, const fs::path& device, const char* type = nullptr) {
    const fs::path entry = sys / "class" / "tty" / name;
    fs::create_directories(entry);
    // An empty device path leaves the entry with no device link, as consoles without hardware
    // have.
    if (!device.empty()) fs::create_directory_symlink(device, entry / "device");
    // The type file is written only when one is given.
    if (type != nullptr) std::ofstream(entry / "type") << type << "\n";
}

// An FTDI, a CH340 and a CP2102 adapter, a board's ACM port, a platform UART and a 16550 as
// kernel 6.x shows them under serial-base devices, a placeholder ttyS, consoles without
// hardware; udev's stable names for three of the USB ports and one left behind.
struct FakeMachine {
    // The temp dir is declared before sys and dev, whose initializers use it; members are built in
    // declaration order.
    TempDir dir;
    fs::path sys = dir.Path("sys");
    fs::path dev = dir.Path("dev");

    FakeMachine() {
        const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1";
        Folder(usb / "1-1", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"manufacturer", "FTDI"},
                             {"product", "FT232R USB UART"}, {"serial", "A50285BI"}});
        Folder(usb / "1-1/1-1:1.0/ttyUSB0");
        Driver(sys, usb / "1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
        TtyEntry(sys, "ttyUSB0", usb / "1-1/1-1:1.0/ttyUSB0");

        // No manufacturer and no serial: the description falls back to the product alone.
        Folder(usb / "1-2", {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"product", "USB Serial"}});
        Folder(usb / "1-2/1-2:1.0/ttyUSB1");
        Driver(sys, usb / "1-2/1-2:1.0/ttyUSB1", "usb-serial", "ch341-uart");
        TtyEntry(sys, "ttyUSB1", usb / "1-2/1-2:1.0/ttyUSB1");

        // No strings and no driver link: the description is built from the vendor and product ids
        // and the serial.
        Folder(usb / "1-4", {{"idVendor", "10c4"}, {"idProduct", "ea60"}, {"serial", "0001"}});
        Folder(usb / "1-4/1-4:1.0/ttyUSB2");
        TtyEntry(sys, "ttyUSB2", usb / "1-4/1-4:1.0/ttyUSB2");

        // An ACM port's tty hangs directly from the USB interface.
        Folder(usb / "1-3", {{"idVendor", "2341"}, {"idProduct", "0042"}, {"manufacturer", "Arduino (www.arduino.cc)"},
                             {"serial", "75735353038351F0A1A1"}});
        // The ACM port's tty hangs from the interface itself, whose description comes from the USB
        // device one level up.
        Folder(usb / "1-3/1-3:1.0", {{"bInterfaceClass", "02"}});
        Driver(sys, usb / "1-3/1-3:1.0", "usb", "cdc_acm");
        TtyEntry(sys, "ttyACM0", usb / "1-3/1-3:1.0");

        const fs::path uart = sys / "devices/platform/fe201000.serial";
        Folder(uart / "fe201000.serial:0/fe201000.serial:0.0");
        // The port sits under serial-base ctrl and port devices. The expected description is the
        // driver of the platform folder above them, not serial-base's own.
        Driver(sys, uart, "platform", "uart-pl011");
        Driver(sys, uart / "fe201000.serial:0", "serial-base", "ctrl");
        Driver(sys, uart / "fe201000.serial:0/fe201000.serial:0.0", "serial-base", "port");
        TtyEntry(sys, "ttyAMA0", uart / "fe201000.serial:0/fe201000.serial:0.0");

        const fs::path pnp = sys / "devices/pnp0/00:00";
        Folder(pnp / "00:00:0/00:00:0.0");
        Driver(sys, pnp, "pnp", "serial");
        Driver(sys, pnp / "00:00:0", "serial-base", "ctrl");
        Driver(sys, pnp / "00:00:0/00:00:0.0", "serial-base", "port");
        // Type 4 makes ttyS0 a real port; ttyS1, with type 0, is a placeholder and must be left
        // out. tty0 and console have no device link and must be left out too.
        TtyEntry(sys, "ttyS0", pnp / "00:00:0/00:00:0.0", "4");

        const fs::path placeholder = sys / "devices/platform/serial8250/serial8250:0/serial8250:0.1";
        Folder(placeholder);
        TtyEntry(sys, "ttyS1", placeholder, "0");
        TtyEntry(sys, "tty0", {});
        TtyEntry(sys, "console", {});

        Folder(dev / "serial/by-id");
        // Device nodes are plain empty files; ttyUSB2 gets no stable name.
        for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyACM0"}) std::ofstream(dev / name) << "";
        const fs::path byId = dev / "serial/by-id";
        fs::create_symlink("../../ttyUSB0", byId / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        fs::create_symlink("../../ttyUSB1", byId / "usb-1a86_USB_Serial-if00-port0");
        fs::create_symlink("../../ttyACM0", byId / "usb-Arduino__www.arduino.cc__0042_75735353038351F0A1A1-if00");
        // This link points at a device that is not there, so it must not be listed.
        fs::create_symlink("../../ttyUSB7", byId / "usb-Prolific_unplugged-if00-port0");
    }

    std::string ById(const char* name) const { return (dev / "serial/by-id" / name).string(); }
};

TEST(PortListTest, PlainPortsDescribedThenStableNames) {
    FakeMachine m;
    const std::string ftdi = "FTDI FT232R USB UART, serial A50285BI";
    const std::string acm = "Arduino (www.arduino.cc), serial 75735353038351F0A1A1";
    // Plain names come first, sorted. Stable names follow, sorted by path, each described as
    // "target: description" of the port it leads to.
    const std::vector<SerialPortInfo> expected = {
        {"ttyACM0", acm},
        {"ttyAMA0", "uart-pl011"},
        {"ttyS0", "serial"},
        {"ttyUSB0", ftdi},
        {"ttyUSB1", "USB Serial"},
        {"ttyUSB2", "USB device 10c4:ea60, serial 0001"},
        {m.ById("usb-1a86_USB_Serial-if00-port0"), "ttyUSB1: USB Serial"},
        {m.ById("usb-Arduino__www.arduino.cc__0042_75735353038351F0A1A1-if00"), "ttyACM0: " + acm},
        {m.ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), "ttyUSB0: " + ftdi},
    };
    EXPECT_EQ(ListDescribedSerialPorts(m.sys.string(), m.dev.string()), expected);
    // The plain names alone, as before; and no stable names where udev made none.
    EXPECT_EQ(ListSerialPorts(m.sys.string()),
              (std::vector<std::string>{"ttyACM0", "ttyAMA0", "ttyS0", "ttyUSB0", "ttyUSB1", "ttyUSB2"}));
    // With no dev folder the plain six ports remain and no stable name is added.
    EXPECT_EQ(ListDescribedSerialPorts(m.sys.string(), m.dir.Path("no-dev")).size(), 6u);
}

TEST(PortListTest, ListsPortsWithHardwareSortedWithoutRegardToCase) {
    TempDir dir;
    const fs::path sys = dir.Path("sys");
    for (const char* name : {"ttyUSB0", "ttyACM0", "ttya0"}) {
        Folder(sys / "devices" / name);
        TtyEntry(sys, name, sys / "devices" / name);
    }
    // Sorted ignoring case: "ttya0" comes before "ttyACM0", since '0' sorts before 'c'.
    EXPECT_EQ(ListSerialPorts(sys.string()), (std::vector<std::string>{"ttya0", "ttyACM0", "ttyUSB0"}));
}

TEST(PortListTest, UnreadableListRaisesRegistryError) {
    // Both listings throw on a missing sys root, with errno 2, ENOENT on Linux.
    for (const auto& list : {std::function<void()>([] { ListSerialPorts("/nonexistent-sys-root"); }),
                             std::function<void()>([] { ListDescribedSerialPorts("/nonexistent-sys-root"); })}) {
        try {
            list();
            ADD_FAILURE() << "no error";
        } catch (const EComPort& e) {
            EXPECT_STREQ(e.what(), "Registry error (win error code: 2)");
        }
    }
}

TEST(PortListTest, AdviceForAMissingPortNamesThePortsPresent) {
    FakeMachine m;
    // A bare name is shown under /dev. Each present port is listed with its description in
    // parentheses, in the listing's order.
    EXPECT_EQ(PortOpenAdviceFor("ttyUSB5", ENOENT, m.sys.string()),
              "/dev/ttyUSB5 is not there: the adapter may be unplugged.\nPorts present now: ttyACM0 (Arduino "
              "(www.arduino.cc), serial 75735353038351F0A1A1), ttyAMA0 (uart-pl011), ttyS0 (serial), ttyUSB0 (FTDI "
              "FT232R USB UART, serial A50285BI), ttyUSB1 (USB Serial), ttyUSB2 (USB device 10c4:ea60, serial 0001).");
    // A sys root that cannot be read makes the advice say no port is present, rather than
    // throwing.
    EXPECT_EQ(PortOpenAdviceFor("ttyUSB5", ENOENT, "/nonexistent-sys-root"),
              "/dev/ttyUSB5 is not there: the adapter may be unplugged.\nNo serial port is present now.");
}

TEST(PortListTest, AdviceOnlyForAPortThatCouldNotBeReached) {
    FakeMachine m;
    struct Case {
        const char* name;
        EComPort error;
        bool advised;
    };
    const Case cases[] = {
        {"open failed", EComPort::WithError("Unable to open com port", EACCES), true},
        {"mode refused: what to choose instead", EComPort::WithError("SetCommState function failed", EINVAL), true},
        {"mode refused without an errno", EComPort("SetCommState function failed"), false},
        {"a later step", EComPort::WithError("PurgeComm function failed", EIO), false},
        {"no errno", EComPort("Unable to open com port"), false},
    };
    // Only a failed open, or a mode refused with an errno, is advised. A later step, or a failure
    // carrying no errno, gets an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortOpenAdviceFor("ttyUSB0", c.error, m.sys.string()).empty(), !c.advised);
    }
}

}  // namespace
