#pragma once
// A unit's serial number written into its own image before the application checksum is
// computed, so that the device's check of the checksum covers the number as well.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SerialFormat {
    enum class Kind { U32Le, U32Be, U16Le, Ascii };
    Kind kind = Kind::U32Le;
    std::size_t digits = 0;  // Ascii: the number in exactly this many decimal digits, zeros in front

    std::size_t Width() const;           // bytes in the image
    std::uint64_t Highest() const;       // the largest number the format holds
    std::string Name() const;            // "u32le", "ascii:8"
};

// "u32le", "u32be", "u16le" or "ascii:N" (N from 1 to 19); nothing for any other text.
std::optional<SerialFormat> ParseSerialFormat(const std::string& text);

// Why a number of this format cannot go at `address`: outside the application area, over
// the checksum field at 0x3DFFE-0x3DFFF, or running into it. Nothing when it fits.
std::optional<std::string> SerialPlacementProblem(std::uint32_t address, const SerialFormat& format);

// Why the image's bytes at `address` are no place for the number: a placeholder is the
// format's width of all 0xFF (erased) or all 0x00, and anything else is the image's own
// code or data, which the number would overwrite while the device's check still passed.
// Names the address and the bytes found. Nothing when they are a placeholder.
std::optional<std::string> SerialPlaceholderProblem(std::uint32_t address, const SerialFormat& format);

// The number's bytes in the format; nothing when it does not fit.
std::optional<std::vector<std::uint8_t>> SerialBytes(std::uint64_t number, const SerialFormat& format);

// Writes the number into ImageBuffer at `address` (placement and fit already checked).
void StampSerialNumber(std::uint32_t address, std::uint64_t number, const SerialFormat& format);
