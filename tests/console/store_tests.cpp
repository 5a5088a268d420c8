// The settings file: what a load makes of a stored text, what a store writes, and what it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/reg_file.h"
#include "console/settings_store.h"
#include "port/com_port_error.h"

namespace fs = std::filesystem;

namespace {

// Every load and store in these tests names this key, so lines under any other key must be
// ignored.
constexpr const char* kKey = "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]";

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name give each test its own folder, and the settings file lies
        // one level below it in Pelvorinth, which SetUp does not create, so a store must make that
        // folder itself.
        folder_ = fs::temp_directory_path() / ("m256-store-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / "Pelvorinth" / "ComPort1.reg").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    void WriteFile(const std::string& text) {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << text;
    }
    std::string ReadFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The load starts from a default-built PortSettings; the failed-load cases show its values
    // (COM1, 115200), and these differ from what a load fills in for a missing file ("" and 9600).
    PortSettings Load() {
        PortSettings settings;
        PortLoadSettings(path_, SettingsKeyText, settings);
        return settings;
    }

    fs::path folder_;
    std::string path_;
};

// The result has no "Windows Registry Editor" header line; the load tests accept that, and
// MissingValuesGoBesideTheOnesBeforeThem shows a store adds no header either.
std::string ValuesFile(const std::string& values) { return std::string(kKey) + "\n" + values; }

TEST_F(StoreTest, FirstStartWithoutAFileLoadsTheFallbacks) {
    const PortSettings s = Load();
    EXPECT_EQ(s.Port, "");
    EXPECT_EQ(s.BaudRate, br9600);
    EXPECT_EQ(s.DataBits, dbEight);
    EXPECT_EQ(s.StopBits, sbOneStopBit);
    EXPECT_EQ(s.Parity.Bits, prNone);
    EXPECT_EQ(s.FlowControl.ControlRTS, rtsDisable);
    EXPECT_FALSE(fs::exists(path_)) << "a load never creates the file";
}

TEST_F(StoreTest, StoreWritesTheValuesInOrderAndTheNextLoadReadsThem) {
    PortSettings s;
    s.Port = "ttyUSB0";
    s.BaudRate = br115200;
    PortSaveSettings(path_, SettingsKeyText, s);
    // Values are written in the fixed order Port, BaudRate, StopBits, DataBits, Parity,
    // FlowControl with LF endings, and CustomBaudRate is left out when the rate is not Custom.
    EXPECT_EQ(ReadFile(),
              "Windows Registry Editor Version 5.00\n\n" + std::string(kKey) +
                  "\n\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"1\"\n"
                  "\"DataBits\"=\"8\"\n\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n");
    const PortSettings back = Load();
    EXPECT_EQ(back.Port, "ttyUSB0");
    EXPECT_EQ(back.BaudRate, br115200);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StoreTest, CustomRateIsWrittenAsDwordAfterBaudRateAndReadBack) {
    PortSettings s;
    s.Port = "pts\\7 \"x\"";  // quoting survives the round trip
    s.BaudRate = brCustom;
    s.CustomBaudRate = 250000;
    s.Parity.Bits = prMark;
    s.StopBits = sbTwoStopBits;
    s.FlowControl.ControlRTS = rtsHandshake;
    s.FlowControl.OutCTSFlow = true;
    PortSaveSettings(path_, SettingsKeyText, s);
    // Each backslash and quote in Port gains a backslash, and the custom rate is written as eight
    // lowercase hex digits: 250000 is 0x3d090, giving 0003d090. RTS handshake with CTS output flow
    // is stored as "Hardware".
    EXPECT_NE(ReadFile().find("\"Port\"=\"pts\\\\7 \\\"x\\\"\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:0003d090\n"
                              "\"StopBits\"=\"2\"\n\"DataBits\"=\"8\"\n\"Parity\"=\"Mark\"\n\"FlowControl\"=\"Hardware\"\n"),
              std::string::npos)
        << ReadFile();
    const PortSettings back = Load();
    EXPECT_EQ(back.Port, s.Port);
    EXPECT_EQ(back.BaudRate, brCustom);
    EXPECT_EQ(back.CustomBaudRate, 250000);
    EXPECT_EQ(back.StopBits, sbTwoStopBits);
    EXPECT_EQ(back.Parity.Bits, prMark);
    EXPECT_EQ(back.FlowControl.ControlRTS, rtsHandshake);
    EXPECT_TRUE(back.FlowControl.OutCTSFlow);
}

// custom is the expected CustomBaudRate; where the file gives none it stays at 9600, the
// default-built value.
struct LoadCase {
    const char* name;
    std::string values;  // the lines under the key
    std::string port;
    TBaudRate baud;
    std::int32_t custom;
    TStopBits stop;
    TDataBits data;
    TParityBits parity;
    const char* flow;  // "None", "Hardware", "Software"
};

// The cases show that unreadable lines, comments and the default value are skipped without
// failing, that a backslash at a line end continues a value onto the next line, and that an
// unknown rate falls back to 9600 rather than failing.
TEST_F(StoreTest, LoadTurnsStoredTextsIntoSettings) {
    const LoadCase cases[] = {
        {"letter case is ignored", "\"port\"=\"ttyS0\"\n\"BAUDRATE\"=\"custom\"\n\"CustomBaudRate\"=dword:00001c20\n"
                                   "\"Parity\"=\"even\"\n\"FlowControl\"=\"hardware\"\n",
         "ttyS0", brCustom, 7200, sbOneStopBit, dbEight, prEven, "Hardware"},
        {"unknown rate loads as 9600", "\"BaudRate\"=\"115201\"\n\"StopBits\"=\"1.5\"\n\"DataBits\"=\"7\"\n",
         "", br9600, 9600, sbOne5StopBits, dbSeven, prNone, "None"},
        {"software flow", "\"FlowControl\"=\"SOFTWARE\"\n", "", br9600, 9600, sbOneStopBit, dbEight, prNone, "Software"},
        {"CustomBaudRate is not read unless Custom", "\"BaudRate\"=\"57600\"\n\"CustomBaudRate\"=\"oops\"\n",
         "", br57600, 9600, sbOneStopBit, dbEight, prNone, "None"},
        {"expandable string reads as text",
         "\"Port\"=hex(2):74,00,74,00,79,00,55,00,53,00,42,00,31,00,00,00\n"
         "\"BaudRate\"=hex(2):31,00,39,00,32,00,\\\n  30,00,30,00,00,00\n",
         "ttyUSB1", br19200, 9600, sbOneStopBit, dbEight, prNone, "None"},
        {"a value without data reads as empty text", "\"Port\"=hex:\n", "", br9600, 9600, sbOneStopBit, dbEight, prNone, "None"},
        {"lines it does not understand are ignored",
         "garbage\n\"Port\"=\"unterminated\n\"BaudRate\"=dword:zz\n; comment\n@=\"default\"\n\"Parity\"=\"Odd\"\n",
         "", br9600, 9600, sbOneStopBit, dbEight, prOdd, "None"},
        {"the last of two lines wins", "\"Port\"=\"ttyS0\"\n\"Port\"=\"ttyS1\"\n", "ttyS1", br9600, 9600, sbOneStopBit,
         dbEight, prNone, "None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A second key with its own Port and CRLF line endings comes first; the ttyWRONG value
        // must never be loaded.
        WriteFile("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
                  "\"Port\"=\"ttyWRONG\"\r\n\r\n" + ValuesFile(c.values));
        const PortSettings s = Load();
        EXPECT_EQ(s.Port, c.port);
        EXPECT_EQ(s.BaudRate, c.baud);
        EXPECT_EQ(s.CustomBaudRate, c.custom);
        EXPECT_EQ(s.StopBits, c.stop);
        EXPECT_EQ(s.DataBits, c.data);
        EXPECT_EQ(s.Parity.Bits, c.parity);
        // "Hardware" sets RTS handshake and CTS output flow, "Software" sets XON/XOFF both ways,
        // and "None" clears all four flags.
        const bool hardware = std::string(c.flow) == "Hardware", software = std::string(c.flow) == "Software";
        EXPECT_EQ(s.FlowControl.ControlRTS, hardware ? rtsHandshake : rtsDisable);
        EXPECT_EQ(s.FlowControl.OutCTSFlow, hardware);
        EXPECT_EQ(s.FlowControl.XonXoffIn, software);
        EXPECT_EQ(s.FlowControl.XonXoffOut, software);
    }
}

// The load reads Port, BaudRate, CustomBaudRate and StopBits in that order and throws at the first
// value of the wrong kind, so values read before it stay set and later ones stay untouched. A
// Custom rate needs a dword CustomBaudRate, while with 57600 an unreadable CustomBaudRate is not
// read at all.
TEST_F(StoreTest, FailedLoadKeepsWhatWasReadBeforeIt) {
    struct Case {
        const char* name;
        std::string values;
        std::string port;
        TBaudRate baud;
    } const cases[] = {
        {"Custom without CustomBaudRate", "\"Port\"=\"ttyUSB3\"\n\"BaudRate\"=\"Custom\"\n\"StopBits\"=\"2\"\n", "ttyUSB3", brCustom},
        {"CustomBaudRate as text", "\"Port\"=\"ttyUSB3\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=\"9600\"\n", "ttyUSB3", brCustom},
        {"a dword where text belongs", "\"Port\"=\"ttyUSB3\"\n\"BaudRate\"=dword:00009600\n", "ttyUSB3", br115200},
        {"binary data where text belongs", "\"Port\"=hex:41,42\n", "COM1", br115200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ValuesFile(c.values));
        PortSettings s;  // the values at creation
        try {
            PortLoadSettings(path_, SettingsKeyText, s);
            ADD_FAILURE() << "the load did not fail";
        } catch (const EComPort& e) {
            EXPECT_STREQ(e.what(), "Failed to load settings");
        }
        EXPECT_EQ(s.Port, c.port);
        EXPECT_EQ(s.BaudRate, c.baud);
        // 9600 and sbOneStopBit are the default-built values; in the first case the file's
        // StopBits of 2 comes after the failure and is never applied.
        EXPECT_EQ(s.CustomBaudRate, 9600);
        EXPECT_EQ(s.StopBits, sbOneStopBit) << "values after the failure keep their values at creation";
    }
}

// Only known values are rewritten in place: CustomBaudRate stays although the rate is no longer
// Custom, the unknown Extra value, the comment, the blank line and the other key all stay, and
// missing values go after the last known one.
TEST_F(StoreTest, StoreKeepsEverythingItDoesNotWrite) {
    const std::string other = "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Port\"=\"keep me\"\n";
    WriteFile("Windows Registry Editor Version 5.00\n\n" + std::string(kKey) +
              "\n\"Port\"=\"ttyS0\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:00001c20\n\"Extra\"=hex:01,02\n"
              "; a note\n\n" + other);
    PortSettings s = Load();
    s.BaudRate = br115200;
    PortSaveSettings(path_, SettingsKeyText, s);
    EXPECT_EQ(ReadFile(), "Windows Registry Editor Version 5.00\n\n" + std::string(kKey) +
                              "\n\"Port\"=\"ttyS0\"\n\"BaudRate\"=\"115200\"\n\"CustomBaudRate\"=dword:00001c20\n"
                              "\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n"
                              "\"Extra\"=hex:01,02\n; a note\n\n" + other);
}

// Each missing value goes after the value before it in the write order (BaudRate after Port, then
// CustomBaudRate, StopBits, DataBits), and existing lines keep their places. The default
// CustomBaudRate of 9600 is written as 00002580.
TEST_F(StoreTest, MissingValuesGoBesideTheOnesBeforeThem) {
    WriteFile(ValuesFile("\"FlowControl\"=\"None\"\n\"Port\"=\"ttyS0\"\n\"Parity\"=\"Odd\"\n"));
    PortSettings s = Load();
    s.BaudRate = brCustom;
    PortSaveSettings(path_, SettingsKeyText, s);
    EXPECT_EQ(ReadFile(), ValuesFile("\"FlowControl\"=\"None\"\n\"Port\"=\"ttyS0\"\n\"BaudRate\"=\"Custom\"\n"
                                     "\"CustomBaudRate\"=dword:00002580\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n"
                                     "\"Parity\"=\"Odd\"\n"));
}

// With a regular file in place of the folder, the store must throw, and the folder must then hold
// only that file, so no temporary or partial file is left.
TEST_F(StoreTest, StoreThatCannotWriteFailsAndLeavesNothingBehind) {
    // A regular file where the folder should be: no folder can be made, even by root.
    std::ofstream((folder_ / "Pelvorinth").string()) << "not a folder";
    try {
        PortSaveSettings(path_, SettingsKeyText, PortSettings{});
        ADD_FAILURE() << "the store did not fail";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "Failed to store settings");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// A root written in lower case comes back in upper case, and a trailing backslash on the parent
// does not give a doubled separator.
TEST(SettingsKeyPathTest, RootIsMatchedWithoutRegardToCase) {
    EXPECT_EQ(SettingsKeyPath("hkey_local_machine\\Software\\Pelvorinth", "ComPort1"),
              "HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1");
    EXPECT_EQ(SettingsKeyPath("HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\", "ComPort1"),
              "HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1");
}

// A parse followed by a format must give back the same bytes, including a hex(7) value continued
// onto an indented line and a line the parser does not understand.
TEST(RegFileTest, UnchangedFileIsWrittenBackAsItWas) {
    const std::string text = "Windows Registry Editor Version 5.00\n\n[A]\n\"X\"=hex(7):41,00,\\\n  00,00\nodd line\n";
    EXPECT_EQ(FormatRegText(ParseRegText(text)), text);
}

}  // namespace
