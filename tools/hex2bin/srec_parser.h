#pragma once
#include <optional>
#include <string_view>

#include "tools/hex2bin/hex_parser.h"
#include "tools/hex2bin/sparse_image.h"

namespace hex2bin {

// Reads a whole Motorola S-record text into `image` and stops at the first fault, which it
// gives with its line as the HEX reader does. Every record's checksum is checked; S0 (the
// header) may only come first and is otherwise ignored; the data records are all of one type; S1, S2 and S3 place their data at 16-, 24- and 32-bit
// addresses under the HEX reader's rules (no other value over earlier data, nothing at or
// past 16 MiB); S5 and S6, where present, must count the data records before them; S7, S8
// or S9 ends the file, and only blank lines may follow it. A file without one must end with
// a count record, as srec_cat writes it: one that ends with neither may be cut short.
std::optional<HexError> ParseSRecordText(std::string_view text, SparseImage& image);

}  // namespace hex2bin
