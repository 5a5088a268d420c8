/*
 * Tells whether a serial port is present and waits for changes to the system's list of serial
 * ports. PortPresent matches the device identity of the wanted name against every listed port, and
 * a listing failure counts as absent. PresenceWatch opens the registry's SERIALCOMM key and arms
 * an auto-reset event for change notifications. Wait blocks on that event and on the stop event,
 * and re-arms the notification after each change.
 */
#include "cli/port_presence.h"

#include <windows.h>

#include "cli/host_system.h"
#include "cli/stop_signals_win.h"
#include "system/unique_handle.h"
#include "port/com_port_error.h"
#include "port/port_list.h"

namespace {
constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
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

struct PresenceWatch::State {
    HKEY key = nullptr;
    // Auto-reset: one signal wakes a single Wait and then clears itself.
    UniqueHandle changed{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};

    // The notification fires once per request: it is asked for again after each.
    void Ask() {
        if (key != nullptr)
            ::RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, changed.Get(), TRUE);
    }
};

PresenceWatch::PresenceWatch(const std::vector<std::string>&) : state_(std::make_unique<State>()) {
    // If the key cannot be opened it stays null, Ask does nothing, and Wait can then end only by a
    // stop or a timeout.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_NOTIFY | KEY_READ, &state_->key) != ERROR_SUCCESS)
        state_->key = nullptr;
    state_->Ask();
}

PresenceWatch::~PresenceWatch() {
    if (state_->key != nullptr) ::RegCloseKey(state_->key);
}

bool PresenceWatch::Wait(std::optional<int> timeoutMs) {
    const HANDLE events[] = {state_->changed.Get(), StopEvent()};
    const DWORD r = ::WaitForMultipleObjects(2, events, FALSE, timeoutMs ? static_cast<DWORD>(*timeoutMs) : INFINITE);
    // True only for a change; a stop (index 1), a timeout or a failed wait gives false without
    // re-arming.
    if (r != WAIT_OBJECT_0) return false;
    state_->Ask();
    return true;
}
