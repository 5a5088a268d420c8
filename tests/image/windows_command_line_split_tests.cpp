// The quoted command line split again by Windows itself (CommandLineToArgvW, under Wine in
// CI): what the converter's runtime would see must be exactly the words given.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/windows_command_line.h"
#include "system/wide_text.h"

namespace {

std::vector<std::string> SplitByWindows(const std::string& line) {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(Widen(line).c_str(), &count);
    std::vector<std::string> result;
    for (int i = 0; words != nullptr && i < count; ++i) result.push_back(Narrow(words[i]));
    ::LocalFree(words);
    return result;
}

TEST(CommandLineSplit, EveryWordComesBackWhole) {
    const std::string program = R"(C:\Program Files\m256prog\hex2bin.exe)";
    const std::vector<std::vector<std::string>> cases = {
        {"plain.hex", "plain.bin"},
        {"C:\\Прошивки\\плата 1.hex", "C:\\Прошивки\\плата 1.bin"},
        {R"(C:\my dir\)", R"(C:\a\\b)"},
        {R"(say "hi")", R"(a\"b)", R"(\\server\share\x y\)"},
        {"", "tab\there", "  "},
    };
    for (const std::vector<std::string>& words : cases) {
        std::vector<std::string> expected{program};
        expected.insert(expected.end(), words.begin(), words.end());
        EXPECT_EQ(SplitByWindows(CommandLineOf(program, words)), expected) << CommandLineOf(program, words);
    }
}

}  // namespace
