// The settings in the Windows registry: what a store writes (names, order, types, lengths),
// what a load makes of it, and the current user's key standing in for the machine's. Every
// test works below a key of its own under HKEY_CURRENT_USER, which stands in for both roots.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "port/com_port_error.h"
#include "settings/registry_store_win.h"
#include "settings/settings_store.h"
#include "system/wide_text.h"

namespace {

// The tests seed and inspect the settings at this path below each root handle, so they see only
// what the store keeps at the same path.
const std::wstring kSubKey = L"Software\\Pelvorinth\\ComPort1";

// One registry value as enumerated: its name turned into UTF-8, its REG_* type and its raw bytes,
// including any terminating zero the writer stored.
struct StoredValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Two writable roots, "machine" and "user", removed again with all they hold.
class RegistryStoreTest : public ::testing::Test {
protected:
    // The base key holds the process id and the test's name, so two runs at once or two tests
    // never share keys; both roots are opened with full access and kept in opened_ for TearDown.
    void SetUp() override {
        // For process 4120 running NoWritableKeyFailsTheStore this gives
        // Software\m256prog-tests\4120\NoWritableKeyFailsTheStore, with machine and user below it.
        base_ = L"Software\\m256prog-tests\\" + std::to_wstring(::GetCurrentProcessId()) + L"\\" +
                Widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
        roots_.machine = Create(base_ + L"\\machine");
        roots_.user = Create(base_ + L"\\user");
    }
    void TearDown() override {
        // The handles from Create and Unwritable are closed first; the whole tree below base_ is
        // then deleted in one call.
        for (HKEY key : opened_) ::RegCloseKey(key);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
        // The folders above it go once empty (a key with children is not deleted).
        const std::wstring process = base_.substr(0, base_.rfind(L'\\'));
        ::RegDeleteKeyW(HKEY_CURRENT_USER, process.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, process.substr(0, process.rfind(L'\\')).c_str());
    }

    // Creates the key below HKEY_CURRENT_USER or opens it if it is there; the handle goes into
    // opened_, so callers never close it themselves.
    HKEY Create(const std::wstring& path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        opened_.push_back(key);
        return key;
    }
    // A root below which no lasting key can be made, as HKEY_LOCAL_MACHINE is for a standard
    // user: a volatile key (the registry refuses a lasting child of it, under Wine too, which
    // does not enforce access rights on keys).
    HKEY Unwritable(const wchar_t* name) {
        HKEY key = nullptr;
        // The volatile key itself opens with full access; only the store's attempt to make the
        // lasting kSubKey below it is refused, and that refusal is what sends the store to the
        // other root.
        EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\" + name).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        opened_.push_back(key);
        return key;
    }

    // Opens for reading only, so asking never creates the key, which the tests on where keys
    // appear rely on.
    static bool HasKey(HKEY root) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(root, kSubKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        ::RegCloseKey(key);
        return true;
    }

    // Every value of the settings' key below `root`, sorted by name (Wine lists them so; the
    // order of writing cannot be seen from outside).
    static std::vector<StoredValue> Values(HKEY root) {
        std::vector<StoredValue> values;
        HKEY key = nullptr;
        // A missing key gives an empty list, the same as a key without values; HasKey tells the
        // two apart.
        if (::RegOpenKeyExW(root, kSubKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
        // The loop ends at the first failing call: normally when no value is left, but also for a
        // name over 255 characters or data over 1024 bytes, which end the list without an error.
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            // RegEnumValueW overwrites the length with what it wrote, so it is set again for each
            // value.
            DWORD nameLength = 256;
            BYTE data[1024];
            // On return size holds the byte count of this value's data, which bounds the copy
            // below.
            DWORD size = sizeof data;
            StoredValue value;
            if (::RegEnumValueW(key, index, name, &nameLength, nullptr, &value.type, data, &size) != ERROR_SUCCESS) break;
            // The length written counts characters without the terminating zero, so the view holds
            // just the name.
            value.name = Narrow(std::wstring_view(name, nameLength));
            value.data.assign(data, data + size);
            values.push_back(value);
        }
        ::RegCloseKey(key);
        // Names compare as UTF-8 bytes: BaudRate, CustomBaudRate, DataBits, FlowControl and so on,
        // which is the order the expected lists use.
        std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return values;
    }

    // Empty both when the value is missing and when its data has no bytes.
    static std::vector<BYTE> Data(HKEY root, const std::string& name) {
        for (const auto& value : Values(root))
            if (value.name == name) return value.data;
        return {};
    }

    // Creates kSubKey below the root if need be, so a test can seed values before any load; a
    // failed ASSERT leaves only this helper, not the test.
    static void SetRaw(HKEY root, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(root, kSubKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    // The terminating zero is stored too, like Sz: "COM4" is five wchar_t, ten bytes.
    static void SetText(HKEY root, const wchar_t* name, const std::wstring& text) {
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        SetRaw(root, name, REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t)));
    }

    // A fresh PortSettings each time, so whatever the load does not set keeps its value at
    // construction.
    PortSettings Load() {
        PortSettings settings;
        PortLoadRegistrySettings(SettingsKeyText, settings, roots_);
        return settings;
    }
    void Save(const PortSettings& settings) { PortSaveRegistrySettings(SettingsKeyText, settings, roots_); }

    // The path below HKEY_CURRENT_USER that holds both roots of this test.
    std::wstring base_;
    // The handles the store and load work with; tests may swap either for an unwritable one before
    // calling.
    SettingsRegistryRoots roots_;
    // Every handle Create or Unwritable made, closed in TearDown.
    std::vector<HKEY> opened_;
};

// REG_SZ data as stored: UTF-16LE with the terminating zero counted.
std::vector<BYTE> Sz(const std::wstring& text) {
    // Sz(L"7") gives four bytes: the unit for '7' low byte first, then two zero bytes.
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return {bytes, bytes + (text.size() + 1) * sizeof(wchar_t)};
}

// With both roots empty, a load makes the machine's key without writing a value into it and leaves
// the user's root untouched.
TEST_F(RegistryStoreTest, FirstLoadCreatesTheEmptyKeyAndGivesTheFallbacks) {
    const PortSettings s = Load();
    EXPECT_EQ(s.Port, "");
    EXPECT_EQ(s.BaudRate, br9600);
    EXPECT_EQ(s.DataBits, dbEight);
    EXPECT_EQ(s.StopBits, sbOneStopBit);
    EXPECT_EQ(s.Parity.Bits, prNone);
    EXPECT_EQ(s.FlowControl.ControlRTS, rtsDisable);
    EXPECT_EQ(s.Reset, "None") << "a key from before the reset existed";
    EXPECT_TRUE(HasKey(roots_.machine));
    EXPECT_TRUE(Values(roots_.machine).empty());
    EXPECT_FALSE(HasKey(roots_.user)) << "the user's key is made only by a store that needs it";
}

// Eight values come out: every text as REG_SZ, and the custom rate, written only with brCustom, as
// a four-byte REG_DWORD.
TEST_F(RegistryStoreTest, StoreWritesNamesTypesAndLengthsAndLoadReadsThemBack) {
    PortSettings s;
    s.Port = "COM12";
    s.BaudRate = brCustom;
    s.CustomBaudRate = 250000;
    s.StopBits = sbOne5StopBits;
    s.DataBits = dbSeven;
    s.Parity.Bits = prMark;
    s.FlowControl.ControlRTS = rtsHandshake;
    s.FlowControl.OutCTSFlow = true;
    s.Reset = "dtr-rts";
    Save(s);

    // The rate's bytes in memory order, low byte first on Windows: 250000 is 0x0003D090, stored as
    // 90 D0 03 00.
    const DWORD rate = 250000;
    const auto* rateBytes = reinterpret_cast<const BYTE*>(&rate);
    const std::vector<StoredValue> expected = {
        {"BaudRate", REG_SZ, Sz(L"Custom")},
        {"CustomBaudRate", REG_DWORD, {rateBytes, rateBytes + 4}},
        {"DataBits", REG_SZ, Sz(L"7")},
        {"FlowControl", REG_SZ, Sz(L"Hardware")},
        {"Parity", REG_SZ, Sz(L"Mark")},
        {"Port", REG_SZ, Sz(L"COM12")},
        {"Reset", REG_SZ, Sz(L"DTR-RTS")},
        {"StopBits", REG_SZ, Sz(L"1.5")},
    };
    // Sorted by name, so the expected list follows the names and not the order of writing.
    const auto stored = Values(roots_.machine);
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(stored[i].name, expected[i].name);
        EXPECT_EQ(stored[i].type, expected[i].type);
        EXPECT_EQ(stored[i].data, expected[i].data);
    }
    // With the machine's key writable, the user's root gets nothing.
    EXPECT_FALSE(HasKey(roots_.user));

    const PortSettings back = Load();
    EXPECT_EQ(back.Port, "COM12");
    EXPECT_EQ(back.BaudRate, brCustom);
    EXPECT_EQ(back.CustomBaudRate, 250000);
    EXPECT_EQ(back.StopBits, sbOne5StopBits);
    EXPECT_EQ(back.DataBits, dbSeven);
    EXPECT_EQ(back.Parity.Bits, prMark);
    EXPECT_EQ(back.FlowControl.ControlRTS, rtsHandshake);
    EXPECT_TRUE(back.FlowControl.OutCTSFlow);
    EXPECT_EQ(back.Reset, "DTR-RTS");
}

// A store with a fixed rate does not remove the CustomBaudRate of an earlier custom store, and a
// load of a fixed rate leaves the settings' own custom rate untouched: 1234 stays 1234.
TEST_F(RegistryStoreTest, LeavingCustomKeepsTheOldRateWhichIsNotReadAgain) {
    PortSettings s;
    s.BaudRate = brCustom;
    s.CustomBaudRate = 31250;
    Save(s);
    s.BaudRate = br115200;
    Save(s);
    const auto stored = Values(roots_.machine);
    // The seven texts plus the CustomBaudRate left from the first store.
    ASSERT_EQ(stored.size(), 8u) << "no value is ever deleted";
    PortSettings fresh;
    fresh.CustomBaudRate = 1234;
    PortLoadRegistrySettings(SettingsKeyText, fresh, roots_);
    EXPECT_EQ(fresh.BaudRate, br115200);
    EXPECT_EQ(fresh.CustomBaudRate, 1234);
}

TEST_F(RegistryStoreTest, StoredTextsMatchWithoutCaseAndUnknownOnesFallBack) {
    SetText(roots_.machine, L"Port", L"Порт 1");
    SetText(roots_.machine, L"BaudRate", L"115201");
    SetText(roots_.machine, L"StopBits", L"2");
    SetText(roots_.machine, L"Parity", L"even");
    SetText(roots_.machine, L"FlowControl", L"software");
    SetText(roots_.machine, L"Reset", L"r1|W50|R0");  // no sequence: read as none
    // A text stored without its terminating zero, and one as an expandable string.
    SetRaw(roots_.machine, L"DataBits", REG_EXPAND_SZ, {'6', 0});
    const PortSettings s = Load();
    EXPECT_EQ(s.Port, "Порт 1");
    EXPECT_EQ(s.BaudRate, br9600);
    EXPECT_EQ(s.StopBits, sbTwoStopBits);
    EXPECT_EQ(s.DataBits, dbSix);
    EXPECT_EQ(s.Parity.Bits, prEven);
    EXPECT_TRUE(s.FlowControl.XonXoffIn);
    EXPECT_TRUE(s.FlowControl.XonXoffOut);
    EXPECT_EQ(s.Reset, "None");
}

// A value of the wrong type throws EComPort; values read before it are kept, and Parity, never
// stored in any case, keeps prNone.
TEST_F(RegistryStoreTest, WrongTypesFailTheLoadAndKeepWhatWasReadBefore) {
    struct Case {
        const char* name;
        const wchar_t* value;
        DWORD type;
        std::vector<BYTE> data;
    };
    const Case cases[] = {
        {"BinaryWhereTextBelongs", L"StopBits", REG_BINARY, {1}},
        {"DwordWhereTextBelongs", L"Parity", REG_DWORD, {1, 0, 0, 0}},
        {"CustomRateAsText", L"CustomBaudRate", REG_SZ, Sz(L"9600")},
        {"CustomRateOfEightBytes", L"CustomBaudRate", REG_QWORD, {0, 0x96, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::RegDeleteTreeW(roots_.machine, L"Software");
        SetText(roots_.machine, L"Port", L"COM4");
        SetText(roots_.machine, L"BaudRate", L"custom");
        SetRaw(roots_.machine, c.value, c.type, c.data);
        // A valid custom rate, 0x2580 = 9600 low byte first, is given unless the case corrupts
        // CustomBaudRate itself, so only the case's value can fail the load.
        if (std::wstring(c.value) != L"CustomBaudRate") SetRaw(roots_.machine, L"CustomBaudRate", REG_DWORD, {0x80, 0x25, 0, 0});
        PortSettings s;
        EXPECT_THROW(PortLoadRegistrySettings(SettingsKeyText, s, roots_), EComPort);
        EXPECT_EQ(s.Port, "COM4");
        EXPECT_EQ(s.BaudRate, brCustom);
        EXPECT_EQ(s.Parity.Bits, prNone);
    }
    // "Custom" without any "CustomBaudRate".
    ::RegDeleteTreeW(roots_.machine, L"Software");
    SetText(roots_.machine, L"BaudRate", L"Custom");
    PortSettings s;
    try {
        PortLoadRegistrySettings(SettingsKeyText, s, roots_);
        ADD_FAILURE() << "no error";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "Failed to load settings");
    }
    // The failure comes before any rate is taken, so CustomBaudRate keeps its value at
    // construction, 9600.
    EXPECT_EQ(s.CustomBaudRate, 9600);
}

// The machine root refuses a lasting key, so the store writes the user's root instead and the load
// reads back from there.
TEST_F(RegistryStoreTest, WithoutTheRightToWriteTheMachinesKeyTheUsersKeyStandsIn) {
    roots_.machine = Unwritable(L"locked machine");
    PortSettings s;
    s.Port = "COM3";
    s.BaudRate = br57600;
    Save(s);
    EXPECT_FALSE(HasKey(roots_.machine));
    // Seven, since CustomBaudRate is written only with a custom rate.
    EXPECT_EQ(Values(roots_.user).size(), 7u);
    EXPECT_EQ(Data(roots_.user, "Port"), Sz(L"COM3"));
    const PortSettings back = Load();
    EXPECT_EQ(back.Port, "COM3");
    EXPECT_EQ(back.BaudRate, br57600);
}

// Each value is looked up on its own: Port comes from the user's key, Parity, which the user's key
// lacks, from the machine's.
TEST_F(RegistryStoreTest, EachValueComesFromTheUserWhereItIsThereElseFromTheMachine) {
    SetText(roots_.machine, L"Port", L"COM7");
    SetText(roots_.machine, L"Parity", L"Odd");
    SetText(roots_.user, L"Port", L"COM3");
    const PortSettings s = Load();
    EXPECT_EQ(s.Port, "COM3");
    EXPECT_EQ(s.Parity.Bits, prOdd);
}

// A load prefers the user's values, so a store to the machine also writes an existing user's key;
// otherwise the load would still give COM3.
TEST_F(RegistryStoreTest, AStoreToTheMachineAlsoRenewsAnEarlierUsersKey) {
    SetText(roots_.user, L"Port", L"COM3");
    PortSettings s;
    s.Port = "COM9";
    Save(s);
    EXPECT_EQ(Data(roots_.machine, "Port"), Sz(L"COM9"));
    EXPECT_EQ(Data(roots_.user, "Port"), Sz(L"COM9"));
    EXPECT_EQ(Load().Port, "COM9");
}

// With both roots refusing a lasting key, the store throws EComPort with the text below.
TEST_F(RegistryStoreTest, NoWritableKeyFailsTheStore) {
    roots_.machine = Unwritable(L"locked machine");
    roots_.user = Unwritable(L"locked user");
    try {
        Save(PortSettings{});
        ADD_FAILURE() << "no error";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), "Failed to store settings");
    }
}

}  // namespace
