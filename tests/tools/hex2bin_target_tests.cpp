// Where the converter writes on Linux: a device node or a FIFO is written into and never
// replaced, a symbolic link is written through to the file it names, and a write that
// takes no bytes ends the conversion instead of being tried for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <chrono>
#include <thread>

#include "tests/tools/hex2bin_support.h"

namespace hex2bin_test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = HEX2BIN_FIXTURES;

bool IsCharDevice(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

TEST(Hex2binTargets, DeviceNodesAreWrittenIntoNotReplaced) {
  const std::string source = (kFixtures / "small" / "input.hex").string();
  const auto null = RunConverter({source, "/dev/null"});
  EXPECT_EQ(null.exit_code, 0);
  EXPECT_EQ(null.output, "hex2bin: wrote 4000 bytes to null\n");
  EXPECT_TRUE(IsCharDevice("/dev/null"));

  const auto full = RunConverter({source, "/dev/full"});
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.output, "hex2bin: full: cannot write (No space left on device)\n");
  EXPECT_TRUE(IsCharDevice("/dev/full"));
}

TEST(Hex2binTargets, AFifoIsWrittenIntoWhenReadAndRefusedWhenNot) {
  ScratchDir dir;
  const std::string fifo = (dir.Path() / "image.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string source = (kFixtures / "small" / "input.hex").string();

  const auto unread = RunConverter({source, fifo});
  EXPECT_EQ(unread.exit_code, 1);
  EXPECT_EQ(unread.output, "hex2bin: image.fifo: is a FIFO that nothing reads from\n");

  const std::string expected = ReadFile(kFixtures / "small" / "expected.bin");
  std::string received;
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::thread drain([&] {
    // Until the converter opens its end a read finds nothing; 10 s bound a converter that fails.
    char buffer[4096];
    for (int round = 0; round < 10000 && received.size() < expected.size(); ++round) {
      const ssize_t got = ::read(reader, buffer, sizeof buffer);
      if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto read = RunConverter({source, fifo});
  drain.join();
  ::close(reader);
  EXPECT_EQ(read.exit_code, 0) << read.output;
  EXPECT_TRUE(received == expected);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"image.fifo"});
}

TEST(Hex2binTargets, SymbolicLinksAreWrittenThrough) {
  ScratchDir dir;
  fs::create_directory(dir.Path() / "out");
  const std::string source = (kFixtures / "small" / "input.hex").string();
  const std::string expected = ReadFile(kFixtures / "small" / "expected.bin");
  WriteFile(dir.Path() / "out" / "old.bin", "old");
  fs::create_symlink("out/old.bin", dir.Path() / "to-old.bin");       // a relative link
  fs::create_symlink(dir.Path() / "to-old.bin", dir.Path() / "link-to-link.bin");
  fs::create_symlink("out/new.bin", dir.Path() / "dangling.bin");     // names no file yet

  for (const char* link : {"link-to-link.bin", "dangling.bin"}) {
    SCOPED_TRACE(link);
    const auto run = RunConverter({source, (dir.Path() / link).string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(dir.Path() / link));
    EXPECT_TRUE(ReadFile(dir.Path() / link) == expected);
  }
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "to-old.bin"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dangling.bin", "link-to-link.bin", "out", "to-old.bin"}));
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) made.push_back(entry.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"new.bin", "old.bin"})) << "no temporary left beside the file";
}

// The system takes no bytes from the second write on (strace makes it so): the converter
// fails at once, names why, and leaves nothing behind, where it once spun until killed.
TEST(Hex2binTargets, AWriteThatTakesNoBytesEndsTheConversion) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_FAIL() << "strace is not installed";
  ScratchDir dir;
  const std::string out = (dir.Path() / "said.txt").string();
  // LeakSanitizer cannot work in a traced process (it ends the process instead): a sanitizer
  // build's leak check of the converter is left to the runs without strace.
  const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" timeout 30 strace -qq -o /dev/null -e trace=write -e inject=write:retval=0:when=2+ " +
                              std::string(HEX2BIN_EXE) + " '" + (kFixtures / "gaps" / "input.hex").string() + "' '" +
                              (dir.Path() / "fw.bin").string() + "' > '" + out + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "124: it spun until the time-out";
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"said.txt"}) << "no target and no temporary";
}

}  // namespace
}  // namespace hex2bin_test
