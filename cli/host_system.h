#pragma once
// What the command line asks of the system it runs on, beside the engine's own calls.
#include <cstddef>
#include <cstdio>
#include <string>

// The parts of --help that name this system's own things.
struct SystemHelp {
    const char* portName;         // "ttyUSB0 or a path"
    const char* settingsDefault;  // the lines on where --settings reads by default, and the null device
    const char* stopBy;           // "SIGINT, SIGTERM or SIGHUP"
    const char* spoolDefault;     // where the database's spool is by default
};
SystemHelp SystemHelpTexts();

// The folder of this program's own file, symbolic links resolved.
std::string OwnFolder();
bool CanRead(const std::string& path);
// The system's null device: "/dev/null"; on Windows "NUL" in any letter case.
bool IsNullDevice(const std::string& path);
// A program file the converter runner could start.
bool CanRun(const std::string& path);
// A folder is there at `path` (links followed).
bool IsFolder(const std::string& path);
// Standard output and standard error are both a terminal (a console on Windows).
bool OutputIsTerminal();
// The width of the terminal behind the stream; 80 when it is none.
std::size_t TerminalColumns(std::FILE* stream);
// What a port's name stands for, so that one device named twice in two spellings is seen:
// on Linux its device path with links, ".", ".." and doubled slashes resolved ("ttyUSB0" is
// "/dev/ttyUSB0"); on Windows "COM5" for "com5". A name with "://" (a
// network port) stays as it is.
std::string DeviceIdentity(const std::string& port);
// A path given on the command line made absolute, and the folder a path lies in; UTF-8 in
// and out. On Windows in the system's spelling, "\\" throughout; a "\\?\" path stays as
// it was given.
std::string AbsolutePath(const std::string& path);
std::string FolderOf(const std::string& path);
// The file name of a path without its last extension ("firmware" for "a/firmware.hex").
std::string StemOf(const std::string& path);
// A standard descriptor the caller left closed is held by the null device opened for
// reading, so that a write to it fails: a descriptor opened later (a pipe, a port) must never
// take its number and receive the report.
void HoldClosedStandardDescriptors();
// printf onto a stream. On a Windows console the text goes as UTF-16 (WriteConsoleW): the C
// runtime would pass the UTF-8 bytes through its code page one by one and garble Russian.
void PrintTo(std::FILE* stream, const char* format, ...);
