// The converter runner on Windows, with a stand-in converter in a folder whose name holds
// Cyrillic letters and a blank: every word arrives whole, output split between passes is one
// line, and a converter that is not there adds nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "image/run_converter.h"
#include "port/wide_text.h"
#include "programming/log.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

fs::path OwnFolder() {
    wchar_t name[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, name, MAX_PATH);
    return fs::path(std::wstring(name, length)).parent_path();
}

class RunConverterWin : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / (L"m256 Прошивки " + std::to_wstring(::GetCurrentProcessId()));
        fs::create_directories(folder);
        converter = folder / L"hex2bin.exe";
        fs::copy_file(OwnFolder() / L"fake_converter_win.exe", converter, fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string In(const std::wstring& name) const { return Narrow((folder / name).wstring()); }

    fs::path folder;
    fs::path converter;
};

TEST_F(RunConverterWin, EveryWordArrivesWhole) {
    const std::string source = In(L"плата 1 \"new\".hex");
    const std::string target = In(L"trailing\\");
    MemoryLog log;
    RunConverter(Narrow(converter.wstring()), source, target, log);
    EXPECT_EQ(log.Lines(), (Lines{"argv[0]=" + Narrow(converter.wstring()), "argv[1]=" + source, "argv[2]=" + target}));
}

TEST_F(RunConverterWin, ALineWrittenInTwoPassesIsOneLine) {
    MemoryLog log;
    log.AppendLine("before");  // the converter's first piece never joins a line logged before it
    RunConverter(Narrow(converter.wstring()), In(L"split.hex"), In(L"split.bin"), log);
    ASSERT_EQ(log.Lines().size(), 5u);
    EXPECT_EQ(log.Lines().front(), "before");
    EXPECT_EQ(log.Lines().back(), "Converting done");
}

TEST_F(RunConverterWin, AMissingConverterAddsNothingAndReturnsAtOnce) {
    MemoryLog log;
    const auto started = std::chrono::steady_clock::now();
    RunConverter(In(L"missing.exe"), In(L"a.hex"), In(L"a.bin"), log);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
