#pragma once
// A station of fakes around LoadAndProgram: a device that writes every block and reports
// success, a clock that moves when looked at, a scratch folder with StartDir in it holding
// the fake converter as hex2bin.exe, and a dialog that answers what the test chose.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file_dialog.h"
#include "image/load_and_program.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/run_state.h"
#include "programming/station.h"
#include "tests/image/temp_dir.h"
#include "tests/programming/fakes.h"

namespace image_tests {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

inline constexpr std::size_t ChecksumOffset = AppAreaSize - 2;

class AnsweringDialog final : public ImageFileDialog {
public:
    std::optional<std::string> ChooseImageFile() override { return answer; }
    std::optional<std::string> answer;
};

// The bytes the fake converter writes as its binary, so raw files and converted ones match.
inline std::string ImageBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// The descriptor this process holds on the file at `path`, if any.
inline std::optional<int> DescriptorOf(const std::string& path) {
    const fs::path wanted = fs::canonical(path);
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == wanted) return std::stoi(entry.path().filename().string());
    }
    return std::nullopt;
}

class LoadAndProgramTest : public testing::Test {
protected:
    LoadAndProgramTest() : port(clock), station{port, clock, log, view} {
        fs::create_directory(dir.Path("tools"));
        fs::create_symlink(FAKE_CONVERTER, dir.Path("tools/hex2bin.exe"));
        savedStartDir = StartDir;
        StartDir = dir.Path("tools");
        StopFlag = false;
        port.onPacket = [](const Bytes&) {
            return std::vector<FakePort::Arrival>{{5, MakeBlockReply()}};
        };
        port.onStartByte = [] { return std::vector<FakePort::Arrival>{{5, Bytes{0xAA, 0xBB}}}; };
    }
    ~LoadAndProgramTest() override {
        StartDir = savedStartDir;
        StopFlag = true;
    }

    std::string Put(const std::string& relative, const std::string& bytes) {
        std::string path = dir.Path(relative);
        fs::create_directories(fs::path(path).parent_path());
        WriteFile(path, bytes);
        return path;
    }
    void Choose(const std::optional<std::string>& path) {
        dialog.answer = path;
        LoadAndProgram(station, dialog);
    }
    // The lines of a whole successful run after the given first lines.
    void ExpectSuccessfulRun(const Lines& firstLines, std::size_t count, const Lines& afterRead = {}) {
        Lines expected = firstLines;
        expected.push_back("Прочитано: " + std::to_string(count) + " байт");
        expected.insert(expected.end(), afterRead.begin(), afterRead.end());
        ASSERT_EQ(log.LineCount(), expected.size() + 2) << testing::PrintToString(log.Lines());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log.LineAt(i), expected[i]);
        EXPECT_EQ(log.LineAt(expected.size()).rfind("CRC=0x", 0), 0u);
        EXPECT_EQ(log.LineAt(expected.size() + 1), "Программирование успешно завершено.");
        EXPECT_EQ(port.writes.size(), 992u);
    }

    TempDir dir;
    FakeClock clock;
    FakePort port;
    MemoryLog log;
    RecordingView view;
    Station station;
    AnsweringDialog dialog;
    std::string savedStartDir;
};

}  // namespace image_tests
