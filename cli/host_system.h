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
