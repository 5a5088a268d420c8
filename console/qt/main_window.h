#pragma once
// The operator's console: the window Form1 of class TForm1 with its controls under their
// designer names, and the handlers that make up the Offline / Online / Running / Stopping
// state machine over the three buttons.
#include <QWidget>
#include <memory>
#include <string>

#include "console/com_port.h"
#include "console/error_box.h"
#include "console/open_dialog.h"
#include "programming/clock.h"
#include "programming/run_view.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;
class TGauge;
class TMemo;

// What the window reaches outside itself. Left empty, each part takes the program's own:
// the file dialog OpenDialog1, the error box, SteadyClock, ~/.config/Pelvorinth/ComPort1.reg,
// /sys and /dev for the port list and /proc for the advice on a port that would not open.
// Tests hand in their own.
struct ConsoleEnvironment {
    std::unique_ptr<ComPortDevice> port;  // becomes ComPort1; required
    ImageFileDialog* imageDialog = nullptr;
    ErrorPresenter* errors = nullptr;
    Clock* clock = nullptr;
    std::string settingsPath;
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
    std::string procRoot = "/proc";
};

class TForm1 final : public QWidget, private RunView {
    Q_OBJECT
public:
    explicit TForm1(ConsoleEnvironment environment, QWidget* parent = nullptr);
    ~TForm1() override;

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
    std::unique_ptr<ComPortDevice> ComPort1;

    // The status bar's single panel.
    QString StatusPanelText() const;
    // True from the start of a Program command until its handler returns.
    bool RunInProgress() const { return runInProgress_; }

    void Button2Click();
    void Button1Click();
    void Memo1DblClick();
    void Button3Click();
    void FormCreate();
    void FormCloseQuery(bool& canClose);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetProgress(std::uint32_t value) override;
    void SetAddressText(const std::string& text) override;
    void ProcessPendingEvents() override;

    void CreateControls();
    // Every handler a widget calls goes through here, so no exception reaches Qt.
    void ConnectHandler(QPushButton* button, void (TForm1::*handler)());

    SteadyClock steadyClock_;
    MessageBoxPresenter messageBox_;
    ErrorPresenter& errors_;
    Clock& clock_;
    ImageFileDialog& imageDialog_;
    std::string settingsPath_;
    std::string sysRoot_;
    std::string devRoot_;
    std::string procRoot_;
    QLabel* statusPanel_ = nullptr;
    bool runInProgress_ = false;
    bool centred_ = false;
};
