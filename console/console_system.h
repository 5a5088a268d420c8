#pragma once
// What the console's core reaches on the system beside its port: where the port's settings
// are kept, which serial ports there are, and the current folder. Each has the system's own
// implementation; tests hand in theirs.
#include <string>
#include <vector>

#include "port/com_port_error.h"
#include "port/port_list.h"
#include "port/port_settings.h"
#include "settings/stored_values.h"

// The persisted settings under HKEY_LOCAL_MACHINE\Software\Pelvorinth\ComPort1.
class ConsoleSettingsStore {
public:
    virtual ~ConsoleSettingsStore() = default;
    // Applies the stored values in their order. Raises EComPort "Failed to load settings";
    // what was applied before the failure stays in `settings`.
    virtual void Load(PortSettings& settings) = 0;
    // Raises EComPort "Failed to store settings".
    virtual void Save(const PortSettings& settings) = 0;
    // The values the last Load found but no list of the setup dialog holds.
    virtual std::vector<UntakenValue> Untaken() const { return {}; }
};

// The system's own store: the registry on Windows, ~/.config/Pelvorinth/ComPort1.reg on Linux.
class StoredConsoleSettings final : public ConsoleSettingsStore {
public:
    void Load(PortSettings& settings) override;
    void Save(const PortSettings& settings) override;
    std::vector<UntakenValue> Untaken() const override { return untaken_; }

private:
    std::vector<UntakenValue> untaken_;
};

// A settings file in the registry export format at a path of the caller's (tests).
class FileConsoleSettings final : public ConsoleSettingsStore {
public:
    explicit FileConsoleSettings(std::string path) : path_(std::move(path)) {}
    void Load(PortSettings& settings) override;
    void Save(const PortSettings& settings) override;
    std::vector<UntakenValue> Untaken() const override { return untaken_; }

private:
    std::string path_;
    std::vector<UntakenValue> untaken_;
};

// The serial ports the setup dialog lists, and the advice beneath a port that would not open.
class PortDirectory {
public:
    virtual ~PortDirectory() = default;
    // Raises EComPort "Registry error (win error code: N)" when the list cannot be read.
    virtual std::vector<SerialPortInfo> List() = 0;
    // Lines of what the operator can do about `error` on `port`; "" when there is nothing.
    // Never throws.
    virtual std::string OpenAdvice(const std::string& port, const EComPort& error) = 0;
};

// The system's answers (ListDescribedSerialPorts, PortOpenAdviceFor). The roots are where
// Linux keeps /sys, /dev and /proc; Windows asks its registry and ignores them.
class SystemPortDirectory final : public PortDirectory {
public:
    explicit SystemPortDirectory(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                                 std::string procRoot = "/proc")
        : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), procRoot_(std::move(procRoot)) {}
    std::vector<SerialPortInfo> List() override;
    std::string OpenAdvice(const std::string& port, const EComPort& error) override;

private:
    std::string sysRoot_;
    std::string devRoot_;
    std::string procRoot_;
};

// The current folder as the system reports it, UTF-8: a full path without a trailing
// separator, except at a drive's root. (One file per system.)
std::string CurrentDirectory();
