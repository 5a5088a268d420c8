#pragma once
#include <string>
#include <vector>

// The whole command: reads the arguments, programs every board, prints, returns the exit
// status. `self` is the program's own path (/proc/self/exe), from which the converter's
// folder comes.
int RunCommandLine(const std::vector<std::string>& arguments);
