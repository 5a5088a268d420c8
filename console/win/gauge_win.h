#pragma once
// The progress gauge, a window class of our own ("M256Gauge"): a single border, the filled
// part navy in proportion to the whole percentage, the rest silver, and "N%" centred in white
// combined by exclusive-or, so that it reads dark over silver and light over navy. Drawn off
// screen first, so it never flickers. Its window text is always the percentage shown, for
// whoever reads the window from outside.
#include <windows.h>

inline constexpr const wchar_t* GaugeClassName = L"M256Gauge";

void RegisterGaugeClass(HINSTANCE instance);
// Repaints only when the percentage changes.
void SetGaugePercent(HWND gauge, int percent);
