// Conversion time of hex2bin.exe beside avr-objcopy and srec_cat on the two other formats it
// reads: a linked AVR ELF file of 240 KiB of code (fixed-seed random bytes, placed by
// avr-objcopy and avr-ld) and the same image as S-records (avr-objcopy -O srec: S2 records,
// 16 data bytes each, an S8 end).
//
//   hex2bin_formats_bench [ROUNDS [OTHER]]     (default 21 rounds)
//
// Each round runs the converters of a file once, in an order that rotates from round to
// round, and times each from spawn to exit; every output is checked against the image.
// Prints the medians and their multiples of hex2bin.exe's. OTHER, another build of
// hex2bin.exe (the one of before a change), is then timed in the same rounds beside it.
#include <cstdint>
#include <random>

#include "bench/hex2bin/bench_support.h"

using namespace hex2bin_bench;

namespace {

constexpr std::size_t kImageSize = std::size_t{240} * 1024;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  ScratchDir dir;
  const fs::path image = dir.path / "image.bin";
  const fs::path object = dir.path / "image.o";
  const fs::path elf = dir.path / "fw.elf";
  const fs::path srec = dir.path / "fw.srec";

  std::string bytes(kImageSize, '\0');
  std::mt19937 random(20261217);
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (Run({"avr-objcopy", "-I", "binary", "-O", "elf32-avr", "-B", "avr:6", "--rename-section",
           ".data=.text,contents,alloc,load,readonly,code", image.string(), object.string()}) != 0 ||
      Run({"avr-ld", "-m", "avr6", "-o", elf.string(), object.string()}) != 0 ||
      Run({"avr-objcopy", "-O", "srec", elf.string(), srec.string()}) != 0) {
    std::printf("the AVR toolchain is needed to make the files (Debian packages binutils-avr)\n");
    return 1;
  }

  std::vector<Converter> from_elf{
      {"hex2bin.exe", {HEX2BIN_EXE, elf.string(), "OUT"}, dir.path / "hex2bin.bin", {}},
      {"avr-objcopy", {"avr-objcopy", "-O", "binary", "-R", ".eeprom", "-R", ".fuse", "-R", ".lock", "-R",
                       ".signature", elf.string(), "OUT"}, dir.path / "objcopy.bin", {}},
  };
  std::vector<Converter> from_srec{
      {"hex2bin.exe", {HEX2BIN_EXE, srec.string(), "OUT"}, dir.path / "hex2bin.bin", {}},
      {"avr-objcopy", {"avr-objcopy", "-I", "srec", "-O", "binary", srec.string(), "OUT"}, dir.path / "objcopy.bin", {}},
      {"srec_cat", {"srec_cat", srec.string(), "-Motorola", "-o", "OUT", "-Binary"}, dir.path / "srec_cat.bin", {}},
  };
  if (argc > 2) {
    from_elf.push_back({"other hex2bin.exe", {argv[2], elf.string(), "OUT"}, dir.path / "other.bin", {}});
    from_srec.push_back({"other hex2bin.exe", {argv[2], srec.string(), "OUT"}, dir.path / "other.bin", {}});
  }
  if (!TimeRounds(from_elf, rounds, bytes) || !TimeRounds(from_srec, rounds, bytes)) return 1;

  std::printf("ELF file: %ju bytes for a %zu-byte image, %d rounds\n",
              static_cast<std::uintmax_t>(fs::file_size(elf)), kImageSize, rounds);
  PrintMedians(from_elf);
  std::printf("S-record file: %ju bytes of text for the same image, %d rounds\n",
              static_cast<std::uintmax_t>(fs::file_size(srec)), rounds);
  PrintMedians(from_srec);
  return 0;
}
