/*
 * Builds the fixed-size Form1 window, wires its widgets to the TForm1 core and carries out the
 * ConsoleFace calls the core makes back. The constructor picks the injected or the default
 * services, hands the port, clock, settings and port directory to the core, builds the controls
 * and only then calls core_->Create(). Each button click and the memo's double click go to the
 * core, which answers through the captions, the memo, the gauge and the status panel. The window
 * closes only when the core agrees.
 */
#include "console/qt/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include "console/qt/gauge.h"
#include "console/qt/memo_log.h"
#include "console/qt/setup_dialog.h"

namespace {

QGroupBox* MakeGroupBox(QWidget* parent, const char* title, int left, int top, int width, int height) {
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    box->setGeometry(left, top, width, height);
    return box;
}

// Auto-default is off, so a focused button does not also take the default-button role.
QPushButton* MakeButton(QWidget* parent, int left, int top, int width, int height) {
    auto* button = new QPushButton(parent);
    button->setGeometry(left, top, width, height);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

Form1Window::Form1Window(ConsoleEnvironment environment, QWidget* parent)
    : QWidget(parent),
      OpenDialog1(this),
      errors_(environment.errors != nullptr ? *environment.errors : messageBox_),
      imageDialog_(environment.imageDialog != nullptr ? *environment.imageDialog : OpenDialog1),
      ports_(environment.sysRoot, environment.devRoot, environment.procRoot) {
    // Without a path fileSettings_ stays empty, and the core receives null settings.
    if (!environment.settingsPath.empty()) fileSettings_.emplace(environment.settingsPath);
    ConsoleSystem system;
    system.port = std::move(environment.port);
    system.clock = environment.clock;
    // These pointers into fileSettings_ and ports_ stay valid for the core's whole life, because
    // core_ is declared after both and so is destroyed first.
    system.settings = fileSettings_ ? &*fileSettings_ : nullptr;
    system.ports = &ports_;
    core_ = std::make_unique<TForm1>(*this, std::move(system));
    CreateControls();
    // The controls exist before Create runs, so whatever the core sets through this face has a
    // widget to reach.
    core_->Create();
}

Form1Window::~Form1Window() = default;

void Form1Window::CreateControls() {
    setWindowTitle(QString::fromUtf8("Программатор для Mega256 V1.1"));
    // A fixed border with the close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The client area is 503×211; the status bar sits at 192 with a height of 19 and ends exactly
    // at 211.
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
    Button3 = MakeButton(GroupBox4, 8, 24, 89, 41);
    GroupBox5 = MakeGroupBox(this, "COM порт", 8, 96, 105, 97);
    Button2 = MakeButton(GroupBox5, 8, 64, 89, 25);
    Button1 = MakeButton(GroupBox5, 8, 24, 89, 25);
    // The gauge leaves 8 pixels on each side of its 361-wide group: 8 + 345 + 8.
    ProgressBar1 = new TGauge(GroupBox2);
    ProgressBar1->setGeometry(8, 16, 345, 20);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setGeometry(0, 192, 503, 19);
    StatusBar1->setSizeGripEnabled(false);
    // The one panel takes the bar's width, so "Адрес: 0x3DF00" is never cut.
    statusPanel_ = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusPanel_, 1);

    // In the port's frame Tab reaches "Настройки" before "Подключение".
    setTabOrder(Memo1, Button3);
    setTabOrder(Button3, Button2);
    setTabOrder(Button2, Button1);

    // The window is each connection's context object, so these lambdas, which use core_, are
    // disconnected when the window is destroyed.
    connect(Button1, &QPushButton::clicked, this, [this] { core_->Click(ConsoleButton::Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { core_->Click(ConsoleButton::Button2); });
    connect(Button3, &QPushButton::clicked, this, [this] { core_->Click(ConsoleButton::Button3); });
    connect(Memo1, &TMemo::DblClick, this, [this] { core_->MemoDoubleClick(); });
}

QPushButton* Form1Window::Widget(ConsoleButton button) const {
    switch (button) {
        case ConsoleButton::Button1: return Button1;
        case ConsoleButton::Button2: return Button2;
        case ConsoleButton::Button3: return Button3;
    }
    // A value outside the three enumerators reaches this return and maps to Button1.
    return Button1;
}

QString Form1Window::StatusPanelText() const { return statusPanel_->text(); }

void Form1Window::SetButtonCaption(ConsoleButton button, const std::string& caption) {
    Widget(button)->setText(QString::fromStdString(caption));
}

void Form1Window::SetButtonEnabled(ConsoleButton button, bool enabled) { Widget(button)->setEnabled(enabled); }

Log& Form1Window::Memo() { return *Memo1; }

void Form1Window::ClearMemo() { Memo1->ClearLines(); }

void Form1Window::SetGaugePercent(int percent) { ProgressBar1->SetPercent(percent); }

void Form1Window::SetStatusText(const std::string& text) { statusPanel_->setText(QString::fromStdString(text)); }

void Form1Window::ShowErrorBox(const std::string& text, const std::string& advice) {
    errors_.ShowErrorBox(text, advice);
}

std::optional<SetupChoice> Form1Window::ShowSetupDialog(const SetupLists& lists) {
    return PortSetupDialog(lists, this);
}

std::optional<std::string> Form1Window::ChooseImageFile() { return imageDialog_.ChooseImageFile(); }

// Runs queued events while a core operation holds the thread, so clicks and a close request can
// arrive re-entrantly in the middle of a run.
void Form1Window::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void Form1Window::closeEvent(QCloseEvent* event) {
    // A run in progress stops at its next look at StopFlag; the application's loop ends once
    // the click that started it has returned.
    if (core_->CloseRequested()) event->accept();
    else event->ignore();
}

void Form1Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // centred_ is set only once a screen has been found, so a show without a screen tries the
    // centring again on the next show.
    if (centred_ || screen() == nullptr) return;
    centred_ = true;
    // frameGeometry includes the title bar and border, so the whole window, not just its client
    // area, is centred on the available desktop.
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}
