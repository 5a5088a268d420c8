// Times what a load and a store do to the settings file, in memory, over every file of a
// folder (the fuzzer's corpus is a good mix of encodings and forms): parse the bytes, load
// the settings, store them back, write the bytes of the result. Prints the median over the
// rounds of the time an input takes, in microseconds.
//
//   settings_file_bench FOLDER [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "port/com_port_error.h"
#include "settings/reg_file.h"
#include "settings/settings_store.h"

namespace {

std::vector<std::string> ReadFolder(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// The bytes written, so that the work cannot be left out.
std::size_t LoadAndStore(const std::string& bytes) {
    RegDocument document = ParseRegFile(bytes);
    PortSettings settings;
    try {
        LoadSettingsFromDocument(document, SettingsKeyText, settings);
    } catch (const EComPort&) {
        // What was read before the wrong value is stored.
    }
    StoreSettingsInDocument(document, SettingsKeyText, settings);
    const auto written = FormatRegFile(document);
    return written ? written->size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_file_bench FOLDER [ROUNDS]\n");
        return 2;
    }
    const std::vector<std::string> files = ReadFolder(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    if (files.empty()) {
        std::fprintf(stderr, "no files in %s\n", argv[1]);
        return 2;
    }
    std::size_t bytes = 0;
    for (const auto& file : files) bytes += file.size();

    std::vector<double> perInput;
    std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& file : files) sink += LoadAndStore(file);
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        perInput.push_back(took.count() / static_cast<double>(files.size()));
    }
    std::sort(perInput.begin(), perInput.end());
    std::printf("%zu inputs, %.2f KB on average, %d rounds: %.2f us an input (median), %zu bytes written\n",
                files.size(), static_cast<double>(bytes) / 1024.0 / static_cast<double>(files.size()), rounds,
                perInput[perInput.size() / 2], sink / static_cast<std::size_t>(rounds));
    return 0;
}
