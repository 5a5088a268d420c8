#pragma once
// "The stored settings": the port's basic settings as this system keeps them between runs,
// under the key HKEY_LOCAL_MACHINE\Software\Pelvorinth\ComPort1. On Linux that key lives in
// the file DefaultSettingsPath() names; on Windows it is the registry itself (with the
// current user's part standing in where the machine's cannot be written).
#include <optional>
#include <string>

#include <vector>

#include "port/port_settings.h"
#include "settings/stored_values.h"

// Raises EComPort "Failed to load settings" as PortLoadSettings does; what was read before
// the failure stays applied. Values no list holds are appended to `untaken` when given.
void LoadStoredSettings(PortSettings& settings, std::vector<UntakenValue>* untaken = nullptr);
// Raises EComPort "Failed to store settings".
void SaveStoredSettings(const PortSettings& settings);
// The file that holds them, where they are kept in a file (Linux); nothing for the registry.
std::optional<std::string> StoredSettingsFile();
