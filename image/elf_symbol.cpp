/*
 * Reads a 32-bit little-endian ELF file straight from its bytes to find one symbol and the flash
 * address of its bytes. FindElfSymbol walks the section headers to the first symbol table, matches
 * names in the string table its link names, and gives the symbol's value and size to
 * FlashAddressOf, which finds the loadable segment holding them and moves the address from the
 * segment's virtual address to its load address. Each field is read through Half or Word, which
 * fail rather than read past the end.
 */
#include "image/elf_symbol.h"

#include <cstddef>

#include "programming/hex_text.h"

namespace {

constexpr std::size_t kHeaderSize = 52;
constexpr std::uint32_t kSymbolTable = 2;  // SHT_SYMTAB
constexpr std::uint32_t kLoadSegment = 1;  // PT_LOAD
constexpr std::size_t kSymbolSize = 16;
constexpr std::uint32_t kDataSpace = 0x800000;  // the toolchain's data memory and above

// Little-endian fields; false past the end of the bytes.
bool Half(std::string_view bytes, std::uint64_t at, std::uint32_t& value) {
    // The offset is 64-bit, so sums built from 32-bit fields cannot wrap before this check.
    if (at + 2 > bytes.size()) return false;
    value = static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
    return true;
}
bool Word(std::string_view bytes, std::uint64_t at, std::uint32_t& value) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (!Half(bytes, at, low) || !Half(bytes, at + 2, high)) return false;
    value = low | high << 16;
    return true;
}

std::string Hex(std::uint32_t value) { return "0x" + FormatHex(value, 5); }

// The flash address of the bytes at `address` of a loadable segment's memory image: its
// load address plus the offset, where the segment holds file bytes there.
bool FlashAddressOf(std::string_view bytes, std::uint32_t address, std::uint32_t size, std::uint32_t& flash) {
    std::uint32_t at = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t count = 0;
    // Offsets 28, 42 and 44 of the ELF header hold the program header table's offset, entry size
    // and entry count.
    if (!Word(bytes, 28, at) || !Half(bytes, 42, entrySize) || !Half(bytes, 44, count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = at + std::uint64_t{i} * entrySize;
        std::uint32_t type = 0, virtualAt = 0, loadAt = 0, fileSize = 0;
        // A program header holds its type at 0, virtual address at 8, physical address at 12 and
        // file size at 16; the physical address is taken as the load address.
        if (!Word(bytes, entry, type) || !Word(bytes, entry + 8, virtualAt) || !Word(bytes, entry + 12, loadAt) ||
            !Word(bytes, entry + 16, fileSize))
            return false;
        // The whole object must lie in the segment's file bytes, in 64-bit sums. Example:
        // virtualAt 0x800100, loadAt 0x1F00, fileSize 0x20 and a 4-byte symbol at 0x800110 give
        // flash 0x1F10.
        if (type != kLoadSegment || address < virtualAt || std::uint64_t{address} + size > std::uint64_t{virtualAt} + fileSize)
            continue;
        flash = loadAt + (address - virtualAt);
        // The first segment holding the bytes decides; an address at or above kDataSpace fails
        // without trying later segments.
        return flash < kDataSpace;
    }
    return false;
}

}  // namespace

std::variant<ElfSymbol, std::string> FindElfSymbol(std::string_view bytes, const std::string& name) {
    if (bytes.size() < kHeaderSize || !bytes.starts_with("\x7F" "ELF") || bytes[4] != 1 || bytes[5] != 1)
        return std::string("the image is no 32-bit ELF file, so it has no symbols");
    std::uint32_t sectionsAt = 0, sectionSize = 0, sections = 0;
    // Offsets 32, 46 and 48 hold the section table's offset, entry size and section count.
    if (!Word(bytes, 32, sectionsAt) || !Half(bytes, 46, sectionSize) || !Half(bytes, 48, sections))
        return std::string("the ELF file is cut short");
    const auto field = [&](std::uint32_t section, std::uint32_t offset, std::uint32_t& value) {
        return Word(bytes, sectionsAt + std::uint64_t{section} * sectionSize + offset, value);
    };
    for (std::uint32_t s = 0; s < sections; ++s) {
        std::uint32_t type = 0, tableAt = 0, tableSize = 0, link = 0, namesAt = 0, namesSize = 0;
        if (!field(s, 4, type)) return std::string("the ELF file's section table is cut short");
        if (type != kSymbolTable) continue;
        // A section header holds its offset at 16, size at 20 and link at 24; a symbol table's
        // link names its string table.
        if (!field(s, 16, tableAt) || !field(s, 20, tableSize) || !field(s, 24, link) || link >= sections ||
            !field(link, 16, namesAt) || !field(link, 20, namesSize) ||
            std::uint64_t{namesAt} + namesSize > bytes.size() || std::uint64_t{tableAt} + tableSize > bytes.size())
            return std::string("the ELF file's symbol table is damaged");
        const std::string_view names = bytes.substr(namesAt, namesSize);
        // Only whole 16-byte entries are read; the range check above keeps each read inside the
        // bytes.
        for (std::uint64_t at = tableAt; at + kSymbolSize <= std::uint64_t{tableAt} + tableSize; at += kSymbolSize) {
            std::uint32_t nameAt = 0, value = 0, size = 0, index = 0;
            Word(bytes, at, nameAt);
            // Without a NUL after nameAt, find gives npos and the name runs to the table's end.
            if (nameAt >= names.size() || names.substr(nameAt, names.find('\0', nameAt) - nameAt) != name) continue;
            Word(bytes, at + 4, value);
            Word(bytes, at + 8, size);
            Half(bytes, at + 14, index);
            ElfSymbol symbol{0, size};
            // Section index 0 means undefined and 0xFF00 and above are reserved indexes, so
            // neither has bytes in a section.
            if (index == 0 || index >= 0xFF00 || !FlashAddressOf(bytes, value, size, symbol.flashAddress))
                return "the symbol " + name + " (at " + Hex(value) + ", " + std::to_string(size) +
                       " bytes) has no bytes in the image's flash (in .bss or .noinit, or an absolute value)";
            return symbol;
        }
        // Only the first symbol table is searched.
        return "the ELF file has no symbol " + name;
    }
    return std::string("the ELF file has no symbol table (it was stripped)");
}
