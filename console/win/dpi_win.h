#pragma once
// The window's pixel density and what follows from it: the window's outer size for a client
// area, and the form's font. Per-monitor awareness comes from the manifest; the calls that
// read it exist from Windows 10 1607 on and are looked up, so older systems get the screen's
// density instead.
#include <windows.h>

#include "console/win/gdi_handles.h"

unsigned WindowDpi(HWND window);
// The outer size of a window with these styles whose client area is width × height at `dpi`.
SIZE OuterSizeFor(int width, int height, DWORD style, DWORD exStyle, unsigned dpi);
// "MS Sans Serif" 8 points (11 pixels at 96 DPI) at `dpi`.
UniqueGdiObject<HFONT> MakeFormFont(unsigned dpi);
