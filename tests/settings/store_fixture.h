/*
 * Gives each settings-file test a scratch folder named after the process id and the test, with
 * path_ at Pelvorinth/ComPort1.reg inside it; the folder is removed before and after the test.
 * WriteFile seeds the file, making its folder first, ReadFile returns its raw bytes, and Load runs
 * PortLoadSettings into a fresh PortSettings. ValuesFile puts value lines under the kKey header,
 * so a test writes only the lines.
 */
#pragma once
// A settings file of its own in a scratch folder for each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/settings_store.h"

namespace store_fixture {
namespace fs = std::filesystem;

constexpr const char* kKey = "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]";

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("m256-store-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run with the same process id and test name may have
        // left.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / "Pelvorinth" / "ComPort1.reg").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    void WriteFile(const std::string& text) {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << text;
    }
    std::string ReadFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    PortSettings Load() {
        PortSettings settings;
        PortLoadSettings(path_, SettingsKeyText, settings);
        return settings;
    }

    fs::path folder_;
    std::string path_;
};

inline std::string ValuesFile(const std::string& values) { return std::string(kKey) + "\n" + values; }

}  // namespace store_fixture
