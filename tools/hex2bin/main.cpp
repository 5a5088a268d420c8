// hex2bin.exe SOURCE TARGET
//
// Turns the firmware image SOURCE into the flat binary image TARGET: byte k of TARGET holds
// address k, from address 0 up to the highest address the file writes, with every address
// it leaves out filled with 0xFF (erased flash). Its messages go to standard output, one
// line each, because the programmer copies only standard output into its log.
//
// SOURCE is Intel HEX, Motorola S-record or ELF, told by its content, never by its name:
// an ELF file begins with its magic bytes, an S-record text's first record with 'S';
// anything else is read as Intel HEX. HEX and S-record texts are read as ASCII or UTF-8 (a
// byte order mark at the start skipped) and as UTF-16LE or UTF-16BE after a byte order
// mark, with the same result; a text in an encoding it does not read (UTF-32, UTF-16
// without a mark, ...) is refused with a line naming the encoding.
//
// What it accepts in Intel HEX:
// - records 00 data, 01 end of file, 02 extended segment address (base = value * 16),
//   03 start segment address, 04 extended linear address (base = value << 16) and 05 start
//   linear address; 03 and 05 are checked and otherwise ignored;
// - each 02 or 04 record replaces the base set by the one before it, so a file with both
//   (flash under 02, EEPROM at 0x810000 under 04) places every part where it belongs;
// - under a 02 base the offset of a data record wraps at 64 KiB inside the segment; under
//   a 04 base it runs on past it;
// - hex digits in either case; CR, LF or CR LF line ends; blank lines; blanks and tabs at
//   the end of a line;
// - the same bytes written twice with the same values.
//
// What it refuses, naming the file and the line: any other line (a byte order mark further
// down included), a character that is not a hex digit, a record shorter or longer than its
// length byte says, a bad checksum, an unknown record type, a 01..05 record with the wrong
// number of data bytes, data that overwrites earlier data with another value, data at or
// past 16 MiB, anything but blank lines after the end-of-file record, a file without an
// end-of-file record, and a file with no data at all (an empty image programs nothing).
// A Ctrl-Z (0x1A) at the very end, as DOS tools end a text file, is taken.
//
// In HEX and S-record files, as in ELF, data for the memories above flash (EEPROM at
// 0x810000, fuses, lock bits and signature, as avr-objcopy writes them) is left out with one
// line saying what, so that the binary ends at the highest flash address; data past the
// 256 KiB flash below 0x800000 is refused, and so is a file that holds only left-out data.
//
// Motorola S-record goes by the same rules, line for line: S0 (header) is checked and
// ignored; S1, S2 and S3 hold data at 16-, 24- and 32-bit addresses, mixed in one file as
// srec_cat writes an image over 64 KiB (S1 below 0x10000, S2 above); S5 and S6, when
// present, must count the data records before them; S7, S8 or S9 ends the file, or where
// it has none (srec_cat writes none without an entry address) a count record must come
// last, so that a file cut short is refused. Every record's checksum is checked; S4 and
// anything else is refused.
//
// ELF: a linked program for AVR (32-bit, little-endian). The bytes of every loadable
// segment go to their load address (initialised data lies in flash after the code); what
// the toolchain places for EEPROM, fuses, lock bits or signatures (0x810000 and up) is
// left out with one line saying what. Refused, naming the file and the byte of the file
// where the fault is: another class, byte order or machine (named), a program built for
// another AVR core than avr6 (e_flags) or whose signature names another device than a
// Mega256-class part, an object that is not linked, a segment past the file's end or over
// another, contents or an entry point past the 256 KiB flash, and a file with nothing for
// flash.
//
// A regular file that changes while it is read (an ELF file: until its contents have been
// copied into the target) is refused: a build may still be writing it.
//
// On any fault no new TARGET appears: the image is written to a temporary file beside
// TARGET and renamed to it only when all of it is written. A TARGET that already existed
// is left as it was. A TARGET that is SOURCE itself (under any name) is refused. A TARGET
// that is a symbolic link is written through: the file it names is made anew beside that
// file. A device node or a FIFO (on Windows a device such as NUL, or a pipe) is never
// replaced: the image is written into it as a stream, and a FIFO nobody reads is refused.
//
// Exit status: 0 converted, 1 refused or failed, 2 wrong arguments.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/hex2bin/read_source.h"
#include "tools/hex2bin/program.h"
#include "tools/hex2bin/source_file.h"
#include "tools/hex2bin/target_file.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The log shows names without their folders, as the programmer does itself.
std::string ShownName(const std::string& path) {
  const auto slash = path.find_last_of(kPathSeparators);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? path : name;
}

void Say(const std::string& text) {
  WriteOut("hex2bin: " + text + "\n");
}

// Says what reading the source found: its fault, or what it left out; false on a fault.
bool Reported(const std::string& source, const hex2bin::SourceReport& report) {
  if (report.fault) {
    Say(ShownName(source) + *report.fault);
    return false;
  }
  if (!report.left_out.empty()) Say(ShownName(source) + ": left out what is not for flash: " + report.left_out);
  return true;
}

}  // namespace

constexpr const char* kHelp[] = {
    "usage: hex2bin.exe SOURCE TARGET",
    "Converts the Intel HEX, Motorola S-record or ELF file SOURCE (told by its content)",
    "into the binary image TARGET: byte k holds address k, from 0 up to the highest",
    "flash address, gaps filled with 0xFF. Data for EEPROM, fuses, lock bits and the",
    "signature (0x810000 and up) is left out and named; data past the 256 KiB flash is",
    "refused, and so is an ELF file built for another device.",
    "TARGET is written to a temporary file beside it and renamed into place when whole;",
    "a symbolic link is written through to the file it names. A device (/dev/null, NUL)",
    "or a FIFO is never replaced: the image is written into it as a stream, and a FIFO",
    "that nothing reads is refused.",
    "Exit status: 0 converted, 1 refused or failed, 2 wrong arguments.",
};

int ConvertMain(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    for (const char* line : kHelp) WriteOut(std::string(line) + "\n");
    return 0;
  }
  if (arguments.size() != 2) {
    Say("usage: hex2bin.exe SOURCE TARGET (converts an Intel HEX, S-record or ELF file into a binary image)");
    return kExitUsage;
  }
  const std::string& source = arguments[0];
  const std::string& target = arguments[1];

  hex2bin::SourceFile file;
  if (auto fault = file.Open(source)) {
    Say(ShownName(source) + ": " + *fault);
    return kExitFailed;
  }
  // Written over, the source would be lost, and with it the build's output.
  if (file.IsAlso(target)) {
    Say(ShownName(target) + ": the target is the source file itself; name another target");
    return kExitFailed;
  }
  // An ELF file on disk: its tables are read, its contents copied from file to file.
  if (file.KeptOpen()) {
    hex2bin::ElfLayout layout;
    if (!Reported(source, hex2bin::ReadElfTables(file.Elf(), layout))) return kExitFailed;
    if (auto fault = hex2bin::WriteExtentsFile(file, layout.flash, target)) {
      Say(ShownName(fault->in_target ? target : source) + ": " + fault->what);
      return kExitFailed;
    }
    Say("wrote " + std::to_string(layout.End()) + " bytes to " + ShownName(target));
    return 0;
  }
  hex2bin::SparseImage image;
  if (!Reported(source, hex2bin::ReadSource(file.Text(), image))) return kExitFailed;
  if (auto fault = hex2bin::WriteImageFile(image, target)) {
    Say(ShownName(target) + ": " + *fault);
    return kExitFailed;
  }
  Say("wrote " + std::to_string(image.End()) + " bytes to " + ShownName(target));
  return 0;
}
