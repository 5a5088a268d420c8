#pragma once
// The stored values applied to the port's settings in their order, the same for the settings
// file and the registry. A text that none of the setup dialog's lists holds ("fast", "9",
// "115200 " with its blank) selects that list's fallback, as the window always has; each such
// value is told to the caller, who says so (the window in its log) or refuses it (the
// command line).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/port_settings.h"

struct UntakenValue {
    std::string key;    // the key as the operator finds it (regedit's path, or the file and key)
    std::string name;   // "BaudRate", "CustomBaudRate", ...
    std::string text;   // what is stored, a dword as its decimal number
    std::string taken;  // what the settings got instead ("9600")
};

// A text value as stored, and the key it was found under.
struct StoredText {
    std::string text;
    std::string key;
};

struct StoredValueReaders {
    // Reads a value where text is expected: a missing value is empty text. Raises
    // ESettingsLoad for a value of the wrong type.
    std::function<StoredText(const char* name)> text;
    // Reads "CustomBaudRate" (asked only while "BaudRate" is "Custom"). Raises ESettingsLoad
    // when it is missing or not a dword.
    std::function<StoredText(const char* name, std::int32_t& number)> integer;
};

// Applies each value right after it is read, so a failure keeps what came before. The values
// the lists do not hold are appended to `untaken` when it is given.
void ApplyStoredValues(const StoredValueReaders& read, PortSettings& settings, std::vector<UntakenValue>* untaken);

// The window's log line for one: the value's name, its text and what was taken instead.
std::string UntakenValueLine(const UntakenValue& value);
