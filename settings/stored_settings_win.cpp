/*
 * Keeps the stored settings in the registry under SettingsKeyText, through the registry store's
 * load and save calls. There is no file, so StoredSettingsFile gives nothing.
 */
#include "settings/stored_settings.h"

#include "settings/registry_store_win.h"
#include "settings/settings_store.h"

void LoadStoredSettings(PortSettings& settings, std::vector<UntakenValue>* untaken) {
    PortLoadRegistrySettings(SettingsKeyText, settings, {}, untaken);
}

void SaveStoredSettings(const PortSettings& settings) { PortSaveRegistrySettings(SettingsKeyText, settings); }

std::optional<std::string> StoredSettingsFile() { return std::nullopt; }
