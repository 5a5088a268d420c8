// The converter's source while a build rewrites it: a file cut short, grown or rewritten
// after the converter opened it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "system/unique_fd.h"
#include "tests/tools/hex2bin_support.h"
#include "tools/hex2bin/hex_parser.h"
#include "tools/hex2bin/read_source.h"
#include "tools/hex2bin/source_file.h"
#include "tools/hex2bin/target_file.h"

namespace hex2bin_test {
namespace {

namespace fs = std::filesystem;

// A HEX text of `records` 16-byte records from address 0: some pages of the file system.
std::string HexText(std::size_t records) {
  std::string text;
  for (std::size_t n = 0; n < records; ++n) {
    text += DataRecord(static_cast<std::uint16_t>(n * 16), std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(n)));
  }
  return text + kEndRecord;
}

// What the converter has read stays what it read when the file is then cut to nothing: the
// conversion goes on over the text it has.
TEST(Hex2binSource, FileCutShortAfterOpeningConvertsWhatWasRead) {
  ScratchDir dir;
  const fs::path path = dir.Path() / "fw.hex";
  WriteFile(path, HexText(4000));
  hex2bin::SourceFile source;
  ASSERT_EQ(source.Open(path.string()), std::nullopt);

  fs::resize_file(path, 0);

  hex2bin::SparseImage image;
  EXPECT_FALSE(hex2bin::ParseHexText(source.Text(), image).has_value());
  EXPECT_EQ(image.End(), 4000u * 16);
}

// A change between the size the converter took and the end of its read: the source is
// refused instead of converted half old, half new.
TEST(Hex2binSource, FileChangedWhileBeingReadIsRefused) {
  const std::string text = HexText(4000);
  const struct Case {
    const char* name;
    std::function<void(int fd)> change;
    bool refused;
  } cases[] = {
      {"unchanged", [](int) {}, false},
      {"cut short", [&text](int fd) { ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(text.size() / 2)), 0); }, true},
      {"cut to nothing", [](int fd) { ASSERT_EQ(::ftruncate(fd, 0), 0); }, true},
      {"grown", [&text](int fd) { ASSERT_EQ(::pwrite(fd, "\r\n", 2, static_cast<off_t>(text.size())), 2); }, true},
      // Another text of the same size; its time of change is set a second on, as a
      // rewrite later than the file's last write leaves it.
      {"rewritten, same size",
       [&text](int fd) {
         std::string other = HexText(3999);
         other.resize(text.size(), '\n');
         ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
         struct stat info {};
         ASSERT_EQ(::fstat(fd, &info), 0);
         const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
         ASSERT_EQ(::futimens(fd, times), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path path = dir.Path() / "fw.hex";
    WriteFile(path, text);
    const UniqueFd reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(reader.Valid() && writer.Valid());
    struct stat before {};
    ASSERT_EQ(::fstat(reader.Get(), &before), 0);

    c.change(writer.Get());

    hex2bin::SourceFile source;
    const std::optional<std::string> fault = source.ReadRegular(reader.Get(), before);
    if (c.refused) {
      EXPECT_EQ(fault, "changed while it was being read (is it still being written?)");
      EXPECT_TRUE(source.Text().empty());
    } else {
      EXPECT_EQ(fault, std::nullopt);
      EXPECT_EQ(source.Text(), text);
    }
  }
}

// An ELF file is kept open and its contents copied only after its tables were read: a file
// cut short, grown or rewritten in between is refused as the source's fault, and neither a
// target nor a temporary file is left; one left alone converts to the toolchain's image.
// The copy is tried from a file on another file system too, where the kernel cannot copy
// between the two files in the same way.
TEST(Hex2binSource, ElfChangedBeforeItsContentsAreCopiedIsRefused) {
  const std::string elf = ReadFile(fs::path(HEX2BIN_FIXTURES) / "avr" / "firmware.elf");
  const std::string expected = ReadFile(fs::path(HEX2BIN_FIXTURES) / "avr" / "expected.bin");
  const struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool refused;
  } cases[] = {
      {"unchanged", [](const fs::path&) {}, false},
      {"cut inside the code", [](const fs::path& p) { fs::resize_file(p, 300); }, true},
      {"cut after the tables", [](const fs::path& p) { fs::resize_file(p, 52 + 6 * 32); }, true},
      {"grown", [&elf](const fs::path& p) { WriteFile(p, elf + "more"); }, true},
      // The same size and, but for one byte of code, the same bytes; its time of change is
      // set a second on, as a rewrite later than the file's last write leaves it.
      {"rewritten, same size",
       [&elf](const fs::path& p) {
         std::string other = elf;
         other[0x100] = static_cast<char>(other[0x100] ^ 0x55);
         WriteFile(p, other);
         fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(1));
       },
       true},
  };
  std::vector<fs::path> folders{fs::temp_directory_path()};
  if (fs::is_directory("/dev/shm")) folders.emplace_back("/dev/shm");
  for (const auto& folder : folders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(folder.string() + ": " + c.name);
      ScratchDir dir;
      const fs::path source_dir = folder / ("hex2bin-source-" + dir.Path().filename().string());
      fs::create_directory(source_dir);
      const fs::path path = source_dir / "fw.elf";
      WriteFile(path, elf);
      hex2bin::SourceFile source;
      ASSERT_EQ(source.Open(path.string()), std::nullopt);
      ASSERT_TRUE(source.KeptOpen());
      hex2bin::ElfLayout layout;
      ASSERT_FALSE(hex2bin::ReadElfTables(source.Elf(), layout).fault);

      c.change(path);

      const auto fault = hex2bin::WriteExtentsFile(source, layout.flash, (dir.Path() / "fw.bin").string());
      fs::remove_all(source_dir);
      if (c.refused) {
        ASSERT_TRUE(fault.has_value());
        EXPECT_FALSE(fault->in_target);
        EXPECT_EQ(fault->what, "changed while it was being read (is it still being written?)");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{});
      } else {
        EXPECT_FALSE(fault.has_value()) << fault->what;
        EXPECT_TRUE(ReadFile(dir.Path() / "fw.bin") == expected);
      }
    }
  }
}

// The target gets the permissions any new file of the user gets, for ELF and HEX alike.
TEST(Hex2binFiles, TargetGetsTheUsersNewFilePermissions) {
  const mode_t mask = ::umask(027);
  for (const char* source : {"avr/firmware.elf", "small/input.hex"}) {
    SCOPED_TRACE(source);
    ScratchDir dir;
    const auto run = RunConverter({(fs::path(HEX2BIN_FIXTURES) / source).string(), (dir.Path() / "fw.bin").string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    struct stat info {};
    ASSERT_EQ(::stat((dir.Path() / "fw.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
  }
  ::umask(mask);
}

// A symbolic link names the source as well as a hard link does (Windows tests the rest).
TEST(Hex2binFiles, TargetLinkedToTheSourceIsRefused) {
  ScratchDir dir;
  WriteFile(dir.Path() / "fw.hex", ":0100000055AA\r\n:00000001FF\r\n");
  fs::create_symlink("fw.hex", dir.Path() / "fw.bin");
  const auto run = RunConverter({(dir.Path() / "fw.hex").string(), (dir.Path() / "fw.bin").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "hex2bin: fw.bin: the target is the source file itself; name another target\n");
  EXPECT_EQ(ReadFile(dir.Path() / "fw.hex"), ":0100000055AA\r\n:00000001FF\r\n");
}

}  // namespace
}  // namespace hex2bin_test
