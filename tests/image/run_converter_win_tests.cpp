// The converter runner on Windows, with a stand-in converter in a folder whose name holds
// Cyrillic letters and a blank: every word arrives whole, output split between passes is one
// line, its exit code is the end's, a converter that is not there adds nothing and says why,
// and a stop ends a converter that would run on.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "image/run_converter.h"
#include "programming/log.h"
#include "system/wide_text.h"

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
    const ConverterEnd end = RunConverter(Narrow(converter.wstring()), source, target, log);
    EXPECT_EQ(end.kind, ConverterEnd::Kind::Exited);
    EXPECT_EQ(end.code, 3) << "the stand-in's exit code, from GetExitCodeProcess";
    EXPECT_FALSE(end.Converted());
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
    const ConverterEnd end = RunConverter(In(L"missing.exe"), In(L"a.hex"), In(L"a.bin"), log);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(end.kind, ConverterEnd::Kind::NotStarted);
    EXPECT_EQ(end.code, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(end.reason.empty());
    EXPECT_NE(end.reason.back(), '\n') << "the system's text without its line break";
}

TEST_F(RunConverterWin, AStopEndsAConverterThatRunsOn) {
    MemoryLog log;
    const auto started = std::chrono::steady_clock::now();
    int asked = 0;
    const ConverterEnd end = RunConverter(Narrow(converter.wstring()), In(L"hang.hex"), In(L"hang.bin"), log,
                                          [&asked] { return ++asked > 2; });
    EXPECT_EQ(end.kind, ConverterEnd::Kind::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the stand-in sleeps 30 s";
    ASSERT_FALSE(log.Lines().empty()) << "what it wrote before the stop is kept";
    EXPECT_EQ(log.Lines().front(), "argv[0]=" + Narrow(converter.wstring()));
}

}  // namespace
