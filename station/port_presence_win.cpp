#include "station/port_presence.h"

#include <windows.h>

#include "cli/host_system.h"
#include "system/stop_signals_win.h"
#include "system/unique_handle.h"
#include "port/com_port_error.h"
#include "port/port_list.h"

namespace {
constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* kDeviceMap = L"HARDWARE\\DEVICEMAP";
}

bool PortPresent(const std::string& port) {
    const std::string wanted = DeviceIdentity(port);
    try {
        for (const std::string& name : ListSerialPorts())
            if (DeviceIdentity(name) == wanted) return true;
    } catch (const EComPort&) {
    }
    return false;
}

std::string PortInstance(const std::string&) { return ""; }

struct PresenceWatch::State {
    // SERIALCOMM; while it is not there, the key it appears under: Windows makes it with the
    // first serial port since start-up, so a station may start before it exists.
    HKEY key = nullptr;
    bool onList = false;
    UniqueHandle changed{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};

    // The list when it is there, else the key it appears under. The key in use is kept while
    // it serves: closing a key ends its pending notification, which wakes the wait.
    void Open() {
        HKEY list = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_NOTIFY | KEY_READ, &list) == ERROR_SUCCESS) {
            Close();
            key = list;
            onList = true;
        } else if (onList || key == nullptr) {
            Close();
            onList = false;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceMap, 0, KEY_NOTIFY, &key) != ERROR_SUCCESS) key = nullptr;
        }
    }
    void Close() {
        if (key != nullptr) ::RegCloseKey(key);
        key = nullptr;
    }
    bool Notify() const {
        return key != nullptr && ::RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                                           changed.Get(), TRUE) == ERROR_SUCCESS;
    }
    // Wine does not signal a watched key's deletion (measured): the handle then only answers
    // ERROR_KEY_DELETED, and the list made anew is another key.
    bool ListDeleted() const {
        return onList && ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr) == ERROR_KEY_DELETED;
    }
    // The notification fires once per request: it is asked for again after each, on the list
    // once it is there, and on the key above it while the list is missing or was deleted.
    void Ask() {
        if (!onList || !Notify()) {
            Open();
            (void)Notify();
        }
    }
};

PresenceWatch::PresenceWatch(const std::vector<std::string>&) : state_(std::make_unique<State>()) {
    state_->Open();
    (void)state_->Notify();
}

PresenceWatch::~PresenceWatch() { state_->Close(); }

bool PresenceWatch::Wait(std::optional<int> timeoutMs) {
    const HANDLE events[] = {state_->changed.Get(), StopEvent()};
    const DWORD r = ::WaitForMultipleObjects(2, events, FALSE, timeoutMs ? static_cast<DWORD>(*timeoutMs) : INFINITE);
    if (r == WAIT_TIMEOUT && state_->ListDeleted()) {
        state_->Open();
        (void)state_->Notify();
        return true;
    }
    if (r != WAIT_OBJECT_0) return false;
    state_->Ask();
    return true;
}
