// The image file on Windows: a file another program holds says so, and a path past 260
// characters opens, written plainly or as "\\?\" path.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "image/image_file.h"
#include "system/in_out_error.h"
#include "system/wide_text.h"

namespace fs = std::filesystem;

namespace {

class ImageFileWin : public testing::Test {
protected:
    void SetUp() override {
        // The folder name contains a blank and the process id, so every path these tests open has
        // a space in it and each process running the suite gets its own folder.
        folder = fs::temp_directory_path() / (L"m256 image " + std::to_wstring(::GetCurrentProcessId()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload makes remove_all report a failure, such as a file still held
        // open, without throwing out of TearDown.
        fs::remove_all(folder, ignored);
    }
    // A file of `size` bytes at `path`.
    static void Write(const fs::path& path, std::size_t size) {
        std::ofstream out(path, std::ios::binary);
        out << std::string(size, 'x');
    }

    fs::path folder;
};

TEST_F(ImageFileWin, AFileAnotherProgramHoldsSaysSo) {
    const fs::path path = folder / L"held.bin";
    Write(path, 1000);
    // Held open for writing and shared with nobody, as an editor or a converter holds it.
    const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Without the handle the sharing conflict below cannot arise, so the test stops here.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Share mode 0 makes the open inside OpenExisting fail; the test expects that failure as an
    // EInOutError carrying ERROR_SHARING_VIOLATION and a message naming the holder, never as a
    // successful open.
    try {
        ImageFile::OpenExisting(Narrow(path.wstring()));
        ADD_FAILURE() << "a held file opened";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ERROR_SHARING_VIOLATION);
        EXPECT_NE(std::string(e.what()).find("held by another program"), std::string::npos) << e.what();
    }
    ::CloseHandle(held);
}

TEST_F(ImageFileWin, APathPast260CharactersOpens) {
    // With the "\\?\" prefix CreateDirectoryW accepts paths past 260 characters; each of the six
    // levels adds a backslash and 50 letters, 306 characters in all.
    std::wstring deep = L"\\\\?\\" + folder.wstring();
    for (int i = 0; i < 6; ++i) {
        deep += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + i));
        // A folder that already exists counts as made.
        ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    }
    const std::wstring verbatim = deep + L"\\image.bin";
    const HANDLE file = ::CreateFileW(verbatim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // Ten bytes, which Size() must report for both spellings of the path.
    ASSERT_TRUE(::WriteFile(file, "0123456789", 10, &written, nullptr));
    ::CloseHandle(file);
    // 264 is 260 plus the four prefix characters, so even the unprefixed form is past 260.
    ASSERT_GT(verbatim.size(), 264u);

    // substr(4) drops the "\\?\" prefix, so the same file is opened once verbatim and once as a
    // plain path.
    for (const std::wstring& path : {verbatim, verbatim.substr(4)}) {
        SCOPED_TRACE(Narrow(path));
        std::optional<ImageFile> image = ImageFile::OpenExisting(Narrow(path));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->Size(), 10u);
        // The image is closed before the same file is opened again and before TearDown removes the
        // folder.
        image->Close();
    }
}

}  // namespace
