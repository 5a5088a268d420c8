#pragma once
// The operator's console on Linux: the Qt face of the window Form1. It holds the controls
// under their designer names, shows what its core (TForm1, console/console_core.h) tells it
// and hands every widget event to that core. It decides nothing of its own.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "console/console_core.h"
#include "console/console_face.h"
#include "console/console_system.h"
#include "console/qt/error_box.h"
#include "console/qt/open_dialog.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;
class TGauge;
class TMemo;

// What the window reaches outside itself. Left empty, each part takes the program's own:
// the file dialog OpenDialog1, the error box, SteadyClock, the stored settings
// (~/.config/Pelvorinth/ComPort1.reg), /sys and /dev for the port list and /proc for the
// advice on a port that would not open. Tests hand in their own.
struct ConsoleEnvironment {
    std::unique_ptr<LinePort> port;  // becomes ComPort1; required
    ImageFileDialog* imageDialog = nullptr;
    ErrorPresenter* errors = nullptr;
    Clock* clock = nullptr;
    std::string settingsPath;  // a settings file of the caller's instead of the stored settings
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
    std::string procRoot = "/proc";
};

class Form1Window final : public QWidget, public ConsoleFace {
    Q_OBJECT
public:
    explicit Form1Window(ConsoleEnvironment environment, QWidget* parent = nullptr);
    ~Form1Window() override;

    TOpenDialog OpenDialog1;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    TMemo* Memo1;
    QGroupBox* GroupBox4;
    QPushButton* Button3;
    QGroupBox* GroupBox5;
    QPushButton* Button2;
    QPushButton* Button1;
    TGauge* ProgressBar1;
    QStatusBar* StatusBar1;

    // The core this window shows.
    TForm1& Form1() { return *core_; }
    const TForm1& Form1() const { return *core_; }
    // The status bar's single panel.
    QString StatusPanelText() const;

    // ConsoleFace
    void SetButtonCaption(ConsoleButton button, const std::string& caption) override;
    void SetButtonEnabled(ConsoleButton button, bool enabled) override;
    Log& Memo() override;
    void ClearMemo() override;
    void SetGaugePercent(int percent) override;
    void SetStatusText(const std::string& text) override;
    void ShowErrorBox(const std::string& text, const std::string& advice) override;
    std::optional<SetupChoice> ShowSetupDialog(const SetupLists& lists) override;
    std::optional<std::string> ChooseImageFile() override;
    void ProcessPendingEvents() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    QPushButton* Widget(ConsoleButton button) const;

    MessageBoxPresenter messageBox_;
    ErrorPresenter& errors_;
    ImageFileDialog& imageDialog_;
    std::optional<FileConsoleSettings> fileSettings_;
    SystemPortDirectory ports_;
    std::unique_ptr<TForm1> core_;
    QLabel* statusPanel_ = nullptr;
    bool centred_ = false;
};
