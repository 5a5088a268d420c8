#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tools/hex2bin/sparse_image.h"

namespace hex2bin {

// Writes the image from address 0 up to its end, gaps filled with 0xFF, to `path`. The
// bytes go to a temporary file beside it that is renamed to `path` only once all of them
// are written, so a failure leaves neither a partial target nor the temporary file, and an
// older file at `path` untouched. On failure returns the reason, in words.
std::optional<std::string> WriteImageFile(const SparseImage& image, const std::string& path);

// The bytes of that file, in order, each piece handed to `writeAll`, which writes all of it or
// returns false; false as soon as one piece fails. Both systems' writers share it.
bool WriteImageBytes(const SparseImage& image, const std::function<bool(std::span<const std::uint8_t>)>& writeAll);

}  // namespace hex2bin
