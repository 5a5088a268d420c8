#pragma once
// What the command line asks of the system it runs on, beside the engine's own calls.
#include <cstddef>
#include <cstdio>
#include <string>

// The folder of this program's own file, symbolic links resolved.
std::string OwnFolder();
bool CanRead(const std::string& path);
// A program file the converter runner could start.
bool CanRun(const std::string& path);
// Standard output and standard error are both a terminal (a console on Windows).
bool OutputIsTerminal();
// The width of the terminal behind the stream; 80 when it is none.
std::size_t TerminalColumns(std::FILE* stream);
// What a port's name stands for, so that one port named twice in two spellings is seen:
// the device path on Linux ("ttyUSB0" is "/dev/ttyUSB0"), "COM5" for "com5" on Windows.
std::string PortIdentity(const std::string& name);
// A path given on the command line made absolute, and the folder a path lies in; UTF-8 in
// and out. On Windows the separators are "/" (Win32 takes them), so the file name that the
// log shows is what follows the last "/", as on Linux.
std::string AbsolutePath(const std::string& path);
std::string FolderOf(const std::string& path);
// printf onto a stream. On a Windows console the text goes as UTF-16 (WriteConsoleW): the C
// runtime would pass the UTF-8 bytes through its code page one by one and garble Russian.
void PrintTo(std::FILE* stream, const char* format, ...);
