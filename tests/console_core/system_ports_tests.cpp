// The Settings and Connect buttons over the system's own port directory, on a /sys and /dev
// made in a scratch folder: the list the dialog gets, the stable name stored, the advice
// beneath a port that would not open, and a /sys that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "core_bench.h"

namespace {

namespace fs = std::filesystem;
using B = ConsoleButton;

struct SystemBench : CoreBench {
    std::unique_ptr<SystemPortDirectory> system;

    // Serial ports named `names` under the bench's sys/class/tty.
    void UseSystemPorts(const std::vector<std::string>& names, const std::string& sys = "sys") {
        for (const std::string& name : names) {
            fs::create_directories(folder.Path(sys + "/class/tty/" + name));
            fs::create_directories(folder.Path(sys + "/devices/" + name));
            fs::create_directory_symlink(folder.Path(sys + "/devices/" + name),
                                         folder.Path(sys + "/class/tty/" + name + "/device"));
        }
        system = std::make_unique<SystemPortDirectory>(folder.Path(sys), folder.Path("dev"), folder.Path("proc"));
        ports = system.get();
    }
};

TEST(ConsoleSystemPorts, AUsbAdapterIsListedUnderItsStablePathWithItsDescription) {
    SystemBench b;
    const std::string usb = "sys/devices/pci0000:00/usb1/1-1";
    WriteTextFile(b.folder.Path(usb + "/manufacturer"), "FTDI\n");
    WriteTextFile(b.folder.Path(usb + "/product"), "FT232R USB UART\n");
    WriteTextFile(b.folder.Path(usb + "/serial"), "A50285BI\n");
    WriteTextFile(b.folder.Path(usb + "/idVendor"), "0403\n");
    fs::create_directories(b.folder.Path(usb + "/1-1:1.0/ttyUSB0"));
    fs::create_directories(b.folder.Path("sys/class/tty/ttyUSB0"));
    fs::create_directory_symlink(b.folder.Path(usb + "/1-1:1.0/ttyUSB0"), b.folder.Path("sys/class/tty/ttyUSB0/device"));
    WriteTextFile(b.folder.Path("dev/ttyUSB0"), "");
    fs::create_directories(b.folder.Path("dev/serial/by-id"));
    const std::string stable = b.folder.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fs::create_symlink("../../ttyUSB0", stable);
    b.UseSystemPorts({});
    b.Create();
    SetupLists lists;
    b.face.setup = [&](const SetupLists& shown) -> std::optional<SetupChoice> {
        lists = shown;
        return SetupChoice{1, shown[1].selected, shown[2].selected, shown[3].selected, shown[4].selected,
                           shown[5].selected};
    };
    b.Click(B::Button2);
    EXPECT_EQ(lists[0].items, (std::vector<std::string>{"ttyUSB0", stable}));
    EXPECT_EQ(lists[0].tips, (std::vector<std::string>{"FTDI FT232R USB UART, serial A50285BI",
                                                       "ttyUSB0: FTDI FT232R USB UART, serial A50285BI"}));
    // The stable path is what is stored, and what the port opens.
    EXPECT_NE(ReadTextFile(b.SettingsPath()).value_or("").find("\"Port\"=\"" + stable + "\"\n"), std::string::npos);
    EXPECT_EQ(b.port->Settings().Port, stable);
}

TEST(ConsoleSystemPorts, AMissingPortIsAdvisedWithThePortsThere) {
    SystemBench b;
    WriteTextFile(b.SettingsPath(), "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"ttyFAKE0\"\n");
    b.UseSystemPorts({"ttyUSB1", "ttyACM0"});
    b.Create();
    b.port->openResult = FakeComPort::OpenResult::Raises;
    b.Click(B::Button1);
    EXPECT_EQ(b.face.errors, std::vector<std::string>{"Unable to open com port (win error code: 2)"});
    // The window's own lines are Russian; the error's text is the port layer's, as ever.
    EXPECT_EQ(b.face.advice, std::vector<std::string>{"/dev/ttyFAKE0 не найден: возможно, адаптер отключён.\n"
                                                      "Есть порты: ttyACM0, ttyUSB1."});
    EXPECT_EQ(ControlState(b), "Offline");
}

TEST(ConsoleSystemPorts, WithoutASysTheDialogDoesNotOpen) {
    SystemBench b;
    b.system = std::make_unique<SystemPortDirectory>(b.folder.Path("no-sys"), b.folder.Path("dev"));
    b.ports = b.system.get();
    b.Create();
    b.Click(B::Button2);
    EXPECT_EQ(b.face.setupDialogs, 0);
    EXPECT_EQ(b.face.errors, std::vector<std::string>{"Registry error (win error code: 2)"});
    EXPECT_FALSE(ReadTextFile(b.SettingsPath()).has_value());
}

}  // namespace
