#include "settings/registry_store_win.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "port/com_port_error.h"
#include "port/reset_sequence.h"
#include "settings/setting_texts.h"
#include "settings/settings_store.h"
#include "system/wide_text.h"

namespace {

constexpr const char* kLoadFailed = "Failed to load settings";
constexpr const char* kStoreFailed = "Failed to store settings";

// Closes the key on every way out; an empty one (nullptr) is a key that could not be opened.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }
    bool Open() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

// The sub-key the key text names below its root, "Software\Pelvorinth\ComPort1", and whether
// the root is the local machine's (the only one the tool names; any other root has no key).
struct KeyName {
    bool machine = false;
    std::wstring subKey;
};

KeyName NameOf(const std::string& keyText) {
    const auto slash = keyText.find('\\');
    KeyName name;
    name.machine = EqualsIgnoringCase(keyText.substr(0, slash), "HKEY_LOCAL_MACHINE");
    std::string subKey = slash == std::string::npos ? std::string() : keyText.substr(slash + 1);
    if (subKey.empty() || subKey.back() != '\\') subKey += '\\';
    name.subKey = Widen(subKey + SettingsComponentName);
    return name;
}

bool CreateKey(HKEY root, const std::wstring& subKey, REGSAM access, RegistryKey& key) {
    return ::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                             key.Out(), nullptr) == ERROR_SUCCESS;
}

bool OpenKey(HKEY root, const std::wstring& subKey, REGSAM access, RegistryKey& key) {
    return ::RegOpenKeyExW(root, subKey.c_str(), 0, access, key.Out()) == ERROR_SUCCESS;
}

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The value as stored, nothing when the key has no value of that name (or is not open).
std::optional<RawValue> QueryValue(HKEY key, const std::wstring& name) {
    if (key == nullptr) return std::nullopt;
    for (;;) {
        RawValue value;
        DWORD size = 0;
        LONG status = ::RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (status != ERROR_SUCCESS) throw EComPort(kLoadFailed);
        value.data.resize(size);
        status = ::RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
        if (status == ERROR_MORE_DATA) continue;  // it grew in between: ask again
        if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (status != ERROR_SUCCESS) throw EComPort(kLoadFailed);
        value.data.resize(size);
        return value;
    }
}

// Reads each value from the user's key where it is there, else from the machine's.
class StoredValues {
public:
    StoredValues(HKEY user, HKEY machine) : user_(user), machine_(machine) {}

    // Text where text is expected: a missing value, or one without data, reads as empty text;
    // the text ends at its first zero (a stored string need not carry one).
    std::string Text(const char* name) const {
        const auto value = Find(name);
        if (!value) return {};
        if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) {
            if (value->data.empty()) return {};
            throw EComPort(kLoadFailed);
        }
        std::wstring text(value->data.size() / sizeof(wchar_t), L'\0');
        std::copy(value->data.begin(), value->data.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
                  reinterpret_cast<BYTE*>(text.data()));
        text.resize(std::min(text.size(), text.find(L'\0')));
        return Narrow(text);
    }

    std::int32_t Integer(const char* name) const {
        const auto value = Find(name);
        if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD)) throw EComPort(kLoadFailed);
        DWORD number = 0;
        std::copy(value->data.begin(), value->data.end(), reinterpret_cast<BYTE*>(&number));
        return static_cast<std::int32_t>(number);
    }

private:
    std::optional<RawValue> Find(const char* name) const {
        const std::wstring wide = Widen(name);
        if (auto value = QueryValue(user_, wide)) return value;
        return QueryValue(machine_, wide);
    }

    HKEY user_;
    HKEY machine_;
};

void SetText(HKEY key, const char* name, const std::string& text) {
    const std::wstring wide = Widen(text);
    // The stored length counts the terminating zero.
    const auto bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    if (::RegSetValueExW(key, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), bytes) !=
        ERROR_SUCCESS)
        throw EComPort(kStoreFailed);
}

void SetInteger(HKEY key, const char* name, std::int32_t number) {
    const auto value = static_cast<DWORD>(number);
    if (::RegSetValueExW(key, Widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value) != ERROR_SUCCESS)
        throw EComPort(kStoreFailed);
}

// The values in their order; the first that cannot be written ends the store.
void WriteValues(HKEY key, const PortSettings& settings) {
    SetText(key, "Port", settings.Port);
    SetText(key, "BaudRate", BaudRateText(settings.BaudRate));
    if (settings.BaudRate == brCustom) SetInteger(key, "CustomBaudRate", settings.CustomBaudRate);
    SetText(key, "StopBits", StopBitsText(settings.StopBits));
    SetText(key, "DataBits", DataBitsText(settings.DataBits));
    SetText(key, "Parity", ParityText(settings.Parity.Bits));
    SetText(key, "FlowControl", FlowControlSummary(settings.FlowControl));
    SetText(key, "Reset", StoredResetText(settings.Reset));
}

}  // namespace

void PortLoadRegistrySettings(const std::string& keyText, PortSettings& settings,
                              const SettingsRegistryRoots& roots) {
    const KeyName name = NameOf(keyText);
    RegistryKey machine, user;
    if (name.machine) {
        // Opened with full access and created on the first load that may; a process without
        // the right to write it still reads what is there.
        if (!CreateKey(roots.machine, name.subKey, KEY_ALL_ACCESS, machine))
            OpenKey(roots.machine, name.subKey, KEY_QUERY_VALUE, machine);
        OpenKey(roots.user, name.subKey, KEY_QUERY_VALUE, user);
    }
    const StoredValues values(user.Get(), machine.Get());

    // Each value applied right after it is read, so a failure keeps what came before.
    settings.Port = values.Text("Port");
    settings.BaudRate = MatchBaudRate(values.Text("BaudRate"));
    if (settings.BaudRate == brCustom) settings.CustomBaudRate = values.Integer("CustomBaudRate");
    settings.StopBits = MatchStopBits(values.Text("StopBits"));
    settings.DataBits = MatchDataBits(values.Text("DataBits"));
    settings.Parity.Bits = MatchParity(values.Text("Parity"));
    ApplyFlowControlText(settings.FlowControl, values.Text("FlowControl"));
    settings.Reset = StoredResetText(values.Text("Reset"));
}

void PortSaveRegistrySettings(const std::string& keyText, const PortSettings& settings,
                              const SettingsRegistryRoots& roots) {
    const KeyName name = NameOf(keyText);
    if (!name.machine) throw EComPort(kStoreFailed);
    constexpr REGSAM kWrite = KEY_SET_VALUE | KEY_QUERY_VALUE;
    RegistryKey machine;
    if (CreateKey(roots.machine, name.subKey, kWrite, machine)) {
        WriteValues(machine.Get(), settings);
        RegistryKey user;
        if (OpenKey(roots.user, name.subKey, kWrite, user)) WriteValues(user.Get(), settings);
        return;
    }
    RegistryKey user;
    if (!CreateKey(roots.user, name.subKey, kWrite, user)) throw EComPort(kStoreFailed);
    WriteValues(user.Get(), settings);
}
