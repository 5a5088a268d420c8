#pragma once
// The port's basic settings in the Windows registry: the key the key text names (its root,
// HKEY_LOCAL_MACHINE, then the rest, then "ComPort1") with the values "Port", "BaudRate",
// "CustomBaudRate" (only for brCustom), "StopBits", "DataBits", "Parity" and "FlowControl",
// in this order; the texts as REG_SZ, their stored length counting the terminating zero, the
// custom rate as REG_DWORD. Windows only.
//
// A standard user cannot write HKEY_LOCAL_MACHINE: a store that cannot open the key there for
// writing stores under HKEY_CURRENT_USER and the same sub-key instead, and a load takes each
// value from HKEY_CURRENT_USER where it is there, else from HKEY_LOCAL_MACHINE. A store that
// can write the machine's key also writes the user's key when there is one, so that values
// stored earlier without the right to write the machine's key do not hide the new ones.
#include <windows.h>

#include <string>
#include <vector>

#include "port/port_settings.h"
#include "settings/stored_values.h"

// The two roots the settings live under; tests put keys of their own in their place.
struct SettingsRegistryRoots {
    HKEY machine = HKEY_LOCAL_MACHINE;
    HKEY user = HKEY_CURRENT_USER;
};

// Raises EComPort "Failed to load settings" on a value of the wrong type, or on "Custom"
// without a REG_DWORD "CustomBaudRate"; what was applied before stays. A key that cannot be
// opened is a key without values. The machine's key is created when it is not there yet and
// the process has the right to.
// Values no list holds take the list's fallback and are appended to `untaken` when given.
void PortLoadRegistrySettings(const std::string& keyText, PortSettings& settings,
                              const SettingsRegistryRoots& roots = {}, std::vector<UntakenValue>* untaken = nullptr);

// Raises EComPort "Failed to store settings" when no key can be written or a value cannot;
// the values written before stay.
void PortSaveRegistrySettings(const std::string& keyText, const PortSettings& settings,
                              const SettingsRegistryRoots& roots = {});
