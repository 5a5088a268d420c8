#pragma once
// The operator's console without a toolkit: the window Form1 of class TForm1 as its handlers
// and state, driving a face (console/console_face.h) that shows it. Here is everything the
// window decides: the Offline / Online / Running / Stopping states and the Abandoned
// condition over the three buttons, the handlers FormCreate, Button1Click, Button2Click,
// Button3Click, Memo1DblClick and FormCloseQuery, the gauge's and the status bar's values,
// the setup dialog's lists and what OK and Cancel do with them, and the error box's text.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/console_face.h"
#include "console/console_system.h"
#include "port/line_port.h"
#include "programming/clock.h"
#include "programming/run_view.h"

class ESettingsStore;
class EInOutError;

// The Russian line beneath a file error's box; "" when there is nothing to add.
std::string FileErrorAdvice(const EInOutError& error);

// The lines beneath the error box of a store that failed: where, why and what to do.
std::string SettingsStoreAdvice(const ESettingsStore& error);

// What the core reaches outside itself. Left empty, each part takes the system's own.
struct ConsoleSystem {
    std::unique_ptr<LinePort> port;          // becomes ComPort1; required
    Clock* clock = nullptr;                  // SteadyClock
    ConsoleSettingsStore* settings = nullptr;  // StoredConsoleSettings
    PortDirectory* ports = nullptr;          // SystemPortDirectory with the system's roots
    std::function<std::string()> currentDirectory;  // CurrentDirectory
};

// A button as the core last set it.
struct ButtonView {
    std::string caption;
    bool enabled = true;
};

// The run sees the window as a RunView (the gauge's value, the status bar's text, the event
// points); tests set the gauge through it as a run does.
class TForm1 final : public RunView {
public:
    // The face must outlive the core. Nothing is shown and no handler runs until Create.
    TForm1(ConsoleFace& face, ConsoleSystem system);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The face's events. Each runs its handler guarded: whatever the handler raises ends it
    // and is shown in the error box, and nothing passes back into the toolkit's frames.
    void Create();  // once the face's controls exist: captions, then FormCreate
    // A click on a button the core has disabled does nothing.
    void Click(ConsoleButton button);
    void MemoDoubleClick();
    // The window asks to close. The answer is always yes. A run in progress stops at its
    // next look at StopFlag; the face keeps its event loop going until the click that
    // started the run has returned (RunInProgress false), then ends the program.
    bool CloseRequested();

    // The handlers under their own names, unguarded: a failure passes out as an exception.
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Memo1DblClick();
    void FormCloseQuery(bool& canClose);

    LinePort& ComPort1() { return *port_; }
    const LinePort& ComPort1() const { return *port_; }
    // True from the start of a Program command until its handler returns.
    bool RunInProgress() const { return runInProgress_; }
    const ButtonView& Button(ConsoleButton button) const;
    // The gauge: its value (0 to AppAreaSize, clamped) and its whole percentage.
    std::uint32_t GaugeValue() const { return gaugeValue_; }
    int GaugePercent() const;
    const std::string& StatusText() const { return statusText_; }

    // The setup dialog's lists for `settings` and the system's ports, each showing the current
    // setting found without regard to letter case; a stored network port is listed first.
    static SetupLists MakeSetupLists(const PortSettings& settings, const std::vector<SerialPortInfo>& ports);
    // `settings` with the lists' chosen items applied in the order Port, baud rate, data
    // bits, stop bits, parity, flow control; a "Port" list with no selection gives an empty name.
    static PortSettings ApplySetupChoice(const PortSettings& settings, const SetupLists& lists,
                                         const SetupChoice& choice);

    // RunView: the value is clamped to the gauge's range; the face hears of the whole
    // percentage only when it changes.
    void SetProgress(std::uint32_t value) override;
    void SetAddressText(const std::string& text) override;
    void ProcessPendingEvents() override;
    // A collection that runs long lets the window breathe too: a click on "Остановить" or a
    // close must not wait for a line that keeps trickling bytes to fall quiet.
    void LookInsideCollection() override;

private:

    void SetCaption(ConsoleButton button, const std::string& caption);
    void SetEnabled(ConsoleButton button, bool enabled);
    void ShowError(const std::string& text, const std::string& advice = {});
    void SettleStoppedRun();
    void Guarded(void (TForm1::*handler)());

    ConsoleFace& face_;
    std::unique_ptr<LinePort> port_;
    SteadyClock steadyClock_;
    StoredConsoleSettings storedSettings_;
    SystemPortDirectory systemPorts_;
    Clock& clock_;
    ConsoleSettingsStore& settings_;
    PortDirectory& ports_;
    std::function<std::string()> currentDirectory_;
    ButtonView buttons_[3];
    std::uint32_t gaugeValue_ = 0;
    std::string statusText_ = "Адрес:";  // as the window is designed
    bool runInProgress_ = false;
    bool closeRequested_ = false;  // the window is being closed: the program ends after this run
};
