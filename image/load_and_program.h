#pragma once
struct Station;
class ImageFileDialog;

// The Program command's start path: asks for the image, converts a HEX image with
// StartDir + "/hex2bin.exe", checks and reads the binary into ImageBuffer and runs
// ProgramDevice with the file held open. Reports through the station's log only.
// File failures pass out as EInOutError, port failures as EComPort.
void LoadAndProgram(const Station& station, ImageFileDialog& dialog);
