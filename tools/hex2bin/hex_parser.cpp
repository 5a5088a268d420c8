#include "tools/hex2bin/hex_parser.h"

#include <algorithm>

#include "tools/hex2bin/hex_number.h"
#include "tools/hex2bin/hex_record.h"
#include "tools/hex2bin/text_lines.h"

namespace hex2bin {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Where the records place their data: the base that the latest 02 or 04 record set.
class AddressBase {
 public:
  void SetSegment(std::uint16_t value) {
    base_ = static_cast<std::uint32_t>(value) << 4;
    segmented_ = true;
  }
  void SetLinear(std::uint16_t value) {
    base_ = static_cast<std::uint32_t>(value) << 16;
    segmented_ = false;
  }

  // The data of one record as at most two pieces of consecutive addresses: under a segment
  // base the offset wraps at 64 KiB inside the segment; under a linear base it runs on.
  struct Piece {
    std::uint64_t address;
    std::size_t first;  // index of the piece's first byte in the record
    std::size_t count;
  };
  std::size_t Place(const Record& record, Piece (&pieces)[2]) const {
    const std::size_t length = record.length;
    if (!segmented_) {
      pieces[0] = {static_cast<std::uint64_t>(base_) + record.offset, 0, length};
      return 1;
    }
    const std::size_t before_wrap = std::min<std::size_t>(length, 0x10000u - record.offset);
    pieces[0] = {static_cast<std::uint64_t>(base_) + record.offset, 0, before_wrap};
    if (before_wrap == length) return 1;
    pieces[1] = {base_, before_wrap, length - before_wrap};
    return 2;
  }

 private:
  std::uint32_t base_ = 0;
  bool segmented_ = false;
};

std::optional<std::string> PlaceData(const Record& record, const AddressBase& base,
                                     SparseImage& image) {
  AddressBase::Piece pieces[2];
  const std::size_t count = base.Place(record, pieces);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& piece = pieces[i];
    if (piece.count == 0) continue;
    if (auto fault = PlaceBytes(piece.address, std::span(record.data).subspan(piece.first, piece.count), image)) {
      return fault;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<HexError> ParseHexText(std::string_view text, SparseImage& image) {
  // Editors on other systems often begin a text file with a byte order mark.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());

  // Each data byte takes two hex digits, so the text bounds the data.
  image.ExpectBytes(text.size() / 2);
  LineReader lines(text);
  std::string_view line;
  Record record;
  AddressBase base;
  std::size_t end_of_file_line = 0;

  while (lines.Next(line)) {
    line = TrimTrailingBlanks(line);
    if (line.empty()) continue;
    // A second file pasted after the first would otherwise be dropped without a word.
    if (end_of_file_line != 0) return HexError{lines.Number(), "text after the end-of-file record"};
    if (auto fault = DecodeRecord(line, record)) return HexError{lines.Number(), *fault};

    switch (record.type) {
      case RecordType::Data:
        if (auto fault = PlaceData(record, base, image)) return HexError{lines.Number(), *fault};
        break;
      case RecordType::EndOfFile:
        end_of_file_line = lines.Number();
        break;
      case RecordType::ExtendedSegmentAddress:
        base.SetSegment(record.Value16());
        break;
      case RecordType::ExtendedLinearAddress:
        base.SetLinear(record.Value16());
        break;
      case RecordType::StartSegmentAddress:
      case RecordType::StartLinearAddress:
        break;  // an entry point means nothing to a flat image
    }
  }

  if (end_of_file_line == 0) {
    return HexError{std::max<std::size_t>(lines.Number(), 1), "missing end-of-file record"};
  }
  if (image.Empty()) return HexError{end_of_file_line, NoDataFault(image, "no data before the end-of-file record")};
  return std::nullopt;
}

}  // namespace hex2bin
