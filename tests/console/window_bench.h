#pragma once
// The real Qt window on a fake port, a clock whose pauses cost nothing, an error box that
// records its texts and a file dialog that answers from a script.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <fstream>
#include <optional>

#include "console/qt/gauge.h"
#include "console/qt/main_window.h"
#include "console/qt/memo_log.h"
#include "programming/run_state.h"
#include "tests/console_core/fake_com_port.h"
#include "tests/console_core/fast_clock.h"

class RecordingErrors final : public ErrorPresenter {
public:
    std::vector<std::string> shown;
    std::vector<std::string> advice;  // beside each error, "" where none was given
    void ShowErrorBox(const std::string& text, const std::string& lines) override {
        shown.push_back(text);
        advice.push_back(lines);
    }
};

class ScriptedDialog final : public ImageFileDialog {
public:
    std::deque<std::optional<std::string>> answers;
    int asked = 0;
    std::optional<std::string> ChooseImageFile() override {
        ++asked;
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Runs `action` at the window's next event processing, as a click queued by the operator.
inline void Later(std::function<void()> action) {
    QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
}

inline void WriteTextFile(const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

struct WindowBench {
    QTemporaryDir folder;
    FakeComPort* port = nullptr;  // owned by the window
    FastClock clock;
    RecordingErrors errors;
    ScriptedDialog dialog;
    std::unique_ptr<Form1Window> window;

    QString SettingsPath() const { return folder.filePath("config/Pelvorinth/ComPort1.reg"); }

    // An image file of `size` bytes in the bench's folder; returns its path.
    std::string MakeImage(const char* name, std::size_t size) const {
        const QString path = folder.filePath(name);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
        WriteTextFile(path, bytes);
        return path.toStdString();
    }

    // No /dev by default: the machine's own stable port names stay out of the tests.
    void Create(const std::string& sysRoot = "/nonexistent", const std::string& devRoot = "/nonexistent") {
        auto fake = std::make_unique<FakeComPort>();
        port = fake.get();
        ConsoleEnvironment environment;
        environment.port = std::move(fake);
        environment.imageDialog = &dialog;
        environment.errors = &errors;
        environment.clock = &clock;
        environment.settingsPath = SettingsPath().toStdString();
        environment.sysRoot = sysRoot;
        environment.devRoot = devRoot;
        window = std::make_unique<Form1Window>(std::move(environment));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < window->Memo1->LineCount(); ++i) lines.push_back(window->Memo1->LineAt(i));
        return lines;
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

// The control state the window shows, named as the state table names it.
inline std::string ControlState(const Form1Window& w) {
    const auto text = [](const QPushButton* b) { return b->text().toStdString(); };
    const bool open = w.Form1().ComPort1().Connected();
    const std::string b1 = text(w.Button1), b3 = text(w.Button3);
    const bool e1 = w.Button1->isEnabled(), e2 = w.Button2->isEnabled(), e3 = w.Button3->isEnabled();
    if (!open && StopFlag && b1 == "Подключение" && e1 && e2 && b3 == "Прошить" && !e3) return "Offline";
    const bool running = w.Form1().RunInProgress();
    if (open && StopFlag && b1 == "Отключение" && e1 && !e2 && b3 == "Прошить" && e3 && !running) return "Online";
    // Stopped, the run not yet ended: no button reaches the line until it has.
    if (open && StopFlag && b1 == "Отключение" && !e1 && !e2 && b3 == "Остановить" && !e3 && running)
        return "Stopping";
    if (open && !StopFlag && b1 == "Отключение" && !e1 && !e2 && b3 == "Остановить" && e3)
        return w.Form1().RunInProgress() ? "Running" : "Abandoned";
    return "open=" + std::to_string(open) + " stop=" + std::to_string(StopFlag) + " b1=" + b1 + "/" +
           std::to_string(e1) + " b2=" + std::to_string(e2) + " b3=" + b3 + "/" + std::to_string(e3);
}
