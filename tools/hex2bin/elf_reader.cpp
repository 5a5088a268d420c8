/*
 * Reads a linked 32-bit little-endian AVR ELF file into a list of flash extents and a note of what
 * was left out, and can then place those extents into a SparseImage. ReadElfLayout checks the
 * header first, then collects pieces from the program header table, or from the section table when
 * there are no segments. Every piece is checked against the file's end and the flash, then for
 * overlap and device signature, before any becomes an extent. Reads go through ElfFile::read only
 * after their range has been checked against the file's size. ReadElf supplies an in-memory
 * ElfFile and makes the image refer to the file's bytes rather than copy them.
 */
#include "tools/hex2bin/elf_reader.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/hex2bin/hex_number.h"
#include "tools/hex2bin/memory_map.h"

namespace hex2bin {
namespace {

constexpr std::size_t kHeaderSize = 52;  // of a 32-bit ELF file
constexpr std::size_t kSegmentEntrySize = 32;
constexpr std::size_t kSectionEntrySize = 40;
// The ELF machine number for AVR, compared with e_machine at byte 18.
constexpr std::uint16_t kMachineAvr = 83;
constexpr std::uint32_t kLoadSegment = 1;     // PT_LOAD
constexpr std::uint32_t kNoBitsSection = 8;   // SHT_NOBITS: .bss, .noinit
constexpr std::uint32_t kAllocatedFlag = 2;   // SHF_ALLOC

// Only the low seven bits name the core, so flags of 0x86 mean avr6 with the relaxing mark set and
// pass the check.
constexpr std::uint32_t kArchitectureMask = 0x7F;  // EF_AVR_MACH; 0x80 marks relaxing
constexpr std::uint32_t kArchitectureAvr6 = 6;
constexpr std::uint32_t kSignatureSpace = 0x840000;

// Turns an e_flags core number into words for an error message. For example, 100 gives "avrtiny",
// 102 gives "avrxmega2" and 5 gives "avr5".
std::string ArchitectureName(std::uint32_t arch) {
  if (arch == 0) return "no AVR core";
  if (arch >= 100 && arch <= 107) return arch == 100 ? "avrtiny" : "avrxmega" + std::to_string(arch - 100);
  return "avr" + std::to_string(arch);
}

// Signatures as the device reports them, first byte first; the image's section holds them in
// the opposite order.
struct Device {
  std::uint32_t signature;
  const char* name;
};
// A signature in kOwnDevices is accepted. A signature in kOtherDevices is still refused and is
// only used to put the device's name in the message.
constexpr Device kOwnDevices[] = {{0x1E9801, "ATmega2560"}, {0x1E9802, "ATmega2561"}};
constexpr Device kOtherDevices[] = {{0x1E9703, "ATmega1280"}, {0x1E9704, "ATmega1281"}, {0x1E9608, "ATmega640"},
                                    {0x1E950F, "ATmega328P"}, {0x1E9705, "ATmega1284P"}, {0x1E9406, "ATmega168"}};

struct Machine {
  std::uint16_t number;
  const char* name;
};
constexpr Machine kMachines[] = {
    {0, "no machine"}, {3, "x86 (i386)"},  {8, "MIPS"},      {20, "PowerPC"},   {40, "ARM"},
    {62, "x86-64"},    {94, "Xtensa"},     {105, "MSP430"},  {183, "AArch64"},  {243, "RISC-V"},
};

// Little-endian fields read at offsets the caller has checked lie inside the file.
std::uint16_t Half(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}
// Joins two halves, low first, so the file bytes 01 02 03 04 read as 0x04030201.
std::uint32_t Word(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Half(bytes, at)) | (static_cast<std::uint32_t>(Half(bytes, at + 2)) << 16);
}

// One piece of contents: where it is in the file and where it goes.
struct Piece {
  std::size_t header;  // the file offset of the table entry that describes it
  const char* kind;    // "segment" or "section"
  std::size_t index;
  std::uint32_t file_offset;
  std::uint32_t size;
  std::uint32_t address;  // the load address
};

std::string Bytes(std::uint32_t count, std::uint32_t address) {
  return std::to_string(count) + (count == 1 ? " byte at " : " bytes at ") + HexNumber(address, 6);
}

std::string Describe(const Piece& piece) {
  return std::string(piece.kind) + " " + std::to_string(piece.index) + " (" + Bytes(piece.size, piece.address) + ")";
}

// `bytes` are the file's first bytes, up to the header's size; `size` is the file's.
std::optional<ElfError> CheckHeader(std::string_view bytes, std::uint64_t size) {
  // The identification is 16 bytes long. When the file is shorter, the fault's offset is the file
  // size, where the file stops.
  if (size < 16) return ElfError{static_cast<std::size_t>(size), "the file ends inside the ELF identification"};
  const auto elf_class = static_cast<std::uint8_t>(bytes[4]);
  if (elf_class == 2) return ElfError{4, "a 64-bit ELF file; AVR programs are 32-bit ELF"};
  if (elf_class != 1) return ElfError{4, "unknown ELF class " + std::to_string(elf_class)};
  const auto order = static_cast<std::uint8_t>(bytes[5]);
  if (order == 2) return ElfError{5, "a big-endian ELF file; AVR programs are little-endian"};
  if (order != 1) return ElfError{5, "unknown ELF byte order " + std::to_string(order)};
  if (size < kHeaderSize) return ElfError{static_cast<std::size_t>(size), "the file ends inside the ELF header"};
  const std::uint16_t machine = Half(bytes, 18);
  if (machine != kMachineAvr) {
    const auto known = std::find_if(std::begin(kMachines), std::end(kMachines),
                                    [&](const Machine& m) { return m.number == machine; });
    const std::string name = known != std::end(kMachines) ? known->name : "machine " + std::to_string(machine);
    return ElfError{18, "built for " + name + " (ELF machine " + std::to_string(machine) + "), not for AVR (83)"};
  }
  // The toolchain marks the core a program was built for in e_flags; a program for another
  // core (a smaller part's) may use instructions this one lacks or its flash differently.
  const std::uint32_t arch = Word(bytes, 36) & kArchitectureMask;
  if (arch != kArchitectureAvr6) {
    return ElfError{36, "built for " + ArchitectureName(arch) + " (e_flags " + HexNumber(Word(bytes, 36), 2) +
                            "), not for avr6, the core of the 256 KiB parts (ATmega2560, ATmega2561)"};
  }
  const std::uint16_t type = Half(bytes, 16);
  if (type == 1) return ElfError{16, "a relocatable object, not a linked program (link it first)"};
  if (type != 2) return ElfError{16, "ELF type " + std::to_string(type) + " is not a linked program"};
  const std::uint32_t entry = Word(bytes, 24);
  // The entry point must lie inside the flash, just as every flash piece is checked later.
  if (entry >= kFlashSize) {
    return ElfError{24, "the entry point " + HexNumber(entry, 6) + " lies past the " +
                            std::to_string(kFlashSize / 1024) + " KiB flash"};
  }
  return std::nullopt;
}

// A table of `count` entries of `entry_size` bytes at `offset`, each at least `wanted` long;
// `field` is where the header gives the offset, and 14 bytes on, the entry size.
std::optional<ElfError> CheckTable(std::uint64_t size, const char* name, std::size_t field,
                                   std::uint32_t offset, std::uint16_t entry_size, std::uint16_t count,
                                   std::size_t wanted) {
  // An empty table needs no room, whatever its offset and entry size say.
  if (count == 0) return std::nullopt;
  // The reported field is 14 bytes past the offset field, where the entry size lives: 28 gives 42
  // for program headers and 32 gives 46 for sections.
  if (entry_size < wanted) {
    return ElfError{field + 14, std::string(name) + " entries of " + std::to_string(entry_size) +
                                    " bytes are too short (" + std::to_string(wanted) + " needed)"};
  }
  // The sum is done in 64 bits so a large offset cannot wrap. For example, 0xFFFFFFF0 plus 2
  // entries of 32 bytes exceeds any file instead of wrapping to a small number.
  if (static_cast<std::uint64_t>(offset) + std::uint64_t{entry_size} * count > size) {
    return ElfError{field, std::string(name) + " table (" + std::to_string(count) + " entries at byte " +
                               std::to_string(offset) + ") runs past the end of the file"};
  }
  return std::nullopt;
}

// The table CheckTable passed, read whole; empty, with `fault` set, when it could not be read.
std::string_view ReadTable(const ElfFile& file, std::uint32_t offset, std::uint16_t entry_size, std::uint16_t count,
                           std::optional<ElfError>& fault) {
  std::string_view table;
  std::string reason;
  // A failed read becomes an unreadable fault whose offset means nothing; the caller must test
  // `fault` before using the view.
  if (!file.read(offset, std::size_t{entry_size} * count, table, reason)) fault = ElfError{0, reason, true};
  return table;
}

std::optional<ElfError> CollectPieces(const ElfFile& file, std::string_view header, std::vector<Piece>& pieces) {
  const std::uint32_t segments_at = Word(header, 28);
  const std::uint32_t sections_at = Word(header, 32);
  const std::uint16_t segment_size = Half(header, 42);
  const std::uint16_t segments = Half(header, 44);
  const std::uint16_t section_size = Half(header, 46);
  const std::uint16_t sections = Half(header, 48);
  if (auto fault = CheckTable(file.size, "program header", 28, segments_at, segment_size, segments, kSegmentEntrySize)) {
    return fault;
  }
  std::optional<ElfError> fault;
  // When there are segments, the section table is never looked at, so a bad section table goes
  // unreported in that case.
  if (segments > 0) {
    const std::string_view table = ReadTable(file, segments_at, segment_size, segments, fault);
    if (fault) return fault;
    for (std::size_t i = 0; i < segments; ++i) {
      const std::size_t at = i * segment_size;
      // Skips entries that are not PT_LOAD and those with no file bytes (p_filesz at +16).
      if (Word(table, at) != kLoadSegment || Word(table, at + 16) == 0) continue;
      // Takes p_offset (+4), p_filesz (+16) and p_paddr (+12). The physical address places
      // initialised data in flash after the code, and using the file size leaves out the
      // zero-filled tail.
      pieces.push_back({segments_at + at, "segment", i, Word(table, at + 4), Word(table, at + 16), Word(table, at + 12)});
    }
    return std::nullopt;
  }
  // No segments: the allocated sections with contents, at their addresses.
  fault = CheckTable(file.size, "section header", 32, sections_at, section_size, sections, kSectionEntrySize);
  if (fault || sections == 0) return fault;
  const std::string_view table = ReadTable(file, sections_at, section_size, sections, fault);
  if (fault) return fault;
  for (std::size_t i = 0; i < sections; ++i) {
    const std::size_t at = i * section_size;
    // Keeps only sections that are allocated and have file contents; NOBITS sections such as .bss
    // have nothing to copy.
    if (Word(table, at + 4) == kNoBitsSection || (Word(table, at + 8) & kAllocatedFlag) == 0) continue;
    if (Word(table, at + 20) == 0) continue;
    // Takes sh_offset (+16), sh_size (+20) and sh_addr (+12).
    pieces.push_back({sections_at + at, "section", i, Word(table, at + 16), Word(table, at + 20), Word(table, at + 12)});
  }
  return std::nullopt;
}

// The signature the program was built for, in the piece at 0x840000: one of another device
// means the program was built for that device.
std::optional<ElfError> CheckSignature(const ElfFile& file, const Piece& piece) {
  // Only a piece of at least three bytes starting exactly at the signature address is checked; all
  // others pass.
  if (piece.address != kSignatureSpace || piece.size < 3) return std::nullopt;
  std::string_view bytes;
  std::string reason;
  // This read is in range because ReadElfLayout has already checked every piece against the file's
  // end.
  if (!file.read(piece.file_offset, 3, bytes, reason)) return ElfError{0, reason, true};
  // The file holds the bytes lowest first, so the file bytes 01 98 1E become 0x1E9801, the order
  // the device reports.
  const std::uint32_t signature = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2])) << 16 |
                                  static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[1])) << 8 |
                                  static_cast<std::uint8_t>(bytes[0]);
  const auto is = [signature](const Device& d) { return d.signature == signature; };
  if (std::any_of(std::begin(kOwnDevices), std::end(kOwnDevices), is)) return std::nullopt;
  const auto other = std::find_if(std::begin(kOtherDevices), std::end(kOtherDevices), is);
  std::string named = HexNumber(signature >> 16, 2).substr(2) + " " + HexNumber((signature >> 8) & 0xFF, 2).substr(2) +
                      " " + HexNumber(signature & 0xFF, 2).substr(2);
  if (other != std::end(kOtherDevices)) named += " (" + std::string(other->name) + ")";
  return ElfError{piece.header, "its signature " + named +
                                    " names another device, not a Mega256-class part (1E 98 01 ATmega2560, "
                                    "1E 98 02 ATmega2561)"};
}

}  // namespace

// The literal is split because a hex escape takes every hex digit after it, and "\x7FELF" would
// swallow the E.
bool IsElf(std::string_view bytes) { return bytes.starts_with("\x7F" "ELF"); }

std::optional<ElfError> ReadElfLayout(const ElfFile& file, ElfLayout& layout) {
  // The layout is cleared first, so nothing from an earlier call survives.
  layout = {};
  std::string_view header;
  std::string reason;
  // Asks for at most the 52-byte header, fewer for a short file, so CheckHeader can report where a
  // short file ends.
  if (!file.read(0, static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kHeaderSize)), header, reason)) {
    return ElfError{0, reason, true};
  }
  if (auto fault = CheckHeader(header, file.size)) return fault;
  std::vector<Piece> pieces;
  if (auto fault = CollectPieces(file, header, pieces)) return fault;

  // Every piece is checked against the file's end before anything reads its contents;
  // CheckSignature depends on this.
  for (const auto& piece : pieces) {
    if (static_cast<std::uint64_t>(piece.file_offset) + piece.size > file.size) {
      return ElfError{piece.header, Describe(piece) + " runs past the end of the file (" +
                                        std::to_string(file.size) + " bytes)"};
    }
    // Only pieces below kDataSpace must fit the flash; pieces above it are left out further down.
    if (piece.address < kDataSpace && static_cast<std::uint64_t>(piece.address) + piece.size > kFlashSize) {
      return ElfError{piece.header,
                      Describe(piece) + " lies past the " + std::to_string(kFlashSize / 1024) + " KiB flash"};
    }
  }
  // Two pieces over the same addresses: which one the device should hold is not known.
  std::vector<const Piece*> by_address;
  // The pointers stay valid because `pieces` is not changed after this point.
  for (const auto& piece : pieces) by_address.push_back(&piece);
  std::sort(by_address.begin(), by_address.end(),
            [](const Piece* a, const Piece* b) { return a->address < b->address; });
  // After sorting, checking neighbours is enough. If a piece overlaps any later piece, it also
  // overlaps the next one, which starts no later. For example, 0x100 plus 0x20 ends at 0x120,
  // which is past a neighbour at 0x110.
  for (std::size_t i = 1; i < by_address.size(); ++i) {
    const Piece& before = *by_address[i - 1];
    const Piece& after = *by_address[i];
    if (static_cast<std::uint64_t>(before.address) + before.size > after.address) {
      return ElfError{after.header, Describe(after) + " overlaps " + Describe(before)};
    }
  }

  for (const Piece* piece : by_address) {
    if (auto fault = CheckSignature(file, *piece)) return fault;
  }
  // Walking in sorted order keeps `layout.flash` ordered by address, as ElfLayout::End relies on.
  for (const Piece* piece : by_address) {
    if (piece->address < kDataSpace) {
      layout.flash.push_back({piece->address, piece->file_offset, piece->size, piece->header});
      continue;
    }
    // The left-out pieces are joined with commas, each named by MemoryName with its size and
    // address.
    layout.left_out.append(layout.left_out.empty() ? "" : ", ").append(MemoryName(piece->address));
    layout.left_out.append(" (").append(Bytes(piece->size, piece->address)).append(")");
  }
  if (layout.flash.empty()) {
    // With no pieces at all, the fault points at the program header offset field (byte 28);
    // otherwise it points at the lowest piece's table entry.
    const std::size_t at = pieces.empty() ? 28 : by_address.front()->header;
    // The layout is cleared again, so a failed call leaves `left_out` empty too.
    layout = {};
    return ElfError{at, "nothing for the flash: no loadable contents below " + HexNumber(kDataSpace, 6)};
  }
  return std::nullopt;
}

std::optional<ElfError> ReadElf(std::string_view bytes, SparseImage& image, std::string& left_out) {
  // Each range ReadElfLayout asks for has already been checked against `bytes.size()`, so this
  // reader always succeeds and `substr` stays in range.
  const ElfFile file{bytes.size(), [bytes](std::uint64_t offset, std::size_t count, std::string_view& part,
                                           std::string&) {
                       part = bytes.substr(static_cast<std::size_t>(offset), count);
                       return true;
                     }};
  ElfLayout layout;
  auto fault = ReadElfLayout(file, layout);
  // `left_out` is copied before the fault test, so the caller gets it even when the call fails.
  left_out = layout.left_out;
  if (fault) return fault;
  std::size_t flash_bytes = 0;
  for (const auto& extent : layout.flash) flash_bytes += extent.size;
  // The image is told the total flash byte count before any extent is placed.
  image.ExpectBytes(flash_bytes);
  for (const auto& extent : layout.flash) {
    const auto contents =
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + extent.offset, extent.size);
    // A placement failure is reported at the table entry of the extent that failed.
    if (auto placed = ReferBytes(extent.address, contents, image)) return ElfError{extent.header, *placed};
  }
  return std::nullopt;
}

}  // namespace hex2bin
