#pragma once
// The Windows side of StopSignals that the worker processes need besides the header.
#include <windows.h>

// Set (manual reset) once a stop was requested; the front end's wait wakes on it.
HANDLE StopEvent();
// A stop that came another way than from the console: the front end asked the worker.
void RaiseStop();
