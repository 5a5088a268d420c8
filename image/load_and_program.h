#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/image_format.h"
#include "port/message_language.h"

struct Station;
class ImageFileDialog;
class Log;

// The Program command's start path: asks for the image, converts a HEX image with
// StartDir + "/hex2bin.exe", checks and reads the binary into ImageBuffer and runs
// ProgramDevice with the file held open. Reports through the station's log only.
// File failures pass out as EInOutError, port failures as EComPort.
void LoadAndProgram(const Station& station, ImageFileDialog& dialog);

// How the chosen file's format is told.
enum class ImageFormat {
    ByExtension,  // the names IsConvertedImage knows are converted, the rest read raw (the
                  // window's dialog filters go by name); a raw image that is plainly HEX or
                  // S-record text or an ELF file is refused
    ByContent,    // HEX text, S-record text and ELF files are converted whatever their
                  // name, the rest read raw
    Binary,       // always read raw
    Converted,    // always converted (the converter tells HEX, S-record and ELF apart)
};

// What the front end decides about a load.
struct ImageLoadRules {
    std::string converterPath;
    ImageFormat format = ImageFormat::ByExtension;
    // Where the converter writes the binary for a source; empty: beside the source, under
    // the name ConvertedPathOf gives it.
    std::function<std::string(const std::string& source)> convertedPathFor;
    // With ImageFormat::Converted, the form the front end was told the file has (--format
    // hex, srec or elf); a file of another form is converted as what it is, with a line
    // that says so. Raw: none was named.
    ImageContent namedContent = ImageContent::Raw;
    // Asked while the converter runs; yes ends the converter and the load.
    std::function<bool()> stopRequested;
    // The language of the lines that say why a conversion gave no binary.
    Language language = Language::English;
};

struct ImageLoad {
    // The binary, read into ImageBuffer and held open for the run; nothing when the dialog
    // was cancelled, the file refused or the load stopped.
    std::optional<ImageFile> file;
    bool stopped = false;
    // Every line the converter wrote (also in the log).
    std::vector<std::string> converterOutput;
    // What of the image the run will not send as it is (bytes past 256 KiB, in the
    // bootloader's area, in the checksum field), each line also in the log.
    std::vector<std::string> warnings;
    // Why the file was refused: the converter's first line when the conversion failed and
    // it said something, else the line the loader logged ("Нет файла!", ...).
    std::string refusal;
};

// The loading half of LoadAndProgram, for a front end that programs the one image on
// several lines: asks for the image, converts it when the rules say it is HEX, checks the
// binary and reads it into ImageBuffer. A failed conversion (the old binary could not be
// deleted, the converter could not start, ended with a status other than 0 or by a signal)
// refuses the image: nothing is read. An image whose application area holds only 0xFF is
// refused; bytes the run will not send are named in `warnings`. File failures pass out as
// EInOutError.
ImageLoad LoadImageFile(Log& log, ImageFileDialog& dialog, const ImageLoadRules& rules);
