// The settings file: what a load makes of a stored text, what a store writes, and what it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "port/com_port_error.h"
#include "settings/settings_store_error.h"
#include "tests/settings/store_fixture.h"

namespace fs = std::filesystem;

namespace {
using store_fixture::kKey;
using store_fixture::StoreTest;
using store_fixture::ValuesFile;

// A load with no file gives the fallbacks and does not create the file.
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

// A new file gets the version 5.00 header, a blank line, the key and the seven values in their
// writing order, all with LF line ends.
TEST_F(StoreTest, StoreWritesTheValuesInOrderAndTheNextLoadReadsThem) {
    PortSettings s;
    s.Port = "ttyUSB0";
    s.BaudRate = br115200;
    PortSaveSettings(path_, SettingsKeyText, s);
    EXPECT_EQ(ReadFile(),
              "Windows Registry Editor Version 5.00\n\n" + std::string(kKey) +
                  "\n\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"1\"\n"
                  "\"DataBits\"=\"8\"\n\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n\"Reset\"=\"None\"\n");
    const PortSettings back = Load();
    EXPECT_EQ(back.Port, "ttyUSB0");
    EXPECT_EQ(back.BaudRate, br115200);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), fs::directory_iterator()), 1);
}

// The custom rate comes right after BaudRate as an eight-digit hex dword: 250000 is 0x3D090, so
// dword:0003d090.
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
    // In the file the port reads pts\\7 \"x\": each backslash and quote of the text is escaped by
    // a backslash.
    EXPECT_NE(ReadFile().find("\"Port\"=\"pts\\\\7 \\\"x\\\"\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:0003d090\n"
                              "\"StopBits\"=\"2\"\n\"DataBits\"=\"8\"\n\"Parity\"=\"Mark\"\n\"FlowControl\"=\"Hardware\"\n"
                              "\"Reset\"=\"None\"\n"),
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

// One file text to load and the settings it must give; custom is the expected CustomBaudRate,
// 9600, its value at construction, where the text sets none.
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
        // Each file also holds another key with its own Port, with CR LF ends; a load that took
        // values from the wrong key would give ttyWRONG.
        WriteFile("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
                  "\"Port\"=\"ttyWRONG\"\r\n\r\n" + ValuesFile(c.values));
        const PortSettings s = Load();
        EXPECT_EQ(s.Port, c.port);
        EXPECT_EQ(s.BaudRate, c.baud);
        EXPECT_EQ(s.CustomBaudRate, c.custom);
        EXPECT_EQ(s.StopBits, c.stop);
        EXPECT_EQ(s.DataBits, c.data);
        EXPECT_EQ(s.Parity.Bits, c.parity);
        // The flow text spreads over four flags: Hardware sets the RTS handshake and out-CTS flow,
        // Software both Xon/Xoff flags, None clears all four.
        const bool hardware = std::string(c.flow) == "Hardware", software = std::string(c.flow) == "Software";
        EXPECT_EQ(s.FlowControl.ControlRTS, hardware ? rtsHandshake : rtsDisable);
        EXPECT_EQ(s.FlowControl.OutCTSFlow, hardware);
        EXPECT_EQ(s.FlowControl.XonXoffIn, software);
        EXPECT_EQ(s.FlowControl.XonXoffOut, software);
    }
}

// A failed load throws EComPort; values read before the failure keep what was read, those after it
// keep their values at construction.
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
        // At construction the port is COM1 and the rate 115200, not the fallbacks a load gives for
        // missing values (empty port, 9600), so the cases tell kept values from loaded ones.
        PortSettings s;  // the values at creation
        try {
            PortLoadSettings(path_, SettingsKeyText, s);
            ADD_FAILURE() << "the load did not fail";
        } catch (const EComPort& e) {
            EXPECT_STREQ(e.what(), "Failed to load settings");
        }
        EXPECT_EQ(s.Port, c.port);
        EXPECT_EQ(s.BaudRate, c.baud);
        // The cases that store Custom fail before a rate is taken, so CustomBaudRate stays at
        // 9600.
        EXPECT_EQ(s.CustomBaudRate, 9600);
        EXPECT_EQ(s.StopBits, sbOneStopBit) << "values after the failure keep their values at creation";
    }
}

// Reset texts match without case and come out in one spelling: dtr-rts becomes DTR-RTS; a custom
// sequence is kept as written, and a text that is no sequence loads as None.
TEST_F(StoreTest, ResetIsStoredLastAndOldFilesWithoutItReadAsNone) {
    struct Case {
        const char* name;
        std::string values;
        const char* reset;
    } const cases[] = {
        {"a file from before the reset", "\"Port\"=\"ttyUSB0\"\n\"FlowControl\"=\"None\"\n", "None"},
        {"a named sequence", "\"Reset\"=\"DTR\"\n", "DTR"},
        {"in other letter case", "\"Reset\"=\"dtr-rts\"\n", "DTR-RTS"},
        {"a custom sequence", "\"Reset\"=\"R1|W50|R0\"\n", "R1|W50|R0"},
        {"no sequence at all", "\"Reset\"=\"now\"\n", "None"},
        {"empty", "\"Reset\"=\"\"\n", "None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ValuesFile(c.values));
        EXPECT_EQ(Load().Reset, c.reset);
    }
    // A file written before the value existed gets it after the values it has, and nothing else
    // of it changes.
    WriteFile(ValuesFile("\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n"
                         "\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n\"Extra\"=dword:00000001\n"));
    PortSettings s = Load();
    s.Reset = "RTS";
    // The file has no header and gains none; the missing Reset goes in right after FlowControl,
    // the last value written, so only Extra moves down a line.
    PortSaveSettings(path_, SettingsKeyText, s);
    EXPECT_EQ(ReadFile(), ValuesFile("\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n"
                                     "\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n\"Reset\"=\"RTS\"\n"
                                     "\"Extra\"=dword:00000001\n"));
    EXPECT_EQ(Load().Reset, "RTS");
}

// Stored values are rewritten in place; unknown values, comments, blank lines and other keys stay
// as they were, and CustomBaudRate stays though the rate is no longer custom.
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
                              "\"Reset\"=\"None\"\n\"Extra\"=hex:01,02\n; a note\n\n" + other);
}

// Here BaudRate goes after Port and the values after it follow in their writing order up to
// Parity; Reset comes after Parity, not beside FlowControl at the top.
TEST_F(StoreTest, MissingValuesGoBesideTheOnesBeforeThem) {
    WriteFile(ValuesFile("\"FlowControl\"=\"None\"\n\"Port\"=\"ttyS0\"\n\"Parity\"=\"Odd\"\n"));
    PortSettings s = Load();
    s.BaudRate = brCustom;
    PortSaveSettings(path_, SettingsKeyText, s);
    // The file had no CustomBaudRate, so the one written is the construction value 9600, 0x2580.
    EXPECT_EQ(ReadFile(), ValuesFile("\"FlowControl\"=\"None\"\n\"Port\"=\"ttyS0\"\n\"BaudRate\"=\"Custom\"\n"
                                     "\"CustomBaudRate\"=dword:00002580\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n"
                                     "\"Parity\"=\"Odd\"\n\"Reset\"=\"None\"\n"));
}

// A regular file named Pelvorinth stands where the settings' folder must be made, so the store has
// to fail.
TEST_F(StoreTest, StoreThatCannotWriteFailsAndLeavesNothingBehind) {
    // A regular file where the folder should be: no folder can be made, even by root.
    std::ofstream((folder_ / "Pelvorinth").string()) << "not a folder";
    try {
        PortSaveSettings(path_, SettingsKeyText, PortSettings{});
        ADD_FAILURE() << "the store did not fail";
    } catch (const ESettingsStore& e) {
        EXPECT_STREQ(e.what(), "Failed to store settings");
        // Where and why, for the operator to act on.
        EXPECT_EQ(e.Where(), path_);
        EXPECT_FALSE(e.Reason().empty());
    }
    // Only the blocking file is left: the failed store leaves no temporary or partial file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// Stored texts none of the window's lists holds take the list's fallback, and each is told:
// its key, its name, its text and what was taken instead.
TEST_F(StoreTest, ValuesNoListHoldsAreToldWithWhatWasTaken) {
    // Each case gives the file lines, the values expected to be reported in order, and the
    // fallback text reported for the first of them.
    const struct {
        const char* values;
        std::vector<std::pair<std::string, std::string>> untaken;  // name, text
        std::string taken;
    } cases[] = {
        {"\"BaudRate\"=\"250000\"\n", {{"BaudRate", "250000"}}, "9600"},
        {"\"BaudRate\"=\"115200 \"\n", {{"BaudRate", "115200 "}}, "9600"},
        {"\"BaudRate\"=\"fast\"\n\"DataBits\"=\"9\"\n\"StopBits\"=\"3\"\n",
         {{"BaudRate", "fast"}, {"StopBits", "3"}, {"DataBits", "9"}}, "9600"},
        {"\"Parity\"=\"Weird\"\n\"FlowControl\"=\"Sideways\"\n\"Reset\"=\"D2|W99999\"\n",
         {{"Parity", "Weird"}, {"FlowControl", "Sideways"}, {"Reset", "D2|W99999"}}, "None"},
        {"\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:00000000\n", {{"CustomBaudRate", "0"}}, "9600"},
        {"\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:ffffffff\n", {{"CustomBaudRate", "4294967295"}}, "9600"},
        // Listed texts in any letter case, and missing or empty values, are no news.
        {"\"BaudRate\"=\"custom\"\n\"CustomBaudRate\"=dword:0003d090\n\"Parity\"=\"even\"\n\"DataBits\"=\"\"\n"
         "\"Reset\"=\"dtr\"\n",
         {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        WriteFile(ValuesFile(c.values));
        PortSettings settings;
        std::vector<UntakenValue> untaken;
        PortLoadSettings(path_, SettingsKeyText, settings, &untaken);
        // Reports come in reading order, BaudRate, StopBits, DataBits, not in the file's order,
        // where DataBits comes before StopBits.
        ASSERT_EQ(untaken.size(), c.untaken.size());
        for (std::size_t i = 0; i < untaken.size(); ++i) {
            EXPECT_EQ(untaken[i].name, c.untaken[i].first);
            EXPECT_EQ(untaken[i].text, c.untaken[i].second);
            // Every report names its source as the file's path followed by the bracketed key.
            EXPECT_EQ(untaken[i].key, "the settings file " + path_ + " [HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]");
        }
        if (!untaken.empty()) {
            // Only the first report's fallback is checked: 9600 for a rate, None for parity, flow
            // and reset.
            EXPECT_EQ(untaken.front().taken, c.taken);
        }
        // Whatever fell back, the loaded settings give a positive bit rate.
        EXPECT_GT(BitsPerSecond(settings), 0) << "the line always gets a rate it can run at";
    }
}

// Files as regedit writes them on Windows: "Windows Registry Editor Version 5.00" in UTF-16LE
// with a byte order mark and CR LF ends, or "REGEDIT4" in the code page (Windows-1251), where
// hex(2) and hex(7) data are bytes of that code page too.
std::string Utf16LeFile(std::u16string_view text) {
    // A byte order mark, then each UTF-16 unit low byte first, with no terminating zero: u"A"
    // gives FF FE 41 00.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A value in hex form laid out as regedit lays it out: items "xx," up to 77 columns, then a
// backslash, and the rest on lines indented by two spaces.
std::string RegeditHex(const std::string& head, const std::vector<std::uint8_t>& bytes) {
    std::string out;
    std::string line = head;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char item[4];
        // Each item is two hex digits plus a comma, except the last; four chars hold the three
        // characters and the zero.
        std::snprintf(item, sizeof item, "%02x%s", bytes[i], i + 1 < bytes.size() ? "," : "");
        // The head counts toward the first line: "Port"=hex(2): is 14 columns, so 21 items fit (14
        // + 63 = 77) and the 22nd starts a new line.
        if (line.size() + std::strlen(item) > 77) {
            out += line + "\\\r\n";
            line = "  ";
        }
        line += item;
    }
    return out + line + "\r\n";
}

// REG_SZ-style data: UTF-16LE units with a two-byte terminating zero and no byte order mark.
std::vector<std::uint8_t> Utf16LeZ(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// Each byte becomes one unit, which is correct only for ASCII text such as the hex lines and port
// paths it is used on.
std::u16string Widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A port path long enough that its hex(2) form wraps over several lines.
const std::string kByIdPort = "/dev/serial/by-id/usb-0403_6001_A50285BI-if00-port0";

// The file of a machine where the port was set up on Windows and exported by regedit.
std::string RegeditExport(const std::u16string& portLine, const std::u16string& baudLines,
                          const std::u16string& resetLine = u"") {
    // The Notes value and the earlier key's Cyrillic value are never read by the load; the store
    // must give them back byte for byte.
    const std::string notes = RegeditHex("\"Notes\"=hex(2):", Utf16LeZ(u"%USERPROFILE%\\Прошивки\\стенд 3"));
    return Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n\r\n"
                       u"[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth]\r\n\"Владелец\"=\"Лаборатория №3\"\r\n\r\n"
                       u"[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\r\n" +
                       portLine + baudLines +
                       u"\"StopBits\"=\"1\"\r\n\"DataBits\"=\"8\"\r\n\"Parity\"=\"Even\"\r\n"
                       u"\"FlowControl\"=\"None\"\r\n" + resetLine +
                       Widened(notes) + u"\r\n");
}

// The port read from a wrapped hex(2) value is written back as quoted text; the byte order mark,
// UTF-16LE, CR LF ends and the untouched lines stay as they were.
TEST_F(StoreTest, RegeditUtf16FileLoadsAndIsStoredBackWhollyInUtf16) {
    const std::u16string hexPort = Widened(RegeditHex("\"Port\"=hex(2):", Utf16LeZ(Widened(kByIdPort))));
    WriteFile(RegeditExport(hexPort, u"\"BaudRate\"=\"57600\"\r\n"));
    PortSettings s = Load();
    EXPECT_EQ(s.Port, kByIdPort);
    EXPECT_EQ(s.BaudRate, br57600);
    EXPECT_EQ(s.Parity.Bits, prEven);

    // A changed value, a new one after it, and everything else byte for byte.
    s.Port = "ttyUSB1";
    s.BaudRate = brCustom;
    s.CustomBaudRate = 250000;
    PortSaveSettings(path_, SettingsKeyText, s);
    EXPECT_EQ(ReadFile(), RegeditExport(u"\"Port\"=\"ttyUSB1\"\r\n",
                                        u"\"BaudRate\"=\"Custom\"\r\n\"CustomBaudRate\"=dword:0003d090\r\n",
                                        u"\"Reset\"=\"None\"\r\n"));
    const PortSettings back = Load();
    EXPECT_EQ(back.Port, "ttyUSB1");
    EXPECT_EQ(back.CustomBaudRate, 250000);
    EXPECT_EQ(back.Parity.Bits, prEven);
}

// "REGEDIT4" and Windows-1251 bytes: "Стенд №2" is D1 F2 E5 ED E4 20 B9 32.
const std::string kRegedit4Head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\r\n";
const std::string kRegedit4Tail = "\"\xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9\"=\"\xD1\xF2\xE5\xED\xE4 \xB9\x32\"\r\n\r\n";

// In a REGEDIT4 file hex(2) holds one byte per character with a single zero at the end; the whole
// file is written back in the code page with CR LF ends.
TEST_F(StoreTest, Regedit4FileReadsHexStringsInTheCodePageAndIsStoredBackInIt) {
    WriteFile(kRegedit4Head + "\"Port\"=hex(2):74,74,79,55,53,42,31,00\r\n\"BaudRate\"=\"57600\"\r\n" +
              "\"Parity\"=hex(2):45,76,65,6e,00\r\n" + kRegedit4Tail);
    PortSettings s = Load();
    EXPECT_EQ(s.Port, "ttyUSB1");
    EXPECT_EQ(s.BaudRate, br57600);
    EXPECT_EQ(s.Parity.Bits, prEven);

    s.BaudRate = br115200;
    PortSaveSettings(path_, SettingsKeyText, s);
    EXPECT_EQ(ReadFile(), kRegedit4Head +
                              "\"Port\"=\"ttyUSB1\"\r\n\"BaudRate\"=\"115200\"\r\n\"StopBits\"=\"1\"\r\n"
                              "\"DataBits\"=\"8\"\r\n\"Parity\"=\"Even\"\r\n\"FlowControl\"=\"None\"\r\n"
                              "\"Reset\"=\"None\"\r\n" + kRegedit4Tail);

    // A port name the code page cannot hold is not written into the file at all.
    const std::string before = ReadFile();
    s.Port = "ttyUSB\xE2\x9C\x93";
    EXPECT_THROW(PortSaveSettings(path_, SettingsKeyText, s), EComPort);
    EXPECT_EQ(ReadFile(), before);
}

// A hex string may hold a line end, which a quoted text cannot: it is stored in hex(1) form, in
// the file's own form of hex strings, and reads back the same.
TEST_F(StoreTest, TextWithALineEndIsStoredInHexForm) {
    const struct {
        const char* name;
        std::string file;
        std::string stored;
    } cases[] = {
        {"REGEDIT4, code page bytes", kRegedit4Head + "\"Port\"=hex(2):74,74,f0,0a,00\r\n",
         "\"Port\"=hex(1):74,74,f0,0a,00\r\n"},
        {"version 5.00, UTF-16LE", "Windows Registry Editor Version 5.00\n\n" + std::string(kKey) +
                                       "\n\"Port\"=hex(2):74,00,0a,00,00,00\n",
         "\"Port\"=hex(1):74,00,0a,00,00,00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.file);
        const PortSettings s = Load();
        // The settings are unchanged, yet the store writes the port again: a text that held hex(2)
        // comes back as hex(1).
        PortSaveSettings(path_, SettingsKeyText, s);
        EXPECT_NE(ReadFile().find(c.stored), std::string::npos) << ReadFile();
        EXPECT_EQ(Load().Port, s.Port);
    }
}

// The root is matched whatever its letter case and written in capitals; a trailing backslash on
// the parent does not double.
TEST(SettingsKeyPathTest, RootIsMatchedWithoutRegardToCase) {
    EXPECT_EQ(SettingsKeyPath("hkey_local_machine\\Software\\Pelvorinth", "ComPort1"),
              "HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1");
    EXPECT_EQ(SettingsKeyPath("HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\", "ComPort1"),
              "HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1");
}

// Parsing and formatting unchanged text gives it back exactly, continuation line and unreadable
// line included.
TEST(RegFileTest, UnchangedFileIsWrittenBackAsItWas) {
    const std::string text = "Windows Registry Editor Version 5.00\n\n[A]\n\"X\"=hex(7):41,00,\\\n  00,00\nodd line\n";
    EXPECT_EQ(FormatRegText(ParseRegText(text)), text);
}

// hex(7) data is read as UTF-16 units in a version 5.00 file and as code page bytes in REGEDIT4;
// the empty string after the last item ends the list, so both give the same two strings, and a
// code page value name is read into UTF-8.
TEST(RegFileTest, HexStringsFollowTheFilesFormat) {
    const std::string key = "[K]\r\n";
    const RegDocument utf16 = ParseRegFile(Utf16LeFile(
        u"Windows Registry Editor Version 5.00\r\n\r\n[K]\r\n\"M\"=hex(7):74,00,74,00,79,00,53,00,30,00,00,00,1f,04,\\\r\n"
        u"  00,00,00,00\r\n"));
    const RegDocument codePage = ParseRegFile("REGEDIT4\r\n\r\n" + key +
                                              "\"M\"=hex(7):74,74,79,53,30,00,cf,00,00\r\n"
                                              "\"\xC8\xEC\xFF\"=\"\xD1\xF2\xE5\xED\xE4 \xB9\x32\"\r\n");
    for (const RegDocument* document : {&utf16, &codePage}) {
        const RegValue* multi = FindRegValue(*document, "K", "M");
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(multi->type, RegType::MultiString);
        EXPECT_EQ(multi->strings, (std::vector<std::string>{"ttyS0", "П"}));
    }
    const RegValue* named = FindRegValue(codePage, "K", "Имя");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->text, "Стенд №2");
}

TEST(RegFileTest, FileComesBackInTheEncodingAndLineEndsItCameIn) {
    std::string everyUpperByte;
    // All 128 bytes from 0x80 to 0xFF, so every code page byte must survive the round trip.
    for (int b = 0x80; b <= 0xFF; ++b) everyUpperByte += static_cast<char>(b);
    const struct {
        const char* name;
        std::string bytes;
        RegEncoding encoding;
    } cases[] = {
        // A surrogate without its partner, and one with it, in a line the tool does not read.
        {"UTF-16LE", Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n\r\n; \xD800 \xDC00x \U0001F600\r\n"),
         RegEncoding::Utf16Le},
        {"Windows-1251, every byte above ASCII", "REGEDIT4\r\n; " + everyUpperByte + "\r\n", RegEncoding::Windows1251},
        {"UTF-8 with its mark is not the code page", "\xEF\xBB\xBFREGEDIT4\n; \xD0\x9F\n", RegEncoding::Utf8},
        {"bytes that are no UTF-8 stay as they are", "[K]\n\"Port\"=\"\xFF\xD1\"\n", RegEncoding::Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoding is told from the bytes, and formatting gives back those exact bytes, line
        // ends and unpaired surrogates included.
        const RegDocument document = ParseRegFile(c.bytes);
        EXPECT_EQ(document.encoding, c.encoding);
        EXPECT_EQ(FormatRegFile(document), c.bytes);
    }
}

}  // namespace
