#pragma once
// The ODBC headers use the Windows types (DWORD, HWND) on Windows and define their own
// elsewhere: there <windows.h> must come before them.
#ifdef _WIN32
#include <windows.h>
#endif
