// Looks into a running program's windows from outside, for the window tests under Wine:
// finds a top-level window by its title, its child controls by class and caption, and
// prints what a test needs (screen rectangles for xdotool, texts, list items, enabled
// states), or posts the messages an operator's click and close would send.
//
//   window_probe windows                      every visible top-level window: title, class, rect
//   window_probe wait TITLE SECONDS           until a visible window TITLE is there
//   window_probe gone TITLE SECONDS           until no window TITLE is left
//   window_probe controls TITLE               every child: class, number, rect, state, text
//   window_probe client TITLE                 the client area: "WIDTH HEIGHT X Y" (X Y on screen)
//   window_probe rect TITLE CLASS SEL         the control's screen rectangle: "X Y WIDTH HEIGHT"
//   window_probe center TITLE CLASS SEL       the screen point in its middle: "X Y"
//   window_probe text TITLE CLASS SEL         its text (a status bar's first part)
//   window_probe wait-text TITLE CLASS SEL PART SECONDS
//                                             until its text holds PART; prints the text
//   window_probe wait-change TITLE CLASS SEL TEXT SECONDS
//                                             until its text is no longer TEXT; prints it
//   window_probe enabled TITLE CLASS SEL      "enabled" (status 0) or "disabled" (status 1)
//   window_probe items TITLE CLASS SEL        a combo box's items, one a line
//   window_probe click TITLE CLASS SEL        posts BM_CLICK to a button
//   window_probe close TITLE                  posts WM_CLOSE to the window
//   window_probe port-free N SECONDS [TITLE]  until no program of this tool holds COMN (once
//                                             one has held it); prints the Unix time then, in
//                                             milliseconds, as `date +%s%3N` prints it. With
//                                             TITLE, posts WM_CLOSE to it once COMN is held and
//                                             prints the milliseconds from then to the release
//
// TITLE "@CLASS" stands for the first visible top-level window of that class ("@#32770", a
// dialog). SEL is a caption (the '&' of an Alt shortcut ignored) or "#N", the N-th control
// of that class, counted from 1 in the order of the window's children. Output is UTF-8 with
// LF line ends. Status 0 when done, 1 for a negative answer or a wait that ran out, 2 when
// a window or control is not there, 3 for a wrong command line.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "port/port_guard.h"
#include "system/wide_text.h"

namespace {

void Print(std::wstring_view text) {
    std::string out = Narrow(text);
    std::string lf;
    lf.reserve(out.size() + 1);
    for (char c : out)
        if (c != '\r') lf += c;
    lf += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lf.data(), static_cast<DWORD>(lf.size()), &written, nullptr);
}

void Fail(std::wstring_view text) {
    std::string out = Narrow(text);
    out += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

// Every message to the other process bounded, so that a hung window fails the test
// instead of holding it.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result)) return -1;
    return static_cast<LRESULT>(result);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// WM_GETTEXT, which Windows carries across processes.
std::wstring TextOf(HWND window) {
    const LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

// A buffer in another process, for the common controls' messages that Windows does not
// carry across processes (SB_GETTEXTW writes to a pointer in its owner's memory).
class RemoteBuffer {
public:
    RemoteBuffer(HWND owner, std::size_t bytes) : bytes_(bytes) {
        DWORD pid = 0;
        GetWindowThreadProcessId(owner, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) memory_ = VirtualAllocEx(process_, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool Ready() const { return memory_ != nullptr; }
    LPARAM Address() const { return reinterpret_cast<LPARAM>(memory_); }
    std::wstring ReadText() const {
        std::wstring text(bytes_ / sizeof(wchar_t), L'\0');
        SIZE_T read = 0;
        if (!ReadProcessMemory(process_, memory_, text.data(), text.size() * sizeof(wchar_t), &read)) return {};
        text.resize(std::wcslen(text.c_str()));
        return text;
    }

private:
    std::size_t bytes_;
    HANDLE process_ = nullptr;
    void* memory_ = nullptr;
};

std::wstring StatusBarText(HWND bar) {
    const LRESULT length = Send(bar, SB_GETTEXTLENGTHW, 0, 0);
    if (length < 0) return {};
    const std::size_t chars = static_cast<std::size_t>(LOWORD(length)) + 1;
    RemoteBuffer buffer(bar, chars * sizeof(wchar_t));
    if (!buffer.Ready()) return TextOf(bar);  // its first part, all WM_GETTEXT gives
    Send(bar, SB_GETTEXTW, 0, buffer.Address());
    return buffer.ReadText();
}

std::wstring ControlText(HWND control) {
    if (ClassOf(control) == STATUSCLASSNAMEW) return StatusBarText(control);
    return TextOf(control);
}

// "&Подключение" reads "Подключение"; "&&" is one '&'.
std::wstring WithoutShortcut(std::wstring_view caption) {
    std::wstring out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == L'&' && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

bool SameClass(const std::wstring& a, std::wstring_view b) {
    return a.size() == b.size() && _wcsnicmp(a.c_str(), b.data(), a.size()) == 0;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

// The visible top-level window TITLE, or with "@CLASS" the first of that class (a dialog
// whose title the system chooses); a hidden one, such as a program's own helper window,
// does not count.
HWND FindTopLevel(const std::wstring& title) {
    struct Search {
        const std::wstring* title;
        HWND found;
    } search{&title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            const std::wstring& wanted = *s->title;
            const bool byClass = wanted.size() > 1 && wanted[0] == L'@';
            const bool match = byClass ? SameClass(ClassOf(window), std::wstring_view(wanted).substr(1))
                                       : TextOf(window) == wanted;
            if (IsWindowVisible(window) && match) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindControl(HWND parent, std::wstring_view className, const std::wstring& selector) {
    int wanted = 0;
    if (selector.size() > 1 && selector[0] == L'#') wanted = _wtoi(selector.c_str() + 1);
    int seen = 0;
    for (HWND child : Children(parent)) {
        if (!SameClass(ClassOf(child), className)) continue;
        ++seen;
        if (wanted > 0 ? seen == wanted : WithoutShortcut(TextOf(child)) == selector) return child;
    }
    return nullptr;
}

std::wstring RectText(const RECT& r) {
    wchar_t text[96];
    swprintf(text, 96, L"%ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return text;
}

// One line of a text without its line breaks, for the listing.
std::wstring OneLine(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    return text;
}

template <typename Test>
bool WaitFor(double seconds, Test test) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    for (;;) {
        if (test()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(100);
    }
}

// The named mutex a process of this tool keeps while it has COMn open.
bool PortHeld(const std::wstring& number) {
    const std::wstring name = PortGuard::NameFor(static_cast<unsigned>(std::wcstoul(number.c_str(), nullptr, 10)));
    HANDLE guard = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (guard == nullptr) return false;
    CloseHandle(guard);
    return true;
}

// The system's clock, which under Wine is the Linux machine's.
long long UnixMilliseconds() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const long long ticks = static_cast<long long>(ULARGE_INTEGER{{now.dwLowDateTime, now.dwHighDateTime}}.QuadPart);
    return (ticks - 116444736000000000LL) / 10000;  // 100 ns units since 1601
}

// Looks every millisecond: the time printed is the release's to within about that.
int PortFree(const std::wstring& number, double seconds, HWND closed) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    bool seenHeld = false;
    long long closedAt = 0;
    while (GetTickCount64() < end) {
        const bool held = PortHeld(number);
        if (held && !seenHeld && closed != nullptr) {
            if (!PostMessageW(closed, WM_CLOSE, 0, 0)) return 2;
            closedAt = UnixMilliseconds();
        }
        seenHeld = seenHeld || held;
        if (seenHeld && !held) {
            Print(std::to_wstring(UnixMilliseconds() - closedAt));
            return 0;
        }
        Sleep(1);
    }
    Fail(seenHeld ? L"COM" + number + L" still held after " + std::to_wstring(seconds) + L" s"
                  : L"COM" + number + L" was never held");
    return 1;
}

int Usage() {
    Fail(L"usage: window_probe windows | wait TITLE SECONDS | gone TITLE SECONDS | controls TITLE | "
         L"client TITLE | rect|center|text|enabled|items|click TITLE CLASS SEL | "
         L"wait-text|wait-change TITLE CLASS SEL TEXT SECONDS | close TITLE | port-free N SECONDS [TITLE]");
    return 3;
}

int ListWindows() {
    EnumWindows(
        [](HWND window, LPARAM) -> BOOL {
            if (!IsWindowVisible(window)) return TRUE;
            RECT r{};
            GetWindowRect(window, &r);
            Print(OneLine(TextOf(window)) + L"\t" + ClassOf(window) + L"\t" + RectText(r));
            return TRUE;
        },
        0);
    return 0;
}

int ListControls(HWND window) {
    std::vector<std::pair<std::wstring, int>> counts;
    for (HWND child : Children(window)) {
        const std::wstring name = ClassOf(child);
        int number = 1;
        bool counted = false;
        for (auto& [seenName, count] : counts)
            if (SameClass(seenName, name)) {
                number = ++count;
                counted = true;
            }
        if (!counted) counts.emplace_back(name, 1);
        RECT r{};
        GetWindowRect(child, &r);
        const std::wstring state = std::wstring(IsWindowEnabled(child) ? L"enabled" : L"disabled") +
                                   (IsWindowVisible(child) ? L"" : L",hidden");
        Print(name + L"\t#" + std::to_wstring(number) + L"\t" + RectText(r) + L"\t" + state + L"\t" +
              OneLine(ControlText(child)));
    }
    return 0;
}

int ComboItems(HWND combo) {
    const LRESULT count = Send(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) continue;
        std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
        Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        item.resize(std::wcslen(item.c_str()));
        Print(item);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::wstring& command = args[0];
    if (command == L"windows") return ListWindows();
    if (args.size() < 2) return Usage();
    if (command == L"port-free" && (args.size() == 3 || args.size() == 4)) {
        HWND closed = args.size() == 4 ? FindTopLevel(args[3]) : nullptr;
        if (args.size() == 4 && closed == nullptr) {
            Fail(L"no window \"" + args[3] + L"\"");
            return 2;
        }
        return PortFree(args[1], _wtof(args[2].c_str()), closed);
    }
    const std::wstring& title = args[1];

    if (command == L"wait" || command == L"gone") {
        if (args.size() != 3) return Usage();
        const bool wantThere = command == L"wait";
        if (WaitFor(_wtof(args[2].c_str()), [&] { return (FindTopLevel(title) != nullptr) == wantThere; }))
            return 0;
        Fail(L"window \"" + title + (wantThere ? L"\" did not appear within " : L"\" still there after ") +
             args[2] + L" s");
        return 1;
    }

    HWND window = FindTopLevel(title);
    if (!window) {
        Fail(L"no window \"" + title + L"\"");
        return 2;
    }
    if (command == L"controls" && args.size() == 2) return ListControls(window);
    if (command == L"close" && args.size() == 2) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
    if (command == L"client" && args.size() == 2) {
        RECT r{};
        GetClientRect(window, &r);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        Print(std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top) + L" " +
              std::to_wstring(origin.x) + L" " + std::to_wstring(origin.y));
        return 0;
    }

    if (args.size() < 4) return Usage();
    HWND control = FindControl(window, args[2], args[3]);
    if (!control) {
        Fail(L"no " + args[2] + L" \"" + args[3] + L"\" in \"" + title + L"\"");
        return 2;
    }
    RECT r{};
    GetWindowRect(control, &r);
    if ((command == L"wait-text" || command == L"wait-change") && args.size() == 6) {
        const bool holds = command == L"wait-text";
        const std::wstring& part = args[4];
        std::wstring text;
        bool found = false;
        WaitFor(_wtof(args[5].c_str()), [&] {
            if (!IsWindow(control)) return true;  // the window went: no use waiting on
            text = ControlText(control);
            found = holds ? text.find(part) != std::wstring::npos : text != part;
            return found;
        });
        Print(text);
        if (!found)
            Fail((holds ? L"no \"" + part + L"\"" : L"still \"" + part + L"\"") + L" after " + args[5] + L" s" +
                 (IsWindow(control) ? L"" : L" (the window went)"));
        return found ? 0 : 1;
    }
    if (args.size() != 4) return Usage();
    if (command == L"rect") {
        Print(RectText(r));
    } else if (command == L"center") {
        Print(std::to_wstring((r.left + r.right) / 2) + L" " + std::to_wstring((r.top + r.bottom) / 2));
    } else if (command == L"text") {
        Print(ControlText(control));
    } else if (command == L"enabled") {
        const bool enabled = IsWindowEnabled(control);
        Print(enabled ? L"enabled" : L"disabled");
        return enabled ? 0 : 1;
    } else if (command == L"items") {
        return ComboItems(control);
    } else if (command == L"click") {
        return PostMessageW(control, BM_CLICK, 0, 0) ? 0 : 2;
    } else {
        return Usage();
    }
    return 0;
}
