#pragma once
// "The stored settings": the port's basic settings as this system keeps them between runs,
// under the key HKEY_LOCAL_MACHINE\Software\Pelvorinth\ComPort1. On Linux that key lives in
// the file DefaultSettingsPath() names; on Windows it is the registry itself (with the
// current user's part standing in where the machine's cannot be written).
#include "port/port_settings.h"

// Raises EComPort "Failed to load settings" as PortLoadSettings does; what was read before
// the failure stays applied.
void LoadStoredSettings(PortSettings& settings);
// Raises EComPort "Failed to store settings".
void SaveStoredSettings(const PortSettings& settings);
