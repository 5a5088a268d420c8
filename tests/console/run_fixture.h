#pragma once
// Pieces of a whole run over a pseudo-terminal: a clock that skips the pause, a HEX file, and
// the settings file that points the window at the simulator.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "programming/clock.h"

// Real time for reply collection; the 12 s pause passes at once.
class SkippingClock final : public Clock {
public:
    std::uint32_t TickCount() override { return real_.TickCount() + skipped_; }
    void Sleep(std::uint32_t milliseconds) override { skipped_ += milliseconds; }

private:
    SteadyClock real_;
    std::uint32_t skipped_ = 0;
};

// Intel HEX text for `data` at address 0, 16 bytes a record, with extended linear addresses.
inline std::string MakeHex(const std::vector<std::uint8_t>& data) {
    std::string text;
    const auto record = [&text](std::uint8_t type, std::uint16_t address, const std::uint8_t* bytes, std::size_t n) {
        std::uint8_t sum = static_cast<std::uint8_t>(n + (address >> 8) + (address & 0xFF) + type);
        char head[16];
        std::snprintf(head, sizeof head, ":%02zX%04X%02X", n, address, type);
        text += head;
        for (std::size_t i = 0; i < n; ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
            text += byte;
            sum = static_cast<std::uint8_t>(sum + bytes[i]);
        }
        char tail[8];
        std::snprintf(tail, sizeof tail, "%02X\r\n", static_cast<std::uint8_t>(-sum) & 0xFF);
        text += tail;
    };
    for (std::size_t at = 0; at < data.size(); at += 16) {
        if (at % 0x10000 == 0) {
            const std::uint8_t upper[2] = {static_cast<std::uint8_t>(at >> 24), static_cast<std::uint8_t>(at >> 16)};
            record(0x04, 0, upper, 2);
        }
        record(0x00, static_cast<std::uint16_t>(at & 0xFFFF), &data[at], std::min<std::size_t>(16, data.size() - at));
    }
    record(0x01, 0, nullptr, 0);
    return text;
}

// Writes the settings file in `folder` that has the window open `portPath` (the simulator's
// side of the pseudo-terminal) at 115200 baud, and returns the file's path.
inline std::string WriteSimulatorSettings(const std::string& folder, const std::string& portPath) {
    const std::filesystem::path path = std::filesystem::path(folder) / "Pelvorinth" / "ComPort1.reg";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "[" << SettingsKeyPath(SettingsKeyText, SettingsComponentName) << "]\n"
                                          << "\"Port\"=" << QuoteRegText(portPath) << "\n\"BaudRate\"=\"115200\"\n";
    return path.string();
}
