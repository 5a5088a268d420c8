// Paths with characters a shell would read, which Linux allows in names (Windows forbids
// quotes in them): the converter is handed them as they are.
#include <gtest/gtest.h>

#include "tests/tools/hex2bin_support.h"

namespace hex2bin_test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = HEX2BIN_FIXTURES;

// The programmer passes paths as they are; none of these characters may mean anything.
TEST(Hex2binFiles, PathsWithBlanksQuotesDollarAndSemicolon) {
  ScratchDir dir;
  const auto folder = dir.Path() / "my 'fw' \"v2\" $HOME; ls";
  fs::create_directory(folder);
  const auto source = folder / "it's \"fw\" $1;.hex";
  const auto target = folder / "out put $x; \"y\" 'z'.bin";
  fs::copy_file(kFixtures / "small" / "input.hex", source);

  const auto run = RunConverter({source.string(), target.string()});

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "hex2bin: wrote 4000 bytes to " + target.filename().string() + "\n");
  EXPECT_TRUE(ReadFile(target) == ReadFile(kFixtures / "small" / "expected.bin"));
}

}  // namespace
}  // namespace hex2bin_test
