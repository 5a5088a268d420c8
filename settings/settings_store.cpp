#include "settings/settings_store.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "settings/reg_file.h"
#include "settings/settings_file.h"
#include "settings/settings_load_error.h"
#include "settings/settings_store_error.h"
#include "settings/setting_texts.h"
#include "port/com_port_error.h"
#include "port/reset_sequence.h"

namespace {

constexpr const char* kStoreFailed = "Failed to store settings";

// The value lines under the key (wherever it appears), in the file's order. The load looks up
// eight names; a search of the whole file for each would compare every key line eight times.
std::vector<const RegLine*> ValuesUnderKey(const RegDocument& document, const std::string& key) {
    std::vector<const RegLine*> values;
    bool inKey = false;
    for (const auto& line : document.lines) {
        if (line.kind == RegLine::Kind::Key) inKey = EqualsIgnoringCase(line.name, key);
        else if (inKey && line.kind == RegLine::Kind::Value) values.push_back(&line);
    }
    return values;
}

// The last value of that name, as FindRegValue finds it, or nullptr.
const RegValue* FindValue(const std::vector<const RegLine*>& values, const char* name) {
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (EqualsIgnoringCase((*it)->name, name)) return &(*it)->value;
    return nullptr;
}

// How the file writes a value of that type, for the line that says it is the wrong one.
std::string TypeText(RegType type) {
    switch (type) {
        case RegType::String: return "text";
        case RegType::ExpandString: return "hex(2) (expandable text)";
        case RegType::MultiString: return "hex(7) (a list of texts)";
        case RegType::Dword: return "a dword";
        case RegType::Other: break;
    }
    return "hex (binary)";
}

// Text where text is expected: a missing value, or one without data, reads as empty text.
std::string ReadText(const std::vector<const RegLine*>& values, const std::string& key, const char* name) {
    const RegValue* value = FindValue(values, name);
    if (value == nullptr) return {};
    if (value->type == RegType::String || value->type == RegType::ExpandString) return value->text;
    if (value->dataSize == 0) return {};
    throw ESettingsLoad(key, name, "is " + TypeText(value->type) + ", not text");
}

StoredText ReadInteger(const std::vector<const RegLine*>& values, const std::string& key, const char* name,
                       std::int32_t& number) {
    const RegValue* value = FindValue(values, name);
    if (value == nullptr) throw ESettingsLoad(key, name, "is missing (\"BaudRate\" is \"Custom\")");
    if (value->type != RegType::Dword) throw ESettingsLoad(key, name, "is " + TypeText(value->type) + ", not a dword");
    number = static_cast<std::int32_t>(value->dword);
    return {std::to_string(value->dword), key};
}

RegValue TextValue(const std::string& text) {
    RegValue value;
    value.type = RegType::String;
    value.text = text;
    return value;
}

}  // namespace

std::string SettingsKeyPath(const std::string& keyText, const std::string& componentName) {
    const auto slash = keyText.find('\\');
    const std::string root = keyText.substr(0, slash);
    std::string subKey = slash == std::string::npos ? std::string() : keyText.substr(slash + 1);
    if (subKey.empty() || subKey.back() != '\\') subKey += '\\';
    // Only the local machine's part is ever named; it is written in its usual spelling.
    const std::string rootName = EqualsIgnoringCase(root, "HKEY_LOCAL_MACHINE") ? "HKEY_LOCAL_MACHINE" : root;
    return rootName + "\\" + subKey + componentName;
}

void PortLoadSettings(const std::string& filePath, const std::string& keyText, PortSettings& settings,
                      std::vector<UntakenValue>* untaken) {
    const std::size_t before = untaken != nullptr ? untaken->size() : 0;
    // A file that cannot be read is a key that cannot be opened: every value is missing.
    try {
        LoadSettingsFromDocument(ParseRegFile(ReadSettingsFile(filePath).value_or(std::string())), keyText, settings,
                                 untaken);
    } catch (const ESettingsLoad& e) {
        throw e.In("the settings file " + filePath);
    }
    if (untaken != nullptr)
        for (std::size_t i = before; i < untaken->size(); ++i)
            (*untaken)[i].key = "the settings file " + filePath + " [" + (*untaken)[i].key + "]";
}

void LoadSettingsFromDocument(const RegDocument& document, const std::string& keyText, PortSettings& settings,
                              std::vector<UntakenValue>* untaken) {
    const std::string key = SettingsKeyPath(keyText, SettingsComponentName);
    const auto values = ValuesUnderKey(document, key);
    StoredValueReaders read;
    read.text = [&](const char* name) { return StoredText{ReadText(values, key, name), key}; };
    read.integer = [&](const char* name, std::int32_t& number) { return ReadInteger(values, key, name, number); };
    ApplyStoredValues(read, settings, untaken);
}

void PortSaveSettings(const std::string& filePath, const std::string& keyText,
                      const PortSettings& settings) {
    const auto old = ReadSettingsFile(filePath);
    // Rewriting it blind would lose its other values.
    if (!old) throw ESettingsStore(filePath, "the file is there but cannot be read, or is no regular file");
    RegDocument document = ParseRegFile(*old);
    StoreSettingsInDocument(document, keyText, settings);
    // In the file's own encoding, or not at all: a text it cannot hold is never mixed in.
    const auto bytes = FormatRegFile(document);
    if (!bytes) throw ESettingsStore(filePath, "a value holds a character the file's encoding cannot hold");

    ReplaceSettingsFile(filePath, *bytes);
}

void StoreSettingsInDocument(RegDocument& document, const std::string& keyText,
                             const PortSettings& settings) {
    const std::string key = SettingsKeyPath(keyText, SettingsComponentName);

    // Every value this tool keeps, in their order: a value not in the file yet goes after
    // the ones before it, whether or not this store writes them.
    static const std::vector<std::string> kOrder = {"Port",     "BaudRate", "CustomBaudRate", "StopBits",
                                                    "DataBits", "Parity",   "FlowControl",    "Reset"};
    const auto set = [&](const char* name, const RegValue& value) {
        const auto at = std::find(kOrder.begin(), kOrder.end(), name);
        if (!SetRegValue(document, key, name, std::span(kOrder.begin(), at), value))
            throw EComPort(kStoreFailed);
    };
    set("Port", TextValue(settings.Port));
    set("BaudRate", TextValue(BaudRateText(settings.BaudRate)));
    if (settings.BaudRate == brCustom) {
        RegValue rate;
        rate.type = RegType::Dword;
        rate.dword = static_cast<std::uint32_t>(settings.CustomBaudRate);
        set("CustomBaudRate", rate);
    }
    set("StopBits", TextValue(StopBitsText(settings.StopBits)));
    set("DataBits", TextValue(DataBitsText(settings.DataBits)));
    set("Parity", TextValue(ParityText(settings.Parity.Bits)));
    set("FlowControl", TextValue(FlowControlSummary(settings.FlowControl)));
    set("Reset", TextValue(StoredResetText(settings.Reset)));
}
