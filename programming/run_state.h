#pragma once
#include <string>

// Set while no run is in progress and when a stop has been requested; clear while a run is
// in progress. The window writes it; the run reads it right after each reply collection.
extern bool StopFlag;
// The current directory when the window was created; the converter is taken from there.
extern std::string StartDir;
