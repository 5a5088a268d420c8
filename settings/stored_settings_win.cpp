#include "settings/stored_settings.h"

#include "settings/registry_store_win.h"
#include "settings/settings_store.h"

void LoadStoredSettings(PortSettings& settings) { PortLoadRegistrySettings(SettingsKeyText, settings); }

void SaveStoredSettings(const PortSettings& settings) { PortSaveRegistrySettings(SettingsKeyText, settings); }
