// Runs the settings file fuzzer's body (fuzz/reg_text_fuzzer.cpp, every invariant included)
// over every file of a folder, built like the rest of the project: no sanitizers, no coverage.
// Prints the allocations an input makes and the median over the rounds of the time an input
// takes, in microseconds: what is left for the sanitizers and libFuzzer to multiply.
//
//   reg_text_fuzz_bench FOLDER [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
unsigned long allocations = 0;
}  // namespace

// Counted, so that the figure shows what the sanitizers' allocator will be asked for.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: reg_text_fuzz_bench FOLDER [ROUNDS]\n");
        return 2;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (files.empty()) {
        std::fprintf(stderr, "no files in %s\n", argv[1]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const auto runAll = [&files] {
        for (const auto& file : files)
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    };
    const unsigned long before = allocations;
    runAll();
    const double perInput = static_cast<double>(allocations - before) / static_cast<double>(files.size());

    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        runAll();
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count() / static_cast<double>(files.size()));
    }
    std::sort(times.begin(), times.end());
    std::printf("%zu inputs, %d rounds: %.1f us an input (median), %.1f allocations an input\n", files.size(),
                rounds, times[times.size() / 2], perInput);
    return 0;
}
