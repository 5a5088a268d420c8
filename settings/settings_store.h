#pragma once
// The port's basic settings kept between runs: one file in the registry export format under
// the key HKEY_LOCAL_MACHINE\Software\Pelvorinth\ComPort1, values "Port", "BaudRate",
// "CustomBaudRate", "StopBits", "DataBits", "Parity", "FlowControl", "Reset" (the board's reset,
// "None" when missing).
#include <string>
#include <vector>

#include "port/port_settings.h"
#include "settings/reg_file.h"
#include "settings/stored_values.h"

inline constexpr const char* SettingsKeyText = "HKEY_LOCAL_MACHINE\\Software\\Pelvorinth";
inline constexpr const char* SettingsComponentName = "ComPort1";

// The key path a key text and a component name give: the root named up to the first "\"
// (HKEY_LOCAL_MACHINE in any letter case), the rest, "\" and the component's name.
std::string SettingsKeyPath(const std::string& keyText, const std::string& componentName);

// Reads the values in their order, applying each as it is read. A missing or unreadable file
// is a key without values. Raises EComPort "Failed to load settings" on a value of the wrong
// type, or on "Custom" without an integer "CustomBaudRate"; what was applied before stays.
// Values no list holds take the list's fallback and are appended to `untaken` when given.
void PortLoadSettings(const std::string& filePath, const std::string& keyText, PortSettings& settings,
                      std::vector<UntakenValue>* untaken = nullptr);
// The same on the file already read and parsed (a missing file parses as an empty text).
void LoadSettingsFromDocument(const RegDocument& document, const std::string& keyText, PortSettings& settings,
                              std::vector<UntakenValue>* untaken = nullptr);

// Rewrites the values, "CustomBaudRate" only for brCustom, keeping every other line of the
// file, in the encoding and with the line ends the file came in (regedit's UTF-16LE, REGEDIT4's
// code page, or UTF-8); the file is replaced whole by a rename, so a failed store leaves the old
// one intact. A path that is a symbolic link (or a chain of them) is stored through: the file it
// leads to is replaced, the link stays. The file keeps its permission bits. Creates the folder
// and the file (UTF-8, 0644) on first use. Raises EComPort "Failed to store settings", also when
// a value holds a character the file's encoding cannot.
void PortSaveSettings(const std::string& filePath, const std::string& keyText,
                      const PortSettings& settings);
// What such a store does to the file before it is written: sets the values in the parsed file
// (an empty one on first use). FormatRegFile then gives the bytes to write. Raises EComPort
// "Failed to store settings" when the file's form cannot hold a value; the document may then
// hold the values set before it.
void StoreSettingsInDocument(RegDocument& document, const std::string& keyText,
                             const PortSettings& settings);
