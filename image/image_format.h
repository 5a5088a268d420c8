#pragma once
#include <cstddef>
#include <cstdint>

// How a file's first bytes tell the images the converter reads (Intel HEX, Motorola
// S-record, ELF) from a raw binary image.

// So much of a file is looked at: a raw image that starts like HEX text (a ':' first) has
// turned up binary bytes long before this.
inline constexpr std::size_t FormatSniffBytes = 65536;

enum class ImageContent {
    Raw,       // a binary image, byte k for address k
    IntelHex,  // HEX text
    SRecord,   // Motorola S-record text
    Elf,       // an ELF file, as the toolchain links it
};

// What the bytes plainly are. Text is ASCII, UTF-8 (with or without a byte order mark) or
// UTF-16LE/BE after a byte order mark, as the converter reads it; after blanks and line ends
// its first record starts with ':' (HEX) or with 'S' and a digit (S-record), and every
// character is printable ASCII, a blank, a tab or a line end. ELF is told by its magic
// bytes. Only the first FormatSniffBytes are looked at.
ImageContent ContentOf(const std::uint8_t* bytes, std::size_t count);

// ContentOf(...) == ImageContent::IntelHex.
bool LooksLikeIntelHex(const std::uint8_t* bytes, std::size_t count);
