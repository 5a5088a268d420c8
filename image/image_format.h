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

// What the bytes plainly are. They are text when they hold no control character but blanks,
// line ends or a closing Ctrl-Z, read in any encoding the converter knows:
// one byte a character (ASCII, UTF-8, a comment in Latin-1 or ANSI), UTF-16 or UTF-32 with
// or without a byte order mark. Text is HEX or S-record by its first line that is a record:
// ':' and hex digits, or 'S', a digit and hex digits. ELF is told by its magic bytes. Only
// the first FormatSniffBytes are looked at.
ImageContent ContentOf(const std::uint8_t* bytes, std::size_t count);

// ContentOf(...) == ImageContent::IntelHex.
bool LooksLikeIntelHex(const std::uint8_t* bytes, std::size_t count);
