/*
 * Implements the gauge as a window class of its own whose state lives in two extra window slots:
 * the percentage and the font handle. SetGaugePercent clamps and stores the value, then
 * invalidates the window. WM_PAINT draws the bar and the text off-screen and copies the result in
 * one step, and WM_SETFONT and WM_GETFONT keep the font slot. RegisterGaugeClass has to run before
 * any gauge window is created.
 */
#include "console/win/gauge_win.h"

#include <string>

#include "console/win/gdi_handles.h"

namespace {

// The window's extra bytes: the percentage shown, then the font it is written in.
constexpr int PercentSlot = 0;
constexpr int FontSlot = static_cast<int>(sizeof(LONG_PTR));

// The extra bytes start at zero, so a new gauge reads 0 percent.
int PercentOf(HWND gauge) { return static_cast<int>(::GetWindowLongPtrW(gauge, PercentSlot)); }

std::wstring TextOf(int percent) { return std::to_wstring(percent) + L"%"; }

void FillWith(HDC dc, const RECT& rect, COLORREF colour) {
    const UniqueGdiObject<HBRUSH> brush(::CreateSolidBrush(colour));
    ::FillRect(dc, &rect, brush.Get());
}

void Paint(HWND gauge) {
    PAINTSTRUCT paint;
    const HDC screen = ::BeginPaint(gauge, &paint);
    RECT whole;
    ::GetClientRect(gauge, &whole);
    const int width = whole.right;
    const int height = whole.bottom;
    // A client area of 2 pixels or less in either direction has no room inside the 1-pixel border
    // and is left unpainted.
    if (width > 2 && height > 2) {
        const int percent = PercentOf(gauge);
        const RECT inner{1, 1, width - 1, height - 1};
        const int innerWidth = inner.right - inner.left;
        const int innerHeight = inner.bottom - inner.top;
        // For a client width of 345, inner is 343 wide, and 50 percent fills 171 pixels.
        const int filled = innerWidth * percent / 100;

        const MemoryDc canvas(screen);
        const UniqueGdiObject<HBITMAP> canvasBits(::CreateCompatibleBitmap(screen, width, height));
        const Selected canvasSelected(canvas.Get(), canvasBits.Get());
        // Filling the whole area black and then the inner rectangle silver leaves a one-pixel
        // black border.
        FillWith(canvas.Get(), whole, RGB(0, 0, 0));  // the border
        FillWith(canvas.Get(), inner, RGB(0xC0, 0xC0, 0xC0));
        FillWith(canvas.Get(), RECT{inner.left, inner.top, inner.left + filled, inner.bottom}, RGB(0, 0, 0x80));

        // The text in white on black, laid over the bar by exclusive-or: black leaves the bar
        // as it is, white inverts it.
        const MemoryDc text(screen);
        const UniqueGdiObject<HBITMAP> textBits(::CreateCompatibleBitmap(screen, innerWidth, innerHeight));
        const Selected textSelected(text.Get(), textBits.Get());
        RECT textRect{0, 0, innerWidth, innerHeight};
        FillWith(text.Get(), textRect, RGB(0, 0, 0));
        const auto font = reinterpret_cast<HFONT>(::GetWindowLongPtrW(gauge, FontSlot));
        // Without a font from WM_SETFONT, the stock GUI font is used.
        const Selected fontSelected(text.Get(), font != nullptr ? static_cast<HGDIOBJ>(font)
                                                                : ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetTextColor(text.Get(), RGB(0xFF, 0xFF, 0xFF));
        ::SetBkMode(text.Get(), TRANSPARENT);
        std::wstring shown = TextOf(percent);
        ::DrawTextW(text.Get(), shown.data(), static_cast<int>(shown.size()), &textRect,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        ::BitBlt(canvas.Get(), inner.left, inner.top, innerWidth, innerHeight, text.Get(), 0, 0, SRCINVERT);

        ::BitBlt(screen, 0, 0, width, height, canvas.Get(), 0, 0, SRCCOPY);
    }
    ::EndPaint(gauge, &paint);
}

LRESULT CALLBACK GaugeProcedure(HWND gauge, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            ::SetWindowTextW(gauge, TextOf(0).c_str());
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_PAINT:
            try {
                Paint(gauge);
            } catch (...) {
                // Nothing may pass into the system's frames; the next paint tries again.
                ::ValidateRect(gauge, nullptr);
            }
            return 0;
        case WM_SETFONT:
            ::SetWindowLongPtrW(gauge, FontSlot, static_cast<LONG_PTR>(wParam));
            // A non-zero low word of lParam asks for an immediate redraw; without it the new font
            // shows at the next paint.
            if (LOWORD(lParam) != 0) ::InvalidateRect(gauge, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return ::GetWindowLongPtrW(gauge, FontSlot);
        default:
            return ::DefWindowProcW(gauge, message, wParam, lParam);
    }
}

}  // namespace

void RegisterGaugeClass(HINSTANCE instance) {
    WNDCLASSEXW gaugeClass{};
    gaugeClass.cbSize = sizeof gaugeClass;
    // Any size change repaints the whole gauge, because the fill width and the centred text both
    // depend on the size.
    gaugeClass.style = CS_HREDRAW | CS_VREDRAW;
    gaugeClass.lpfnWndProc = GaugeProcedure;
    // Room for exactly the two slots: the percentage at offset 0 and the font one LONG_PTR further
    // on.
    gaugeClass.cbWndExtra = 2 * static_cast<int>(sizeof(LONG_PTR));
    gaugeClass.hInstance = instance;
    gaugeClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    gaugeClass.lpszClassName = GaugeClassName;
    ::RegisterClassExW(&gaugeClass);
}

void SetGaugePercent(HWND gauge, int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // An unchanged value skips the repaint; 130 is stored as 100, and −5 as 0.
    if (percent == PercentOf(gauge)) return;
    ::SetWindowLongPtrW(gauge, PercentSlot, percent);
    ::SetWindowTextW(gauge, TextOf(percent).c_str());
    ::InvalidateRect(gauge, nullptr, FALSE);
}
