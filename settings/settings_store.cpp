#include "settings/settings_store.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "settings/reg_file.h"
#include "settings/settings_file.h"
#include "settings/setting_texts.h"
#include "port/com_port_error.h"
#include "port/reset_sequence.h"

namespace {

constexpr const char* kLoadFailed = "Failed to load settings";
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

// Text where text is expected: a missing value, or one without data, reads as empty text.
std::string ReadText(const std::vector<const RegLine*>& values, const char* name) {
    const RegValue* value = FindValue(values, name);
    if (value == nullptr) return {};
    if (value->type == RegType::String || value->type == RegType::ExpandString) return value->text;
    if (value->dataSize == 0) return {};
    throw EComPort(kLoadFailed);
}

std::int32_t ReadInteger(const std::vector<const RegLine*>& values, const char* name) {
    const RegValue* value = FindValue(values, name);
    if (value == nullptr || value->type != RegType::Dword) throw EComPort(kLoadFailed);
    return static_cast<std::int32_t>(value->dword);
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

void PortLoadSettings(const std::string& filePath, const std::string& keyText,
                      PortSettings& settings) {
    // A file that cannot be read is a key that cannot be opened: every value is missing.
    LoadSettingsFromDocument(ParseRegFile(ReadSettingsFile(filePath).value_or(std::string())), keyText, settings);
}

void LoadSettingsFromDocument(const RegDocument& document, const std::string& keyText,
                              PortSettings& settings) {
    const auto values = ValuesUnderKey(document, SettingsKeyPath(keyText, SettingsComponentName));

    settings.Port = ReadText(values, "Port");
    settings.BaudRate = MatchBaudRate(ReadText(values, "BaudRate"));
    if (settings.BaudRate == brCustom) settings.CustomBaudRate = ReadInteger(values, "CustomBaudRate");
    settings.StopBits = MatchStopBits(ReadText(values, "StopBits"));
    settings.DataBits = MatchDataBits(ReadText(values, "DataBits"));
    settings.Parity.Bits = MatchParity(ReadText(values, "Parity"));
    ApplyFlowControlText(settings.FlowControl, ReadText(values, "FlowControl"));
    settings.Reset = StoredResetText(ReadText(values, "Reset"));
}

void PortSaveSettings(const std::string& filePath, const std::string& keyText,
                      const PortSettings& settings) {
    const auto old = ReadSettingsFile(filePath);
    if (!old) throw EComPort(kStoreFailed);  // rewriting it blind would lose its other values
    RegDocument document = ParseRegFile(*old);
    StoreSettingsInDocument(document, keyText, settings);
    // In the file's own encoding, or not at all: a text it cannot hold is never mixed in.
    const auto bytes = FormatRegFile(document);
    if (!bytes) throw EComPort(kStoreFailed);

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
