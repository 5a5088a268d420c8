#include "console/win/main_window_win.h"

#include <commctrl.h>

#include <exception>
#include <stdexcept>
#include <utility>

#include "console/win/dpi_win.h"
#include "console/win/error_box_win.h"
#include "console/win/gauge_win.h"
#include "console/win/mnemonics.h"
#include "console/win/setup_dialog_win.h"
#include "system/wide_text.h"
#include "system/windows_error_text.h"

namespace {

constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;  // close box only; the frames need the form to paint beneath them
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;
constexpr const wchar_t* FormCaption = L"Программатор для Mega256 V1.1";

// Control numbers; 1 and 2 stay free, the dialog manager sends them for Enter and Esc.
constexpr int FirstControlId = 100;
int IdOf(Control control) { return FirstControlId + static_cast<int>(control); }

HWND MakeChild(HWND parent, HINSTANCE instance, Control control, const wchar_t* className, const wchar_t* text,
               DWORD style, DWORD exStyle = 0) {
    const HWND child = ::CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(control))), instance,
                                         nullptr);
    if (child == nullptr)
        throw std::runtime_error("A control of the window cannot be created: " + WindowsErrorText(::GetLastError()));
    return child;
}

void RegisterFormClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW formClass{};
    formClass.cbSize = sizeof formClass;
    formClass.lpfnWndProc = procedure;
    formClass.hInstance = instance;
    formClass.hIcon = ::LoadIconW(instance, L"MAINICON");
    formClass.hIconSm = static_cast<HICON>(::LoadImageW(instance, L"MAINICON", IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                        ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    formClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    formClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    formClass.lpszClassName = FormClassName;
    ::RegisterClassExW(&formClass);
}

}  // namespace

MainWindowWin::MainWindowWin(HINSTANCE instance, bool fromMenu)
    : instance_(instance), openDialog_(fromMenu, Widen(CurrentDirectory())) {
    RegisterFormClass(instance, Procedure);
    RegisterGaugeClass(instance);
    // Created hidden on the primary screen, whose density then gives its size.
    window_ = ::CreateWindowExW(FormExStyle, FormClassName, FormCaption, FormStyle, 0, 0, ClientWidth, ClientHeight,
                                nullptr, nullptr, instance, this);
    if (window_ == nullptr)
        throw std::runtime_error("The window cannot be created: " + WindowsErrorText(::GetLastError()));
    openDialog_.SetOwner(window_);
    CreateControls();
    Layout(WindowDpi(window_));
}

MainWindowWin::~MainWindowWin() {
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

void MainWindowWin::CreateControls() {
    const HWND w = window_;
    // The frames first: the tab order is the order of creation, and they take no focus.
    constexpr DWORD Frame = BS_GROUPBOX;
    ControlWindow(Control::GroupBox1) = MakeChild(w, instance_, Control::GroupBox1, L"Button", L"Статус", Frame);
    ControlWindow(Control::GroupBox2) =
        MakeChild(w, instance_, Control::GroupBox2, L"Button", L"Прогресс программирования", Frame);
    ControlWindow(Control::GroupBox3) =
        MakeChild(w, instance_, Control::GroupBox3, L"Button", L"Служебные сообщения", Frame);
    ControlWindow(Control::GroupBox4) = MakeChild(w, instance_, Control::GroupBox4, L"Button", L"Управление", Frame);
    ControlWindow(Control::GroupBox5) = MakeChild(w, instance_, Control::GroupBox5, L"Button", L"COM порт", Frame);
    // Then the controls in the tab order: the log, Program, Settings, Connect.
    ControlWindow(Control::Memo1) = CreateMemo(w, IdOf(Control::Memo1), instance_);
    if (ControlWindow(Control::Memo1) == nullptr)
        throw std::runtime_error("The log cannot be created: " + WindowsErrorText(::GetLastError()));
    memoText_.Attach(ControlWindow(Control::Memo1));
    constexpr DWORD Push = WS_TABSTOP | BS_PUSHBUTTON;
    ControlWindow(Control::Button3) = MakeChild(w, instance_, Control::Button3, L"Button", L"", Push);
    ControlWindow(Control::Button2) = MakeChild(w, instance_, Control::Button2, L"Button", L"", Push);
    ControlWindow(Control::Button1) = MakeChild(w, instance_, Control::Button1, L"Button", L"", Push);
    ControlWindow(Control::ProgressBar1) = MakeChild(w, instance_, Control::ProgressBar1, GaugeClassName, L"0%", 0);
    // Placed by the layout, not by the bar itself; no size grip on a window of fixed size.
    ControlWindow(Control::StatusBar1) = MakeChild(w, instance_, Control::StatusBar1, STATUSCLASSNAMEW, L"",
                                                   CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER);
    int rightEdges[1] = {-1};  // one panel, the bar's whole width
    ::SendMessageW(ControlWindow(Control::StatusBar1), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(rightEdges));
    lastFocus_ = ControlWindow(Control::Memo1);
}

void MainWindowWin::Layout(unsigned dpi) {
    // The old font is deleted only once no control uses it any more.
    UniqueGdiObject<HFONT> font = MakeFormFont(dpi);
    for (std::size_t i = 0; i < ControlCount; ++i) {
        const Place place = Scaled(DesignPlace(static_cast<Control>(i)), dpi);
        ::SetWindowPos(controls_[i], nullptr, place.left, place.top, place.width, place.height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
    }
    font_ = std::move(font);
}

int MainWindowWin::Run(TForm1& core, int show) {
    core_ = &core;
    core.Create();
    const unsigned dpi = WindowDpi(window_);
    const SIZE outer = OuterSizeFor(Scaled(ClientWidth, dpi), Scaled(ClientHeight, dpi), FormStyle, FormExStyle, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& screen = monitor.rcMonitor;
    ::SetWindowPos(window_, nullptr, screen.left + (screen.right - screen.left - outer.cx) / 2,
                   screen.top + (screen.bottom - screen.top - outer.cy) / 2, outer.cx, outer.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window_, show == SW_HIDE ? SW_SHOWNORMAL : show);
    ::UpdateWindow(window_);
    ::SetFocus(lastFocus_);

    MSG message;
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) return 1;
        if (window_ != nullptr && ::IsDialogMessageW(window_, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

void MainWindowWin::ProcessPendingEvents() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop in Run, once the handler that is running has returned.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (window_ != nullptr && ::IsDialogMessageW(window_, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

HWND MainWindowWin::ButtonWindow(ConsoleButton button) const {
    switch (button) {
        case ConsoleButton::Button1: return controls_[static_cast<std::size_t>(Control::Button1)];
        case ConsoleButton::Button2: return controls_[static_cast<std::size_t>(Control::Button2)];
        case ConsoleButton::Button3: return controls_[static_cast<std::size_t>(Control::Button3)];
    }
    return nullptr;
}

void MainWindowWin::SetButtonCaption(ConsoleButton button, const std::string& caption) {
    ::SetWindowTextW(ButtonWindow(button), Widen(WithMnemonic(caption)).c_str());
}

void MainWindowWin::SetButtonEnabled(ConsoleButton button, bool enabled) {
    const HWND control = ButtonWindow(button);
    const bool hadFocus = ::GetFocus() == control;
    ::EnableWindow(control, enabled ? TRUE : FALSE);
    // A disabled control cannot keep the keyboard: it goes on to the next one.
    if (!enabled && hadFocus) ::SetFocus(::GetNextDlgTabItem(window_, control, FALSE));
}

void MainWindowWin::SetGaugePercent(int percent) { ::SetGaugePercent(ControlWindow(Control::ProgressBar1), percent); }

void MainWindowWin::SetStatusText(const std::string& text) {
    ::SendMessageW(ControlWindow(Control::StatusBar1), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

void MainWindowWin::ShowErrorBox(const std::string& text, const std::string& advice) {
    ::ShowErrorBox(window_, text, advice);
}

std::optional<SetupChoice> MainWindowWin::ShowSetupDialog(const SetupLists& lists) {
    return RunSetupDialog(instance_, window_, lists);
}

void MainWindowWin::OnCommand(WORD id, WORD code) {
    if (core_ == nullptr) return;
    const HandlerMark mark(handlersRunning_);
    int control = id - FirstControlId;
    if (id == IDOK) {
        // Enter: the dialog manager asks the window for its default button, which it has
        // none of; the button that has the focus is pressed, as Space would press it.
        const HWND focus = ::GetFocus();
        for (const Control button : {Control::Button1, Control::Button2, Control::Button3})
            if (focus == ControlWindow(button) && ::IsWindowEnabled(focus)) control = static_cast<int>(button);
        code = BN_CLICKED;
    }
    if (control == static_cast<int>(Control::Memo1)) {
        if (code == MemoDoubleClick) core_->MemoDoubleClick();
    } else if (code == BN_CLICKED) {
        if (control == static_cast<int>(Control::Button1)) core_->Click(ConsoleButton::Button1);
        else if (control == static_cast<int>(Control::Button2)) core_->Click(ConsoleButton::Button2);
        else if (control == static_cast<int>(Control::Button3)) core_->Click(ConsoleButton::Button3);
    }
}

void MainWindowWin::OnClose() {
    if (core_ != nullptr) {
        core_->CloseRequested();
        if (core_->RunInProgress()) {
            // The run stops at its next look at the stop flag, closes the port and returns;
            // the window goes then. It is not hidden before: under Wine with no window
            // manager a hide waits 2 s for one to answer, and the run and its port with it.
            // Meanwhile it takes no more input.
            closing_ = true;
            ::EnableWindow(window_, FALSE);
            return;
        }
        if (handlersRunning_ > 0) {
            // A handler whose dialog or error box is open: the program ends once it has
            // returned, and its window stays until then.
            closing_ = true;
            ::ShowWindow(window_, SW_HIDE);
            return;
        }
    }
    ::DestroyWindow(window_);
}

void MainWindowWin::AfterEvent() {
    if (closing_ && handlersRunning_ == 0 && core_ != nullptr && !core_->RunInProgress() && window_ != nullptr) {
        closing_ = false;
        ::DestroyWindow(window_);
    }
}

LRESULT MainWindowWin::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                if (const HWND focus = ::GetFocus(); focus != nullptr && ::IsChild(window_, focus)) lastFocus_ = focus;
            }
            break;
        case WM_SETFOCUS:
            if (lastFocus_ != nullptr && ::IsWindowEnabled(lastFocus_)) ::SetFocus(lastFocus_);
            return 0;
        case WM_DPICHANGED: {
            const unsigned dpi = HIWORD(wParam);
            Layout(dpi);
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            const SIZE outer =
                OuterSizeFor(Scaled(ClientWidth, dpi), Scaled(ClientHeight, dpi), FormStyle, FormExStyle, dpi);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, outer.cx, outer.cy,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            window_ = nullptr;
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK MainWindowWin::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<MainWindowWin*>(create->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindowWin*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ != window) return ::DefWindowProcW(window, message, wParam, lParam);
    try {
        const LRESULT result = self->Handle(message, wParam, lParam);
        if (message == WM_COMMAND) self->AfterEvent();
        return result;
    } catch (const std::exception& e) {
        // The core guards its own handlers; this is the face's own failure (out of memory).
        ::ShowErrorBox(window, e.what(), {});
        return 0;
    } catch (...) {
        return 0;
    }
}
