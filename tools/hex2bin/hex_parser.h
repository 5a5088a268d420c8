#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tools/hex2bin/sparse_image.h"

namespace hex2bin {

// A fault in the input: the line it is on (counting from 1) and what is wrong there.
struct HexError {
  std::size_t line;
  std::string what;
};

// Reads a whole Intel HEX text into `image` and stops at the first fault. The rules it
// applies are listed at the top of main.cpp, where the program describes itself.
std::optional<HexError> ParseHexText(std::string_view text, SparseImage& image);

}  // namespace hex2bin
