#include "settings/registry_store_win.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "port/com_port_error.h"
#include "port/reset_sequence.h"
#include "settings/setting_texts.h"
#include "settings/settings_load_error.h"
#include "settings/settings_store_error.h"
#include "settings/settings_store.h"
#include "settings/stored_values.h"
#include "system/wide_text.h"

namespace {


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
    std::string key;  // the key it was read from, for the line that says what is wrong with it
};

// How regedit names a type.
std::string TypeName(DWORD type) {
    switch (type) {
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        case REG_DWORD: return "REG_DWORD";
        case REG_QWORD: return "REG_QWORD";
        case REG_BINARY: return "REG_BINARY";
        case REG_NONE: return "REG_NONE";
        default: return "a value of type " + std::to_string(type);
    }
}

// The value as stored, nothing when the key has no value of that name (or is not open).
std::optional<RawValue> QueryValue(HKEY key, const std::string& keyName, const char* name) {
    if (key == nullptr) return std::nullopt;
    const std::wstring wide = Widen(name);
    for (;;) {
        RawValue value;
        value.key = keyName;
        DWORD size = 0;
        LONG status = ::RegQueryValueExW(key, wide.c_str(), nullptr, &value.type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (status != ERROR_SUCCESS)
            throw ESettingsLoad(keyName, name, "cannot be read (win error code: " + std::to_string(status) + ")");
        value.data.resize(size);
        status = ::RegQueryValueExW(key, wide.c_str(), nullptr, &value.type, value.data.data(), &size);
        if (status == ERROR_MORE_DATA) continue;  // it grew in between: ask again
        if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (status != ERROR_SUCCESS)
            throw ESettingsLoad(keyName, name, "cannot be read (win error code: " + std::to_string(status) + ")");
        value.data.resize(size);
        return value;
    }
}

// Reads each value from the user's key where it is there, else from the machine's.
class StoredValues {
public:
    // `userKey` and `machineKey` name the two keys as regedit shows them.
    StoredValues(HKEY user, std::string userKey, HKEY machine, std::string machineKey)
        : user_(user), machine_(machine), userKey_(std::move(userKey)), machineKey_(std::move(machineKey)) {}

    // Text where text is expected: a missing value, or one without data, reads as empty text;
    // the text ends at its first zero (a stored string need not carry one).
    std::string Text(const char* name) const {
        const auto value = Find(name);
        if (!value) return {};
        if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) {
            if (value->data.empty()) return {};
            throw ESettingsLoad(value->key, name, "is a " + TypeName(value->type) + ", not text (REG_SZ)");
        }
        std::wstring text(value->data.size() / sizeof(wchar_t), L'\0');
        std::copy(value->data.begin(), value->data.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
                  reinterpret_cast<BYTE*>(text.data()));
        text.resize(std::min(text.size(), text.find(L'\0')));
        return Narrow(text);
    }

    StoredText TextOf(const char* name) const {
        const auto value = Find(name);
        return {Text(name), value ? value->key : machineKey_};
    }

    StoredText Integer(const char* name, std::int32_t& result) const {
        const auto value = Find(name);
        if (!value) throw ESettingsLoad(machineKey_, name, "is missing (\"BaudRate\" is \"Custom\")");
        if (value->type != REG_DWORD)
            throw ESettingsLoad(value->key, name, "is a " + TypeName(value->type) + ", not a REG_DWORD");
        if (value->data.size() != sizeof(DWORD))
            throw ESettingsLoad(value->key, name, "holds " + std::to_string(value->data.size()) + " bytes, not 4");
        DWORD number = 0;
        std::copy(value->data.begin(), value->data.end(), reinterpret_cast<BYTE*>(&number));
        result = static_cast<std::int32_t>(number);
        return {std::to_string(number), value->key};
    }

private:
    std::optional<RawValue> Find(const char* name) const {
        if (auto value = QueryValue(user_, userKey_, name)) return value;
        return QueryValue(machine_, machineKey_, name);
    }

    HKEY user_;
    HKEY machine_;
    std::string userKey_;
    std::string machineKey_;
};

[[noreturn]] void StoreFailed(const std::string& keyName, LONG status) {
    throw ESettingsStore(keyName, "win error code: " + std::to_string(status));
}

void SetText(HKEY key, const std::string& keyName, const char* name, const std::string& text) {
    const std::wstring wide = Widen(text);
    // The stored length counts the terminating zero.
    const auto bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    const LONG status =
        ::RegSetValueExW(key, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), bytes);
    if (status != ERROR_SUCCESS) StoreFailed(keyName, status);
}

void SetInteger(HKEY key, const std::string& keyName, const char* name, std::int32_t number) {
    const auto value = static_cast<DWORD>(number);
    const LONG status =
        ::RegSetValueExW(key, Widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (status != ERROR_SUCCESS) StoreFailed(keyName, status);
}

// The values in their order; the first that cannot be written ends the store.
void WriteValues(HKEY key, const std::string& keyName, const PortSettings& settings) {
    SetText(key, keyName, "Port", settings.Port);
    SetText(key, keyName, "BaudRate", BaudRateText(settings.BaudRate));
    if (settings.BaudRate == brCustom) SetInteger(key, keyName, "CustomBaudRate", settings.CustomBaudRate);
    SetText(key, keyName, "StopBits", StopBitsText(settings.StopBits));
    SetText(key, keyName, "DataBits", DataBitsText(settings.DataBits));
    SetText(key, keyName, "Parity", ParityText(settings.Parity.Bits));
    SetText(key, keyName, "FlowControl", FlowControlSummary(settings.FlowControl));
    SetText(key, keyName, "Reset", StoredResetText(settings.Reset));
}

}  // namespace

void PortLoadRegistrySettings(const std::string& keyText, PortSettings& settings, const SettingsRegistryRoots& roots,
                              std::vector<UntakenValue>* untaken) {
    const KeyName name = NameOf(keyText);
    RegistryKey machine, user;
    if (name.machine) {
        // Opened with full access and created on the first load that may; a process without
        // the right to write it still reads what is there.
        if (!CreateKey(roots.machine, name.subKey, KEY_ALL_ACCESS, machine))
            OpenKey(roots.machine, name.subKey, KEY_QUERY_VALUE, machine);
        OpenKey(roots.user, name.subKey, KEY_QUERY_VALUE, user);
    }
    const std::string subKey = Narrow(name.subKey);
    const StoredValues values(user.Get(), "HKEY_CURRENT_USER\\" + subKey, machine.Get(),
                              "HKEY_LOCAL_MACHINE\\" + subKey);

    StoredValueReaders read;
    read.text = [&values](const char* value) { return values.TextOf(value); };
    read.integer = [&values](const char* value, std::int32_t& number) { return values.Integer(value, number); };
    ApplyStoredValues(read, settings, untaken);
}

void PortSaveRegistrySettings(const std::string& keyText, const PortSettings& settings,
                              const SettingsRegistryRoots& roots) {
    const KeyName name = NameOf(keyText);
    const std::string subKey = Narrow(name.subKey);
    if (!name.machine) StoreFailed(keyText, ERROR_INVALID_NAME);
    constexpr REGSAM kWrite = KEY_SET_VALUE | KEY_QUERY_VALUE;
    RegistryKey machine;
    if (CreateKey(roots.machine, name.subKey, kWrite, machine)) {
        WriteValues(machine.Get(), "HKEY_LOCAL_MACHINE\\" + subKey, settings);
        RegistryKey user;
        if (OpenKey(roots.user, name.subKey, kWrite, user))
            WriteValues(user.Get(), "HKEY_CURRENT_USER\\" + subKey, settings);
        return;
    }
    RegistryKey user;
    const LONG status = ::RegCreateKeyExW(roots.user, name.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kWrite,
                                          nullptr, user.Out(), nullptr);
    if (status != ERROR_SUCCESS) StoreFailed("HKEY_CURRENT_USER\\" + subKey, status);
    WriteValues(user.Get(), "HKEY_CURRENT_USER\\" + subKey, settings);
}
