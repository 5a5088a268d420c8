// The Settings button through the fake face: the setup dialog's lists and preselection, what
// OK and Cancel store, and the errors of the port list and the store.
#include <gtest/gtest.h>

#include "core_bench.h"
#include "system/file_errors.h"

namespace {

using B = ConsoleButton;

// The section line every settings file carries; the tests put it before the stored values, and the
// file the core writes starts with the editor header, a blank line and then this line.
const std::string kKey = "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n";

// The texts the lists show (the selected item of each; "" where none is).
std::vector<std::string> Shown(const SetupLists& lists) {
    // One text per list, in list order. at() throws on a preselection past the end, so a bad index
    // fails the test instead of reading outside the items.
    std::vector<std::string> shown;
    for (const SetupList& list : lists)
        shown.push_back(list.selected < 0 ? "" : list.items.at(static_cast<std::size_t>(list.selected)));
    return shown;
}

// The first item equal to `item`, or -1 when no item matches; for items {"ttyACM0", "ttyUSB0"} and
// "ttyUSB0" it gives 1.
int IndexOf(const SetupList& list, const std::string& item) {
    for (std::size_t i = 0; i < list.items.size(); ++i)
        if (list.items[i] == item) return static_cast<int>(i);
    return -1;
}

// The dialog's answer: OK with each list as preselected, except where `changes` picks an item.
auto OkWith(std::vector<std::pair<std::size_t, std::string>> changes, SetupLists* seen = nullptr) {
    // `seen` is only a pointer, so the SetupLists it points to must still exist when the dialog
    // opens, as the locals in these tests do.
    return [changes = std::move(changes), seen](const SetupLists& lists) -> std::optional<SetupChoice> {
        if (seen != nullptr) *seen = lists;
        SetupChoice choice{};
        // Starting from the preselection keeps an untouched list as shown, including -1 where
        // nothing was preselected.
        for (std::size_t i = 0; i < SetupListCount; ++i) choice[i] = lists[i].selected;
        // A change names an item, not an index; an item the list lacks becomes -1, i.e. no
        // selection.
        for (const auto& [list, item] : changes) choice[list] = IndexOf(lists[list], item);
        return choice;
    };
}

TEST(ConsoleSetup, FirstStartListsEverythingAndOkStoresWhatTheNextStartLoads) {
    CoreBench b;
    // With no settings file, nothing picks a port, so the port list shows no selection even though
    // two ports are listed.
    b.fakePorts.ports = std::vector<SerialPortInfo>{{"ttyACM0", "Arduino Mega 2560"}, {"ttyUSB0", ""}};
    b.Create();
    SetupLists lists;
    b.face.setup = OkWith({{0, "ttyUSB0"}, {1, "115200"}}, &lists);
    b.Click(B::Button2);
    ASSERT_EQ(b.face.setupDialogs, 1);
    // The fallbacks a first start preselects, one per list in the order of the labels below.
    EXPECT_EQ(Shown(lists), (std::vector<std::string>{"", "9600", "8", "1", "None", "None", "Нет"}));
    std::vector<std::string> labels;
    for (const SetupList& list : lists) labels.push_back(list.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Port", "Baud rate", "Data bits", "Stop bits", "Parity", "Flow control",
                                               "Сброс"}));
    EXPECT_EQ(lists[0].items, (std::vector<std::string>{"ttyACM0", "ttyUSB0"}));
    EXPECT_EQ(lists[0].tips, (std::vector<std::string>{"Arduino Mega 2560", ""}));
    // The baud rates: "Custom" first, then 15 numeric rates ending at 256000.
    EXPECT_EQ(lists[1].items.size(), 16u);
    EXPECT_EQ(lists[1].items.front(), "Custom");
    EXPECT_EQ(lists[1].items.back(), "256000");
    EXPECT_EQ(lists[2].items, (std::vector<std::string>{"5", "6", "7", "8"}));
    EXPECT_EQ(lists[3].items, (std::vector<std::string>{"1", "1.5", "2"}));
    EXPECT_EQ(lists[4].items, (std::vector<std::string>{"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(lists[5].items, (std::vector<std::string>{"Hardware", "Software", "None", "Custom"}));
    EXPECT_EQ(lists[6].items, (std::vector<std::string>{"Нет", "DTR", "RTS", "DTR и RTS"}));
    // The whole file, keys in the order the core writes them: Port, BaudRate, StopBits, DataBits,
    // Parity, FlowControl, Reset.
    EXPECT_EQ(ReadTextFile(b.SettingsPath()),
              "Windows Registry Editor Version 5.00\n\n" + kKey +
                  "\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n"
                  "\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n\"Reset\"=\"None\"\n");
    EXPECT_EQ(b.port->Settings().Port, "ttyUSB0");  // in effect at once
    // A second Create builds a new core and port from the file alone, so these checks prove the
    // stored text loads back.
    b.Create();
    EXPECT_EQ(b.port->Settings().Port, "ttyUSB0");
    EXPECT_EQ(b.port->Settings().BaudRate, br115200);
    EXPECT_TRUE(b.face.errors.empty());
}

// What the dialog is answered with, and what lands in the settings file and the port.
struct StoreCase {
    const char* name;
    std::string stored;  // the settings file at start; "" for none
    std::vector<SerialPortInfo> ports;
    std::function<std::optional<SetupChoice>(const SetupLists&)> answer;
    std::vector<std::string> shown;  // what the lists showed
    std::string file;                // a piece the settings file then holds
    std::string port;                // the port's name in effect
};

const std::vector<StoreCase>& StoreCases() {
    // Built once and kept static, so ValuesIn and the name generator refer to the same cases.
    // Stored names in other letter case are matched, a stored port the system does not list is
    // emptied unless it is a network URL, and a reset value no list holds shows no item but is
    // kept on OK.
    static const std::vector<StoreCase> cases = {
        {"Cancel on a first start stores the fallbacks", "", {{"ttyS0", ""}},
         [](const SetupLists& lists) -> std::optional<SetupChoice> {
             (void)lists;
             // Cancel still writes a file with the fallbacks, and the port keeps an empty name.
             return std::nullopt;  // whatever was chosen in it
         },
         {"", "9600", "8", "1", "None", "None", "Нет"}, "\"Port\"=\"\"\n\"BaudRate\"=\"9600\"\n\"StopBits\"=\"1\"\n", ""},
        {"stored texts in other letter case are preselected",
         kKey + "\"Port\"=\"TTYUSB0\"\n\"BaudRate\"=\"custom\"\n\"CustomBaudRate\"=dword:0001e848\n"
                "\"Parity\"=\"space\"\n\"FlowControl\"=\"hardware\"\n",
         {{"ttyUSB0", ""}}, OkWith({}), {"ttyUSB0", "Custom", "8", "1", "Space", "Hardware", "Нет"},
         "\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:0001e848\n", "ttyUSB0"},
        {"OK with an unplugged port empties its name", kKey + "\"Port\"=\"ttyFAKE0\"\n\"BaudRate\"=\"115200\"\n",
         {{"ttyS0", ""}}, OkWith({}), {"", "115200", "8", "1", "None", "None", "Нет"}, "\"Port\"=\"\"\n", ""},
        {"a stored network port is listed first and kept",
         kKey + "\"Port\"=\"rfc2217://10.1.2.3:4001\"\n\"BaudRate\"=\"115200\"\n", {{"ttyS0", ""}}, OkWith({}),
         {"rfc2217://10.1.2.3:4001", "115200", "8", "1", "None", "None", "Нет"}, "\"Port\"=\"rfc2217://10.1.2.3:4001\"\n",
         "rfc2217://10.1.2.3:4001"},
        {"Custom stores the custom rate", "", {{"ttyS0", ""}}, OkWith({{0, "ttyS0"}, {1, "Custom"}}),
         {"", "9600", "8", "1", "None", "None", "Нет"}, "\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:00002580\n",
         "ttyS0"},
        {"Hardware flow control", "", {{"ttyS0", ""}}, OkWith({{0, "ttyS0"}, {5, "Hardware"}}),
         {"", "9600", "8", "1", "None", "None", "Нет"}, "\"FlowControl\"=\"Hardware\"\n", "ttyS0"},
        {"DTR и RTS stores the named sequence last", "", {{"ttyS0", ""}}, OkWith({{0, "ttyS0"}, {6, "DTR и RTS"}}),
         {"", "9600", "8", "1", "None", "None", "Нет"}, "\"FlowControl\"=\"None\"\n\"Reset\"=\"DTR-RTS\"\n", "ttyS0"},
        {"a stored reset is preselected", kKey + "\"Port\"=\"ttyS0\"\n\"Reset\"=\"rts\"\n", {{"ttyS0", ""}},
         OkWith({}), {"ttyS0", "9600", "8", "1", "None", "None", "RTS"}, "\"Reset\"=\"RTS\"\n", "ttyS0"},
        {"a stored custom sequence shows no item and OK keeps it",
         kKey + "\"Port\"=\"ttyS0\"\n\"Reset\"=\"D0|R1|W100|R0\"\n", {{"ttyS0", ""}}, OkWith({}),
         {"ttyS0", "9600", "8", "1", "None", "None", ""}, "\"Reset\"=\"D0|R1|W100|R0\"\n", "ttyS0"},
    };
    return cases;
}

// A failing case is named, not dumped as bytes.
void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

class SetupStore : public testing::TestWithParam<StoreCase> {};

// One bench per case; with `stored` empty no file is written, as at a first start. The face's
// answer records the lists before the case answers, so `shown` is checked whatever the answer is.
TEST_P(SetupStore, StoresWhatTheDialogLeaves) {
    const StoreCase& c = GetParam();
    CoreBench b;
    if (!c.stored.empty()) WriteTextFile(b.SettingsPath(), c.stored);
    b.fakePorts.ports = c.ports;
    b.Create();
    SetupLists lists;
    b.face.setup = [&](const SetupLists& shown) {
        lists = shown;
        return c.answer(shown);
    };
    b.Click(B::Button2);
    EXPECT_EQ(Shown(lists), c.shown);
    const std::string file = ReadTextFile(b.SettingsPath()).value_or("(no file)");
    // Only a piece of the file is compared; the whole text is printed when it is missing.
    EXPECT_NE(file.find(c.file), std::string::npos) << file;
    EXPECT_EQ(b.port->Settings().Port, c.port);
    EXPECT_TRUE(b.face.errors.empty());
    // The setup dialog never opens the port.
    EXPECT_EQ(ControlState(b), "Offline");
}

// gtest test names may hold only letters, digits and underscores. Each run of other characters
// becomes one underscore, and none is put at the start. With the C locale, Cyrillic bytes count as
// other characters, so "DTR и RTS stores…" becomes "DTR_RTS_stores…".
std::string CaseName(const testing::TestParamInfo<StoreCase>& info) {
    std::string name;
    for (const char* at = info.param.name; *at != '\0'; ++at) {
        const unsigned char ch = static_cast<unsigned char>(*at);
        if (std::isalnum(ch)) name += static_cast<char>(ch);
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Console, SetupStore, testing::ValuesIn(StoreCases()), CaseName);

TEST(ConsoleSetup, ANetworkPortComesFirstWithItsDescription) {
    // The static list builder, called without a core: a stored port the system list lacks is put
    // first with its own tip and preselected.
    const SetupLists lists = TForm1::MakeSetupLists(
        [] {
            PortSettings settings;
            settings.Port = "socket://bench:4001";
            return settings;
        }(),
        {{"ttyS0", "16550A"}});
    EXPECT_EQ(lists[0].items, (std::vector<std::string>{"socket://bench:4001", "ttyS0"}));
    EXPECT_EQ(lists[0].tips, (std::vector<std::string>{"network serial server", "16550A"}));
    EXPECT_EQ(lists[0].selected, 0);
}

TEST(ConsoleSetup, AStoreThatFailsKeepsTheChoiceInEffect) {
    CoreBench b;
    // A plain file named "config" stands where the settings folder belongs, so writing
    // config/Pelvorinth/ComPort1.reg fails while the start itself still succeeds.
    WriteTextFile(b.folder.Path("config"), "a file where the folder belongs");
    b.fakePorts.ports = std::vector<SerialPortInfo>{{"ttyS0", ""}};
    b.Create();
    b.face.setup = OkWith({{1, "38400"}});
    b.Click(B::Button2);
    EXPECT_EQ(b.face.errors, std::vector<std::string>{"Failed to store settings."});
    // Beneath it: which file, why, and what to do.
    ASSERT_EQ(b.face.advice.size(), 1u);
    const std::string& advice = b.face.advice[0];
    // The advice names the file and the reason, then asks the user to press OK again.
    EXPECT_EQ(advice.rfind("Файл " + b.SettingsPath() + " не записан: ", 0), 0u) << advice;
    EXPECT_NE(advice.find("нажмите OK ещё раз"), std::string::npos) << advice;
    // The choice from the dialog is applied to the port even though storing it failed.
    EXPECT_EQ(b.port->Settings().BaudRate, br38400);
    EXPECT_EQ(ControlState(b), "Offline");
}

TEST(ConsoleErrorBox, AFileHeldByAnotherProgramGetsItsRussianLine) {
    const EInOutError held(32, "File is held by another program (win error code: 32): close that program, or wait "
                               "until it is done, and try again");
    // Windows error code 32 maps to a Russian line; code 2 (file not found) gets no line.
    EXPECT_EQ(FileErrorAdvice(held).rfind("Файл занят другой программой", 0), 0u);
    EXPECT_EQ(FileErrorAdvice(EInOutError(2, "File not found")), "");
}

// The lists keep their items; each stored value they do not hold is a line of the log.
TEST(ConsoleSetup, StoredValuesNoListHoldsAreLogged) {
    CoreBench b;
    // BaudRate, DataBits and Reset hold values no list offers. Parity "even" differs only in
    // letter case and is accepted without a log line.
    WriteTextFile(b.SettingsPath(), kKey + "\"Port\"=\"ttyS0\"\n\"BaudRate\"=\"250000\"\n\"DataBits\"=\"9\"\n"
                                           "\"Parity\"=\"even\"\n\"Reset\"=\"D2|W99999\"\n");
    b.Create();
    // One line per rejected value, in the order the keys are read, each naming the fallback taken.
    EXPECT_EQ(b.face.memo.Lines(),
              (std::vector<std::string>{"Сохранённое значение BaudRate = \"250000\" не подходит, взято 9600",
                                        "Сохранённое значение DataBits = \"9\" не подходит, взято 8",
                                        "Сохранённое значение Reset = \"D2|W99999\" не подходит, взято None"}));
    EXPECT_EQ(b.port->Settings().BaudRate, br9600);
    EXPECT_EQ(b.port->Settings().Parity.Bits, prEven);
    EXPECT_TRUE(b.face.errors.empty());
}

TEST(ConsoleSetup, WithoutAPortListNoDialogOpensAndNothingIsStored) {
    CoreBench b;
    // With no list, List throws "Registry error" with code 2; the error box shows that text with
    // the code appended.
    b.fakePorts.ports.reset();
    b.Create();
    b.Click(B::Button2);
    EXPECT_EQ(b.face.setupDialogs, 0);
    EXPECT_EQ(b.face.errors, std::vector<std::string>{"Registry error (win error code: 2)"});
    // The fallbacks are not stored either, unlike a Cancel on a first start.
    EXPECT_FALSE(ReadTextFile(b.SettingsPath()).has_value());
}

TEST(ConsoleConnect, TheAdviceOnAPortThatWouldNotOpenStandsBeneathTheError) {
    CoreBench b;
    WriteTextFile(b.SettingsPath(), kKey + "\"Port\"=\"ttyFAKE0\"\n");
    b.fakePorts.advice = "/dev/ttyFAKE0 is not there: the adapter may be unplugged.";
    b.Create();
    // The open throws as for a missing port; the directory's advice is then shown under the error.
    b.port->openResult = FakeComPort::OpenResult::Raises;
    b.Click(B::Button1);
    EXPECT_EQ(b.face.errors, std::vector<std::string>{"Unable to open com port (win error code: 2)"});
    EXPECT_EQ(b.face.advice, std::vector<std::string>{b.fakePorts.advice});
    // No "connected" line reaches the log, and the buttons stay as before the click.
    EXPECT_TRUE(b.face.memo.Lines().empty());
    EXPECT_EQ(ControlState(b), "Offline");
}

}  // namespace
