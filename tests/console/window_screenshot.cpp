// Saves a picture of the window in the middle of a run for the README:
//   window_screenshot <folder of hex2bin.exe> <picture.png> [--whole-run]
// The real window on the termios port programs a HEX file into the device simulator on a
// pseudo-terminal; at 40 % the window is grabbed and closed, which stops the run. With
// --whole-run the run goes on to its end (the 12 s pause included), the log is printed and
// the window closed: the memory of a whole run can then be measured from outside.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "console/qt/gauge.h"
#include "console/qt/main_window.h"
#include "console/qt/memo_log.h"
#include "port/line_port.h"
#include "run_fixture.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"
#include "window_bench.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const bool wholeRun = argc == 4 && std::string(argv[3]) == "--whole-run";
    if (argc != 3 && !wholeRun) {
        std::fprintf(stderr, "usage: window_screenshot <converter folder> <picture.png> [--whole-run]\n");
        return 2;
    }
    QDir::setCurrent(argv[1]);
    const QString picture = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QTemporaryDir folder;
    std::vector<std::uint8_t> data(180000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
    const QString hexPath = folder.filePath("firmware.hex");
    WriteTextFile(hexPath, MakeHex(data));

    PtyPair pty;
    devsim::DeviceSimulator device(pty, devsim::Options{});
    device.Start();
    ScriptedDialog dialog;
    dialog.answers.push_back(hexPath.toStdString());
    ConsoleEnvironment environment;
    environment.port = MakeLinePort();
    environment.imageDialog = &dialog;
    environment.settingsPath = WriteSimulatorSettings(folder.path().toStdString(), pty.SlavePath());
    Form1Window window(std::move(environment));
    window.show();

    bool saved = false;
    bool started = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!saved && window.ProgressBar1->PercentDone() >= 40) {
            saved = window.grab().save(picture);
            if (!wholeRun) window.close();
        }
        if (wholeRun && started && !window.Form1().RunInProgress()) {
            for (std::size_t i = 0; i < window.Memo1->LineCount(); ++i)
                std::printf("%s\n", window.Memo1->LineAt(i).c_str());
            window.close();
        }
    });
    watch.start(20);
    QTimer::singleShot(300, [&] {
        window.Button1->click();
        started = true;
        window.Button3->click();
    });
    const int code = QApplication::exec();
    return saved ? code : 1;
}
