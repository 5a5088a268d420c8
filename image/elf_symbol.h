#pragma once
// A named object of a linked AVR program, found in its ELF symbol table, so that an option
// can name the place in flash by the name the firmware gave it.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

struct ElfSymbol {
    std::uint32_t flashAddress = 0;  // where its bytes lie in the image (for initialised data: its initialiser)
    std::uint32_t size = 0;
};

// The symbol `name` of the ELF file `bytes`, or why it cannot be had: the file is no ELF
// file, has no symbol table (stripped), no such symbol, or the symbol has no bytes in the
// image (.bss, .noinit, an absolute value). A symbol in data memory with an initialiser is
// found at the initialiser's place in flash, where its load address puts it.
std::variant<ElfSymbol, std::string> FindElfSymbol(std::string_view bytes, const std::string& name);
