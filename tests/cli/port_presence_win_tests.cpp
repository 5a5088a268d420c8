// The wait for the serial ports to change, against the registry list Windows keeps of them
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in the test's own Wine prefix): a port's value coming
// and going wakes it and shows in PortPresent, also when the list itself is made only after
// the watch started, as on a machine that had no serial port since start-up, or deleted and
// made anew.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "station/port_presence.h"

namespace {

constexpr const wchar_t* kList = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* kValue = L"\\Device\\M256Test";

// Puts back the list's values (the ports Wine made) however the test ends.
class SavedList {
public:
    SavedList() {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kList, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256], data[256] = {};
            DWORD nameLength = 256, bytes = sizeof data - sizeof(wchar_t);
            if (::RegEnumValueW(key, i, name, &nameLength, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes) !=
                ERROR_SUCCESS)
                break;
            values_.emplace_back(name, data);
        }
        ::RegCloseKey(key);
    }
    ~SavedList() {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kList);
        for (const auto& [name, data] : values_) Set(name.c_str(), data.c_str());
    }
    SavedList(const SavedList&) = delete;
    SavedList& operator=(const SavedList&) = delete;

    static void Set(const wchar_t* name, const wchar_t* data) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kList, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key,
                                    nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                         static_cast<DWORD>((std::wstring(data).size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    static void Delete(const wchar_t* name) { ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kList, name); }

private:
    std::vector<std::pair<std::wstring, std::wstring>> values_;
};

// Every notification pending is taken: what is left to see comes from what the test does next.
void Drain(PresenceWatch& watch) {
    while (watch.Wait(100)) {
    }
}

// A change is seen within 5 s of short waits, as the station waits.
bool ChangeSeen(PresenceWatch& watch) {
    for (int waited = 0; waited < 5000; waited += 100)
        if (watch.Wait(100)) return true;
    return false;
}

// The port's value is added, then deleted: each wakes the wait and shows in PortPresent.
void ExpectComingAndGoingSeen(PresenceWatch& watch) {
    Drain(watch);
    SavedList::Set(kValue, L"COM77");
    EXPECT_TRUE(ChangeSeen(watch));
    EXPECT_TRUE(PortPresent("com77"));
    Drain(watch);
    SavedList::Delete(kValue);
    EXPECT_TRUE(ChangeSeen(watch));
    EXPECT_FALSE(PortPresent("COM77"));
}

TEST(PresenceWatchWin, APortComingAndGoingWakesTheWait) {
    const SavedList saved;
    SavedList::Delete(kValue);
    PresenceWatch watch({"COM77"});
    EXPECT_FALSE(PortPresent("COM77"));
    ExpectComingAndGoingSeen(watch);
}

// The wait is on the key above the list until the list is made, then on the list itself;
// a list deleted and made anew while watched is watched again.
TEST(PresenceWatchWin, AListMadeAfterTheWatchStartedIsWatched) {
    const SavedList saved;
    ASSERT_EQ(::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kList), ERROR_SUCCESS);
    PresenceWatch watch({"COM77"});
    ExpectComingAndGoingSeen(watch);
    ASSERT_EQ(::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kList), ERROR_SUCCESS);
    ExpectComingAndGoingSeen(watch);
}

}  // namespace
