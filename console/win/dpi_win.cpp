/*
 * Reads a window's pixel density and derives the outer window size and the form font from it. It
 * calls the density-aware user32 functions only when they can be found by name, and otherwise
 * falls back to the system-wide calls.
 */
#include "console/win/dpi_win.h"

#include "console/win/layout.h"

namespace {

template <typename Function>
Function User32Function(const char* name) {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    // user32 is only looked up among the modules already loaded, not loaded here; a missing module
    // or a missing name gives nullptr.
    if (user32 == nullptr) return nullptr;
    // The looked-up address is the function's own: the cast only restores its type.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

}  // namespace

unsigned WindowDpi(HWND window) {
    // Static, so each lookup happens once per process.
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        // Zero means the call failed, so the screen's density is used instead.
        if (dpi != 0) return dpi;
    }
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : static_cast<unsigned>(DesignDpi);
}

SIZE OuterSizeFor(int width, int height, DWORD style, DWORD exStyle, unsigned dpi) {
    static const auto adjustForDpi = User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, width, height};
    if (adjustForDpi == nullptr || !adjustForDpi(&rect, style, FALSE, exStyle, dpi))
        ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    // Adjusting grows the rectangle outward from 0,0, so left and top become negative and the
    // differences give the full outer size.
    return {rect.right - rect.left, rect.bottom - rect.top};
}

UniqueGdiObject<HFONT> MakeFormFont(unsigned dpi) {
    return UniqueGdiObject<HFONT>(::CreateFontW(-Scaled(11, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                                DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif"));
}
