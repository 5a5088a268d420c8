#include "settings/stored_settings.h"

#include "settings/settings_path.h"
#include "settings/settings_store.h"

void LoadStoredSettings(PortSettings& settings) {
    PortLoadSettings(DefaultSettingsPath(), SettingsKeyText, settings);
}

void SaveStoredSettings(const PortSettings& settings) {
    PortSaveSettings(DefaultSettingsPath(), SettingsKeyText, settings);
}
