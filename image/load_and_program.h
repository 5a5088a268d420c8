#pragma once
#include <optional>
#include <string>

#include "image/image_file.h"

struct Station;
class ImageFileDialog;
class Log;

// The Program command's start path: asks for the image, converts a HEX image with
// StartDir + "/hex2bin.exe", checks and reads the binary into ImageBuffer and runs
// ProgramDevice with the file held open. Reports through the station's log only.
// File failures pass out as EInOutError, port failures as EComPort.
void LoadAndProgram(const Station& station, ImageFileDialog& dialog);

// The loading half of LoadAndProgram, for a front end that programs the one image on
// several lines: asks for the image, converts a HEX image with the converter at
// `converterPath`, checks the binary and reads it into ImageBuffer. Returns the file, to be
// held open for the run, or nothing when the dialog was cancelled or the file refused (the
// reason is the log's last line). File failures pass out as EInOutError.
std::optional<ImageFile> LoadImageFile(Log& log, ImageFileDialog& dialog, const std::string& converterPath);
