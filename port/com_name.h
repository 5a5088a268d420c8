#pragma once
// Which names a Windows COM port may be opened by. Only "COM1" to "COM256" (any letter case,
// also as the device path "\\.\COM12") reach CreateFileW: a name such as "CON", "NUL",
// "LPT1" or a file's path would open a console, a printer or a file and the run would write
// its image into it.
#include <string_view>

// The port's number, 1 to 256; 0 for a name that is no COM port (also "COM", "COM0",
// "COM01", "COM5:", "COM5 ").
unsigned ComPortNumber(std::string_view name);
