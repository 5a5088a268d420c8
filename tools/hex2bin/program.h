#pragma once
// The converter's program, apart from how the system hands it its arguments: main() on
// Linux, wmain() on Windows, where the arguments come in UTF-16 and are narrowed to UTF-8.
#include <string>
#include <vector>

// The characters that end a folder in a path: "/" on Linux, "\" and "/" on Windows.
extern const char* const kPathSeparators;

// Writes one message to standard output; a stream that takes no bytes or fails is given up
// on (the C library's writer would try a write that returns 0 for ever).
void WriteOut(const std::string& text);

// The arguments after the program's name, in UTF-8; returns the exit status.
int ConvertMain(const std::vector<std::string>& arguments);
