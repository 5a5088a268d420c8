// Conversion time of hex2bin.exe beside GNU objcopy and srec_cat, on one HEX file of a full
// application area (253952 bytes of fixed-seed random data, written by objcopy).
//
//   hex2bin_bench [ROUNDS]     (default 21)
//
// Each round runs the three converters once, in an order that rotates from round to round,
// and times each from spawn to exit. Prints the medians and the ratios of the others'
// medians to hex2bin.exe's; a ratio above 1 means hex2bin.exe is faster.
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
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kImageSize = 253952;

struct Converter {
  const char* name;
  std::vector<std::string> words;  // {program, arguments...}; OUT stands for the output path
  fs::path output;
  std::vector<double> millis;
};

// Runs a program found on PATH with its standard output thrown away; returns its exit status.
int Run(std::vector<std::string> words) {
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

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Median(std::vector<double> values) {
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

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  ScratchDir dir;
  const fs::path image = dir.path / "image.bin";
  const fs::path hex = dir.path / "fw.hex";

  std::string bytes(kImageSize, '\0');
  std::mt19937 random(20261216);
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (Run({"objcopy", "-I", "binary", "-O", "ihex", image.string(), hex.string()}) != 0) {
    std::printf("objcopy is needed to make the HEX file (Debian package binutils)\n");
    return 1;
  }

  std::vector<Converter> converters{
      {"hex2bin.exe", {HEX2BIN_EXE, hex.string(), "OUT"}, dir.path / "hex2bin.bin", {}},
      {"objcopy", {"objcopy", "-I", "ihex", "-O", "binary", hex.string(), "OUT"}, dir.path / "objcopy.bin", {}},
      {"srec_cat", {"srec_cat", hex.string(), "-Intel", "-o", "OUT", "-Binary"}, dir.path / "srec_cat.bin", {}},
  };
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
        return 1;
      }
      c.millis.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
  }

  std::printf("HEX file: %ju bytes of text for a %zu-byte image, %d rounds\n",
              static_cast<std::uintmax_t>(fs::file_size(hex)), kImageSize, rounds);
  const double ours = Median(converters[0].millis);
  for (const auto& c : converters) {
    std::printf("%-12s median %7.2f ms   %5.2fx hex2bin.exe's time\n", c.name, Median(c.millis),
                Median(c.millis) / ours);
  }
  return 0;
}
