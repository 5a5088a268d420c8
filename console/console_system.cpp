/*
 * Ties each console store and the port directory to the shared settings and port routines, passing
 * the file path or the system roots along. Each store keeps the values its last Load left untaken.
 */
#include "console/console_system.h"

#include "settings/settings_store.h"
#include "settings/stored_settings.h"

void StoredConsoleSettings::Load(PortSettings& settings) {
    // Cleared first, so Untaken reports only what this Load found and nothing from an earlier one.
    untaken_.clear();
    LoadStoredSettings(settings, &untaken_);
}

void StoredConsoleSettings::Save(const PortSettings& settings) { SaveStoredSettings(settings); }

void FileConsoleSettings::Load(PortSettings& settings) {
    untaken_.clear();
    PortLoadSettings(path_, SettingsKeyText, settings, &untaken_);
}

void FileConsoleSettings::Save(const PortSettings& settings) { PortSaveSettings(path_, SettingsKeyText, settings); }

std::vector<SerialPortInfo> SystemPortDirectory::List() { return ListDescribedSerialPorts(sysRoot_, devRoot_); }

std::string SystemPortDirectory::OpenAdvice(const std::string& port, const EComPort& error) {
    // The window's own lines are Russian, as all of its texts.
    return PortOpenAdviceFor(port, error, sysRoot_, procRoot_, Language::Russian);
}
