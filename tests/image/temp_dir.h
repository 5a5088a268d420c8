/*
 * Gives each test a fresh folder under the system temp directory, made by mkdtemp and removed with
 * all its contents when the TempDir is destroyed. It also offers helpers that write and read files
 * byte for byte and build line-per-command scripts for the fake converter.
 */
#pragma once
// A scratch folder for one test, removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, so pattern holds the real
        // folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "m256-image-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Errors are swallowed so the destructor never throws.
        std::filesystem::remove_all(path_, ignored);
    }
    // Copies are deleted because two copies would both remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // With no argument it gives the folder itself; otherwise it gives the path joined under it.
    std::string Path(const std::string& relative = "") const {
        return relative.empty() ? path_.string() : (path_ / relative).string();
    }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream is checked after the write, so both a failed open and a failed write raise an
    // error.
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char ch : bytes) {
        // The cast to unsigned keeps bytes above 0x7F from becoming negative indexes; for example,
        // byte 0xA5 gives "A" from 0xA5 >> 4 and "5" from 0xA5 & 15.
        const auto c = static_cast<unsigned char>(ch);
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// A script for the fake converter (see fake_converter.cpp), one command a line.
inline void WriteScript(const std::string& path, const std::vector<std::string>& commands) {
    std::string text;
    // Every command ends with a newline, the last one included.
    for (const std::string& c : commands) text += c + "\n";
    WriteFile(path, text);
}

// The fake converter's command that writes these bytes in one piece.
inline std::string Out(const std::string& bytes) { return "out " + HexOf(bytes); }
