#include "console/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <filesystem>
#include <stdexcept>

#include "console/gauge.h"
#include "console/memo_log.h"
#include "port/port_list.h"
#include "settings/settings_path.h"
#include "settings/settings_store.h"
#include "console/setup_dialog.h"
#include "image/load_and_program.h"
#include "port/com_port_error.h"
#include "programming/run_state.h"
#include "programming/station.h"

namespace {

QGroupBox* MakeGroupBox(QWidget* parent, const char* title, int left, int top, int width, int height) {
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    box->setGeometry(left, top, width, height);
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* text, int left, int top, int width, int height) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setGeometry(left, top, width, height);
    button->setAutoDefault(false);
    return button;
}

// Marks a Program command as running for as long as its handler has not returned,
// whichever way it leaves.
class RunMark {
public:
    explicit RunMark(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunMark() { flag_ = false; }
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;

private:
    bool& flag_;
};

}  // namespace

TForm1::TForm1(ConsoleEnvironment environment, QWidget* parent)
    : QWidget(parent),
      OpenDialog1(this),
      ComPort1(std::move(environment.port)),
      errors_(environment.errors != nullptr ? *environment.errors : messageBox_),
      clock_(environment.clock != nullptr ? *environment.clock : steadyClock_),
      imageDialog_(environment.imageDialog != nullptr ? *environment.imageDialog : OpenDialog1),
      settingsPath_(environment.settingsPath.empty() ? DefaultSettingsPath() : environment.settingsPath),
      sysRoot_(environment.sysRoot),
      devRoot_(environment.devRoot),
      procRoot_(environment.procRoot) {
    if (!ComPort1) throw std::invalid_argument("TForm1 needs a port");
    CreateControls();
    RunGuarded(errors_, [this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    setWindowTitle(QString::fromUtf8("Программатор для Mega256 V1.1"));
    // A fixed border with the close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(503, 211);
    // The sans-serif face of 11 pixels the layout was drawn for, with Cyrillic letters.
    QFont face(QStringLiteral("DejaVu Sans"));
    face.setStyleHint(QFont::SansSerif);
    face.setPixelSize(11);
    setFont(face);

    GroupBox1 = MakeGroupBox(this, "Статус", 120, 8, 377, 185);
    GroupBox2 = MakeGroupBox(GroupBox1, "Прогресс программирования", 8, 16, 361, 41);
    GroupBox3 = MakeGroupBox(GroupBox1, "Служебные сообщения", 8, 64, 361, 113);
    Memo1 = new TMemo(GroupBox3);
    Memo1->setGeometry(8, 16, 345, 89);
    GroupBox4 = MakeGroupBox(this, "Управление", 8, 8, 105, 81);
    Button3 = MakeButton(GroupBox4, "Прошить", 8, 24, 89, 41);
    GroupBox5 = MakeGroupBox(this, "COM порт", 8, 96, 105, 97);
    Button2 = MakeButton(GroupBox5, "Настройки", 8, 64, 89, 25);
    Button1 = MakeButton(GroupBox5, "Подключение", 8, 24, 89, 25);
    ProgressBar1 = new TGauge(GroupBox2);
    ProgressBar1->setGeometry(8, 16, 345, 20);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setGeometry(0, 192, 503, 19);
    StatusBar1->setSizeGripEnabled(false);
    // The one panel takes the bar's width, so "Адрес: 0x3DF00" is never cut.
    statusPanel_ = new QLabel(QString::fromUtf8("Адрес:"), StatusBar1);
    StatusBar1->addWidget(statusPanel_, 1);

    // In the port's frame Tab reaches "Настройки" before "Подключение".
    setTabOrder(Memo1, Button3);
    setTabOrder(Button3, Button2);
    setTabOrder(Button2, Button1);

    ConnectHandler(Button1, &TForm1::Button1Click);
    ConnectHandler(Button2, &TForm1::Button2Click);
    ConnectHandler(Button3, &TForm1::Button3Click);
    connect(Memo1, &TMemo::DblClick, this, [this] { RunGuarded(errors_, [this] { Memo1DblClick(); }); });
}

void TForm1::ConnectHandler(QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunGuarded(errors_, [this, handler] { (this->*handler)(); }); });
}

QString TForm1::StatusPanelText() const { return statusPanel_->text(); }

void TForm1::FormCreate() {
    StartDir = std::filesystem::current_path().string();
    StopFlag = true;
    Button3->setText(QString::fromUtf8("Прошить"));
    Button3->setEnabled(false);
    // Values read before a failed load stay applied.
    PortSettings settings = ComPort1->Settings();
    const auto apply = qScopeGuard([&] { ComPort1->SetSettings(settings); });
    PortLoadSettings(settingsPath_, SettingsKeyText, settings);
}

void TForm1::Button1Click() {
    if (ComPort1->Connected()) {
        Button1->setText(QString::fromUtf8("Подключение"));
        ComPort1->PortClose();
        Memo1->AppendLine("Отключились.");
        Button3->setEnabled(false);
        Button2->setEnabled(true);
        return;
    }
    try {
        ComPort1->PortOpen();
    } catch (const EComPort& e) {
        // The error box says what failed; beneath it, what the operator can do about it.
        const std::string advice = PortOpenAdviceFor(ComPort1->Port(), e, sysRoot_, procRoot_);
        if (advice.empty()) throw;
        errors_.ShowAdvisedError(e.what(), advice);
        return;
    }
    if (ComPort1->Connected()) {
        Button1->setText(QString::fromUtf8("Отключение"));
        Memo1->AppendLine("Подключились к " + ComPort1->Port() + ".");
        Button3->setEnabled(true);
        Button2->setEnabled(false);
    } else {
        Memo1->AppendLine("Ошибка открытия " + ComPort1->Port() + ".");
    }
}

void TForm1::Button2Click() {
    const std::vector<SerialPortInfo> ports = ListDescribedSerialPorts(sysRoot_, devRoot_);
    PortSettings settings = ComPort1->Settings();
    PortSetupDialog(settings, ports, this);
    ComPort1->SetSettings(settings);
    // Cancel stores too: the settings as they were.
    PortSaveSettings(settingsPath_, SettingsKeyText, ComPort1->Settings());
}

void TForm1::Memo1DblClick() { Memo1->ClearLines(); }

void TForm1::Button3Click() {
    if (!StopFlag) {
        StopFlag = true;
        Button3->setText(QString::fromUtf8("Прошить"));
        ProgressBar1->SetProgress(0);
        Memo1->AppendLine("Программирование прервано");
        Button1->setEnabled(true);
        return;
    }
    // A stop or a close came during the final pause and that run's handler is still
    // finishing: a new run started here would run nested inside it.
    if (runInProgress_) return;

    RunMark mark(runInProgress_);
    Button1->setEnabled(false);
    StopFlag = false;
    Button3->setText(QString::fromUtf8("Остановить"));
    LoadAndProgram(Station{*ComPort1, clock_, *Memo1, *this}, imageDialog_);
    Button1->setEnabled(true);
    StopFlag = true;
    Button3->setText(QString::fromUtf8("Прошить"));
    Button1->click();  // the port is open, so this disconnects
}

void TForm1::FormCloseQuery(bool& /*canClose*/) { StopFlag = true; }

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    RunGuarded(errors_, [this, &canClose] { FormCloseQuery(canClose); });
    if (canClose) event->accept();
    else event->ignore();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_ || screen() == nullptr) return;
    centred_ = true;
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

void TForm1::SetProgress(std::uint32_t value) { ProgressBar1->SetProgress(value); }

void TForm1::SetAddressText(const std::string& text) { statusPanel_->setText(QString::fromStdString(text)); }

void TForm1::ProcessPendingEvents() { QCoreApplication::processEvents(); }
