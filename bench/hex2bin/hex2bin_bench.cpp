// Conversion time of hex2bin.exe beside GNU objcopy and srec_cat, on one HEX file of a full
// application area (253952 bytes of fixed-seed random data, written by objcopy).
//
//   hex2bin_bench [ROUNDS]     (default 21)
//
// Each round runs the three converters once, in an order that rotates from round to round,
// and times each from spawn to exit. Prints the medians and the ratios of the others'
// medians to hex2bin.exe's; a ratio above 1 means hex2bin.exe is faster.
#include <cstdint>
#include <random>

#include "bench/hex2bin/bench_support.h"

using namespace hex2bin_bench;

namespace {

constexpr std::size_t kImageSize = 253952;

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
  if (!TimeRounds(converters, rounds, bytes)) return 1;

  std::printf("HEX file: %ju bytes of text for a %zu-byte image, %d rounds\n",
              static_cast<std::uintmax_t>(fs::file_size(hex)), kImageSize, rounds);
  PrintMedians(converters);
  return 0;
}
