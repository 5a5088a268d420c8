#pragma once
#include <string>
#include <vector>

// The whole command: reads the arguments (those after the program's name), programs every
// board, prints, and returns the exit status.
int RunCommandLine(const std::vector<std::string>& arguments);
