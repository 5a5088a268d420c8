// The settings file on Windows: a path in UTF-8 with Cyrillic letters and blanks (as
// --settings hands it over) names the file the W functions open, folders included.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "settings/settings_store.h"
#include "system/wide_text.h"

namespace {

TEST(SettingsFilePath, CyrillicPathWithBlanksIsStoredAndLoaded) {
    wchar_t temporary[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temporary), 0u);
    const std::wstring base = std::wstring(temporary) + L"m256-store-" + std::to_wstring(::GetCurrentProcessId());
    const std::string file = Narrow(base) + "\\Настройки платы\\порт 1.reg";

    PortSettings s;
    s.Port = "COM11";
    s.BaudRate = br57600;
    PortSaveSettings(file, SettingsKeyText, s);
    const std::wstring wide = Widen(file);
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << "not stored under its own name";

    PortSettings back;
    PortLoadSettings(file, SettingsKeyText, back);
    EXPECT_EQ(back.Port, "COM11");
    EXPECT_EQ(back.BaudRate, br57600);

    std::filesystem::remove_all(std::filesystem::path(base));
}

}  // namespace
