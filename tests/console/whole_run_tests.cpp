// One whole run from the window on the termios port against the device simulator on a
// pseudo-terminal: "Прошить", a HEX file from the dialog, the converter beside the tool, all
// 992 blocks, the verdict, "Отключились." and Offline.
#include <QtTest>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "port/line_port.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"
#include "tools/devsim/serial_server.h"
#include "run_fixture.h"
#include "window_bench.h"

// The window on the real line port, its file dialog answering with one image, its clock
// skipping the device's pause.
struct RunWindow {
    ScriptedDialog dialog;
    RecordingErrors errors;
    SkippingClock clock;
    Form1Window window;
    RunWindow(const std::string& image, const std::string& settingsPath) : window(Environment(*this, image, settingsPath)) {
        window.show();
    }

private:
    static ConsoleEnvironment Environment(RunWindow& run, const std::string& image, const std::string& settingsPath) {
        run.dialog.answers.push_back(image);
        ConsoleEnvironment environment;
        environment.port = MakeLinePort();
        environment.imageDialog = &run.dialog;
        environment.errors = &run.errors;
        environment.clock = &run.clock;
        environment.settingsPath = settingsPath;
        return environment;
    }
};

class WholeRunTest : public QObject {
    Q_OBJECT
private slots:
    void programsAHexFileFromTheWindow() {
        QVERIFY(QDir::setCurrent(CONVERTER_DIR));  // StartDir: where hex2bin.exe lies
        QTemporaryDir folder;
        std::vector<std::uint8_t> data(150000);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
        const QString hexPath = folder.filePath("firmware.hex");
        WriteTextFile(hexPath, MakeHex(data));

        PtyPair pty;
        devsim::Options unhurried;
        unhurried.replyDelayMs = 5;  // a reply that beats the tool's input purge is resent
        unhurried.startSilenceMs = 100;  // the start reply well after the purge: it has no resend
        devsim::DeviceSimulator device(pty, unhurried);
        device.Start();
        const std::string settingsPath = WriteSimulatorSettings(folder.path().toStdString(), pty.SlavePath());

        RunWindow run(hexPath.toStdString(), settingsPath);
        QVERIFY(QTest::qWaitForWindowExposed(&run.window));
        Form1Window& window = run.window;
        RecordingErrors& errors = run.errors;

        QTest::mouseClick(window.Button1, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(errors.shown.empty() ? "" : errors.shown.back()), QString());
        QCOMPARE(QString::fromStdString(ControlState(window)), QString("Online"));
        QTest::mouseClick(window.Button3, Qt::LeftButton);

        QCOMPARE(QString::fromStdString(errors.shown.empty() ? "" : errors.shown.back()), QString());
        QCOMPARE(window.ProgressBar1->PercentDone(), 100);
        QCOMPARE(window.StatusPanelText(), QString::fromUtf8("Адрес: 0x0000"));
        QCOMPARE(QString::fromStdString(ControlState(window)), QString("Offline"));
        // The log in the order of a run: the converter's own line between the file's name and
        // what was read, then the run's lines.
        QStringList log;
        for (std::size_t i = 0; i < window.Memo1->LineCount(); ++i)
            log << QString::fromStdString(window.Memo1->LineAt(i));
        QCOMPARE(log.size(), 7);
        QCOMPARE(log[0], QString::fromUtf8("Подключились к ") + QString::fromStdString(pty.SlavePath()) + ".");
        QCOMPARE(log[1], QString::fromUtf8("Загружаю файл: firmware.hex"));
        QCOMPARE(log[2], QString("hex2bin: wrote 150000 bytes to firmware.bin"));
        QCOMPARE(log[3], QString::fromUtf8("Прочитано: 150000 байт"));
        QVERIFY(log[4].startsWith("CRC=0x") && log[4].size() == 10);
        QCOMPARE(log[5], QString::fromUtf8("Программирование успешно завершено."));
        QCOMPARE(log[6], QString::fromUtf8("Отключились."));

        device.Stop();
        const devsim::Records records = device.GetRecords();
        QCOMPARE(records.perBlock.size(), std::size_t{992});
        QCOMPARE(records.startBytes, std::size_t{1});
        const std::vector<std::uint8_t> flash = device.Flash();
        QVERIFY(std::equal(data.begin(), data.end(), flash.begin()));
        QCOMPARE(flash[0x3DFFD], std::uint8_t{0xFF});  // the unused rest stays erased up to the checksum
    }

    // The setting "DTR" resets a board on a serial server whose bootloader listens only for
    // half a second after DTR changes, as devsim --rfc2217 --needs-reset 500 plays it.
    void resetsTheBoardWithTheSettingDtr() {
        QTemporaryDir folder;
        std::vector<std::uint8_t> data(120000);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
        const QString binPath = folder.filePath("firmware.bin");
        {
            std::ofstream out(binPath.toStdString(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        int line[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
        devsim::Options unhurried;
        unhurried.replyDelayMs = 5;
        devsim::DeviceSimulator device(line[0], unhurried);
        devsim::ServerOptions served;
        served.port = "0";
        served.needsReset = std::chrono::milliseconds(500);
        served.resetLine = devsim::ResetLine::Dtr;
        devsim::SerialServer server(served, line[1]);
        device.Start();
        server.Start();
        const std::string settingsPath = WriteSimulatorSettings(folder.path().toStdString(), server.Url());
        std::ofstream(settingsPath, std::ios::app) << "\"Reset\"=\"DTR\"\n";

        RunWindow run(binPath.toStdString(), settingsPath);
        QVERIFY(QTest::qWaitForWindowExposed(&run.window));
        Form1Window& window = run.window;
        RecordingErrors& errors = run.errors;
        QTest::mouseClick(window.Button1, Qt::LeftButton);
        QTest::mouseClick(window.Button3, Qt::LeftButton);

        QCOMPARE(QString::fromStdString(errors.shown.empty() ? "" : errors.shown.back()), QString());
        QCOMPARE(QString::fromStdString(window.Memo1->LineAt(window.Memo1->LineCount() - 2)),
                 QString::fromUtf8("Программирование успешно завершено."));
        server.Stop();
        device.Stop();
        QCOMPARE(server.Records().edges, std::size_t{2});
        QCOMPARE(server.Records().ignoredBytes, std::size_t{0});
        const std::vector<std::uint8_t> flash = device.Flash();
        QVERIFY(std::equal(data.begin(), data.end(), flash.begin()));
        ::close(line[0]);
        ::close(line[1]);
    }
};

QTEST_MAIN(WholeRunTest)
#include "whole_run_tests.moc"
