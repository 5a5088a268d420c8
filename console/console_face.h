#pragma once
// What the console's core asks of the window it drives. A face is the window in one toolkit
// (Qt on Linux, Win32 on Windows, a recording fake in the tests): it shows what the core
// tells it and hands every operator event to the core (TForm1::Click and its siblings). It
// decides nothing of its own.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "image/image_file_dialog.h"

class Log;

enum class ConsoleButton {
    Button1,  // "Подключение" / "Отключение"
    Button2,  // "Настройки"
    Button3,  // "Прошить" / "Остановить"
};

// One of the setup dialog's drop-down lists, from which an item can only be chosen.
struct SetupList {
    std::string label;               // "Port", "Baud rate", ...
    std::vector<std::string> items;  // the texts shown, and stored (the reset's: shown only)
    // What each item is, for a tool tip; empty, or one text per item (empty where the system
    // says nothing).
    std::vector<std::string> tips;
    int selected = -1;  // the current setting's item; -1: none is shown
};

// The lists from top to bottom and in the tab order: Port, Baud rate, Data bits, Stop bits,
// Parity, Flow control, Сброс (the board's reset).
inline constexpr std::size_t SetupListCount = 7;
using SetupLists = std::array<SetupList, SetupListCount>;
// The item each list shows when OK is pressed, in the same order; -1 for a list that shows
// no selection ("Port": an empty or unplugged port the operator did not change; "Сброс": a
// custom sequence in the stored settings, which OK then keeps).
using SetupChoice = std::array<int, SetupListCount>;

// The image's file-open dialog (ImageFileDialog::ChooseImageFile) is the face's too: modal,
// with the filters "*.bin" (first, selected), "*.a90, *.hex" and "*.elf, *.srec, *.s19,
// *.s28, *.s37, *.mot"; the chosen file's full path
// (a typed name of a file that does not exist included), or nothing when cancelled.
class ConsoleFace : public ImageFileDialog {
public:
    virtual void SetButtonCaption(ConsoleButton button, const std::string& caption) = 0;
    virtual void SetButtonEnabled(ConsoleButton button, bool enabled) = 0;

    // Memo1, the log. Its lines live in the face: the operator may type into it.
    virtual Log& Memo() = 0;
    virtual void ClearMemo() = 0;

    // The gauge's whole percentage, 0 to 100. Called only when it changes: the gauge
    // repaints then and at no other time.
    virtual void SetGaugePercent(int percent) = 0;
    // The status bar's one panel ("Адрес: 0x3DF00").
    virtual void SetStatusText(const std::string& text) = 0;

    // The error box, modal: the error icon, OK, the program file's name as caption. `text` is
    // complete (its full stop already added); `advice`, when not empty, are lines of what the
    // operator can do, shown beneath it.
    virtual void ShowErrorBox(const std::string& text, const std::string& advice) = 0;
    // The port's setup dialog, modal, titled "Setup", the lists inside a frame " Settings ",
    // "OK" (the default button) and "Cancel". The choice on OK; nothing on Cancel or close.
    virtual std::optional<SetupChoice> ShowSetupDialog(const SetupLists& lists) = 0;

    // Lets the window handle every pending event, then returns. The core's handlers run
    // nested in here during a run.
    virtual void ProcessPendingEvents() = 0;
};
