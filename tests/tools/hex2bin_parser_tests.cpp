// The parser and the image assembly called directly, for what the program's output cannot
// show apart: where bytes land under each kind of base, and how runs are kept.
#include <gtest/gtest.h>

#include <map>

#include "tests/tools/hex2bin_support.h"
#include "tools/hex2bin/hex_parser.h"
#include "tools/hex2bin/sparse_image.h"

namespace hex2bin_test {
namespace {

using hex2bin::ParseHexText;
using hex2bin::SparseImage;
using Bytes = std::map<std::uint32_t, std::uint8_t>;

Bytes Flatten(const SparseImage& image) {
  Bytes bytes;
  for (const auto& [start, run] : image.Runs()) {
    for (std::size_t i = 0; i < run.size(); ++i) {
      bytes[start + static_cast<std::uint32_t>(i)] = run[i];
    }
  }
  return bytes;
}

struct Placement {
  const char* name;
  std::string text;
  Bytes expected;
};

const Placement kPlacements[] = {
    // Under a segment base the offset wraps inside the 64 KiB segment.
    {"SegmentOffsetWraps",
     Record(0x02, 0, {0x10, 0x00}) + DataRecord(0xFFFE, {1, 2, 3, 4}) + kEndRecord,
     {{0x1FFFE, 1}, {0x1FFFF, 2}, {0x10000, 3}, {0x10001, 4}}},
    // Under a linear base it runs on into the next 64 KiB.
    {"LinearOffsetRunsOn",
     Record(0x04, 0, {0x00, 0x01}) + DataRecord(0xFFFE, {1, 2, 3, 4}) + kEndRecord,
     {{0x1FFFE, 1}, {0x1FFFF, 2}, {0x20000, 3}, {0x20001, 4}}},
    // Each base record replaces the one before, of either kind.
    {"SegmentAfterLinearReplacesIt",
     Record(0x04, 0, {0x00, 0x01}) + Record(0x02, 0, {0x00, 0x10}) + DataRecord(0, {7}) + kEndRecord,
     {{0x100, 7}}},
    {"LinearAfterSegmentReplacesIt",
     Record(0x02, 0, {0x10, 0x00}) + Record(0x04, 0, {0x00, 0x81}) + DataRecord(2, {7}) + kEndRecord,
     {{0x810002, 7}}},
    {"HighestSegmentBase",
     Record(0x02, 0, {0xFF, 0xFF}) + DataRecord(0xFFFF, {7}) + kEndRecord, {{0x10FFEF, 7}}},
    {"LastByteBelowTheLimit",
     Record(0x04, 0, {0x00, 0xFF}) + DataRecord(0xFFFF, {7}) + kEndRecord, {{0xFFFFFF, 7}}},
    {"EmptyDataRecordsAreFine", DataRecord(5, {}) + DataRecord(0, {7}) + kEndRecord, {{0, 7}}},
};

TEST(Hex2binParser, PlacesDataWhereTheBaseSays) {
  for (const auto& placement : kPlacements) {
    SCOPED_TRACE(placement.name);
    SparseImage image;
    const auto fault = ParseHexText(placement.text, image);
    ASSERT_FALSE(fault) << fault->line << ": " << fault->what;
    EXPECT_EQ(Flatten(image), placement.expected);
  }
}

struct WriteStep {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

struct WriteCase {
  const char* name;
  std::vector<WriteStep> steps;
  Bytes expected;
  std::size_t runs;
};

const WriteCase kWriteCases[] = {
    {"RisingWritesExtendOneRun", {{0, {1, 2}}, {2, {3}}, {3, {4, 5}}},
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, 1},
    {"FallingWritesKeepSeparateRuns", {{4, {5}}, {2, {3, 4}}, {0, {1, 2}}},
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, 3},
    {"GapFilledBetweenRuns", {{0, {1}}, {3, {4}}, {1, {2, 3}}},
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 2},
    {"SameValuesAcrossTwoRunsAndGaps", {{2, {3}}, {5, {6}}, {0, {1, 2, 3, 4, 5, 6, 7}}},
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}, 3},
};

// Each case also with its writes made through Refer, one at a time, the others copied: bytes
// referred to and bytes copied next to them or over them must give the same image.
TEST(Hex2binSparseImage, KeepsEveryByteOnceInOrder) {
  for (const auto& c : kWriteCases) {
    for (std::size_t referred = 0; referred <= c.steps.size(); ++referred) {
      SCOPED_TRACE(std::string(c.name) + ", step referred to: " + std::to_string(referred));
      SparseImage image;
      for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const auto& step = c.steps[k];
        EXPECT_FALSE(k == referred ? image.Refer(step.address, step.bytes) : image.Write(step.address, step.bytes));
      }
      EXPECT_EQ(Flatten(image), c.expected);
      EXPECT_EQ(image.Runs().size(), c.runs);
      EXPECT_EQ(image.End(), c.expected.rbegin()->first + 1);
    }
  }
}

// Bytes that meet nothing are kept where they are, not copied; a write next to them copies
// them first and leaves them as they were.
TEST(Hex2binSparseImage, ReferredBytesAreNotCopiedUntilARunGrowsFromThem) {
  const std::vector<std::uint8_t> file{1, 2, 3, 4};
  SparseImage image;
  ASSERT_FALSE(image.Refer(100, file));
  ASSERT_EQ(image.Runs().size(), 1u);
  EXPECT_EQ(image.Runs()[0].second.data(), file.data());
  ASSERT_FALSE(image.Write(104, std::vector<std::uint8_t>{5}));
  EXPECT_NE(image.Runs()[0].second.data(), file.data());
  EXPECT_EQ(Flatten(image), (Bytes{{100, 1}, {101, 2}, {102, 3}, {103, 4}, {104, 5}}));
  EXPECT_EQ(file, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// A conflicting write is reported at its first differing byte and keeps none of its bytes,
// not even those before the conflict.
TEST(Hex2binSparseImage, ConflictKeepsNothingOfTheWrite) {
  SparseImage image;
  ASSERT_FALSE(image.Write(10, std::vector<std::uint8_t>{1, 2, 3}));
  const auto conflict = image.Write(8, std::vector<std::uint8_t>{8, 9, 1, 7, 3});
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->address, 11u);
  EXPECT_EQ(conflict->earlier, 2);
  EXPECT_EQ(conflict->later, 7);
  EXPECT_EQ(Flatten(image), (Bytes{{10, 1}, {11, 2}, {12, 3}}));
}

}  // namespace
}  // namespace hex2bin_test
