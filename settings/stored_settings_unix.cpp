/*
 * Keeps the stored settings in the file DefaultSettingsPath names, under SettingsKeyText, by
 * loading and saving through PortLoadSettings and PortSaveSettings. StoredSettingsFile reports
 * that same path.
 */
#include "settings/stored_settings.h"

#include "settings/settings_path.h"
#include "settings/settings_store.h"

void LoadStoredSettings(PortSettings& settings, std::vector<UntakenValue>* untaken) {
    PortLoadSettings(DefaultSettingsPath(), SettingsKeyText, settings, untaken);
}

void SaveStoredSettings(const PortSettings& settings) {
    PortSaveSettings(DefaultSettingsPath(), SettingsKeyText, settings);
}

std::optional<std::string> StoredSettingsFile() { return DefaultSettingsPath(); }
