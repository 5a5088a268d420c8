#pragma once
// A store of the settings that failed. what() stays "Failed to store settings", as every
// front end has shown it; the file (or registry key) and the reason say where and why, so
// the operator can be told what to do about it.
#include <string>
#include <utility>

#include "port/com_port_error.h"

class ESettingsStore : public EComPort {
public:
    // `where`: the file's path, or the registry key as regedit shows it; `reason`: the
    // system's words for what went wrong.
    ESettingsStore(std::string where, std::string reason)
        : EComPort("Failed to store settings"), where_(std::move(where)), reason_(std::move(reason)) {}
    const std::string& Where() const { return where_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string where_;
    std::string reason_;
};
