#pragma once
// What the converter benchmarks share: starting a program, reading its output, medians, a
// scratch folder, and the rounds that time converters side by side.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace hex2bin_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Converter {
  const char* name;
  std::vector<std::string> words;  // {program, arguments...}; OUT stands for the output path
  fs::path output;
  std::vector<double> millis;
};

// Runs a program found on PATH with its standard output thrown away; returns its exit status.
inline int Run(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Removes the benchmark's scratch folder on every way out.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "hex2bin_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::exit(1);
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};


// Runs every converter once a round, in an order that rotates from round to round, timing
// each from spawn to exit and checking its output against `bytes`. False when one failed.
inline bool TimeRounds(std::vector<Converter>& converters, int rounds, const std::string& bytes) {
  for (auto& c : converters) std::replace(c.words.begin(), c.words.end(), std::string("OUT"), c.output.string());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < converters.size(); ++k) {
      auto& c = converters[(k + static_cast<std::size_t>(round)) % converters.size()];
      fs::remove(c.output);
      const auto start = Clock::now();
      const int status = Run(c.words);
      const auto stop = Clock::now();
      if (status != 0 || ReadAll(c.output) != bytes) {
        std::printf("%s failed (exit status %d) or wrote other bytes\n", c.name, status);
        return false;
      }
      c.millis.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
  }
  return true;
}

// The medians, and each as a multiple of the first converter's.
inline void PrintMedians(const std::vector<Converter>& converters) {
  const double first = Median(converters[0].millis);
  for (const auto& c : converters) {
    std::printf("%-22s median %7.2f ms   %5.2fx hex2bin.exe's time\n", c.name, Median(c.millis),
                Median(c.millis) / first);
  }
}

}  // namespace hex2bin_bench
