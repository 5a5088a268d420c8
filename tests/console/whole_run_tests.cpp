// One whole run from the window on the termios port against the device simulator on a
// pseudo-terminal: "Прошить", a HEX file from the dialog, the converter beside the tool, all
// 992 blocks, the verdict, "Отключились." and Offline.
#include <QtTest>
#include <chrono>

#include "console/termios_com_port.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"
#include "window_bench.h"

namespace {

// Real time for reply collection; the 12 s pause passes at once.
class SkippingClock final : public Clock {
public:
    std::uint32_t TickCount() override { return real_.TickCount() + skipped_; }
    void Sleep(std::uint32_t milliseconds) override { skipped_ += milliseconds; }

private:
    SteadyClock real_;
    std::uint32_t skipped_ = 0;
};

// Intel HEX text for `data` at address 0, 16 bytes a record, with extended linear addresses.
std::string MakeHex(const std::vector<std::uint8_t>& data) {
    std::string text;
    const auto record = [&text](std::uint8_t type, std::uint16_t address, const std::uint8_t* bytes, std::size_t n) {
        std::uint8_t sum = static_cast<std::uint8_t>(n + (address >> 8) + (address & 0xFF) + type);
        char head[16];
        std::snprintf(head, sizeof head, ":%02zX%04X%02X", n, address, type);
        text += head;
        for (std::size_t i = 0; i < n; ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
            text += byte;
            sum = static_cast<std::uint8_t>(sum + bytes[i]);
        }
        char tail[8];
        std::snprintf(tail, sizeof tail, "%02X\r\n", static_cast<std::uint8_t>(-sum) & 0xFF);
        text += tail;
    };
    for (std::size_t at = 0; at < data.size(); at += 16) {
        if (at % 0x10000 == 0) {
            const std::uint8_t upper[2] = {static_cast<std::uint8_t>(at >> 24), static_cast<std::uint8_t>(at >> 16)};
            record(0x04, 0, upper, 2);
        }
        record(0x00, static_cast<std::uint16_t>(at & 0xFFFF), &data[at], std::min<std::size_t>(16, data.size() - at));
    }
    record(0x01, 0, nullptr, 0);
    return text;
}

}  // namespace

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
        devsim::DeviceSimulator device(pty, devsim::Options{});
        device.Start();
        const QString settingsPath = folder.filePath("Pelvorinth/ComPort1.reg");
        WriteTextFile(settingsPath, "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"" + pty.SlavePath() +
                                        "\"\n\"BaudRate\"=\"115200\"\n");

        ScriptedDialog dialog;
        dialog.answers.push_back(hexPath.toStdString());
        RecordingErrors errors;
        SkippingClock clock;
        ConsoleEnvironment environment;
        environment.port = MakeTermiosComPort();
        environment.imageDialog = &dialog;
        environment.errors = &errors;
        environment.clock = &clock;
        environment.settingsPath = settingsPath.toStdString();
        TForm1 window(std::move(environment));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(window.Button1, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(errors.shown.empty() ? "" : errors.shown.back()), QString());
        QCOMPARE(QString::fromStdString(ControlState(window)), QString("Online"));
        QTest::mouseClick(window.Button3, Qt::LeftButton);

        QCOMPARE(QString::fromStdString(errors.shown.empty() ? "" : errors.shown.back()), QString());
        QCOMPARE(window.ProgressBar1->PercentDone(), 100);
        QCOMPARE(window.StatusPanelText(), QString::fromUtf8("Адрес: 0x0000"));
        QCOMPARE(QString::fromStdString(ControlState(window)), QString("Offline"));
        const std::size_t lines = window.Memo1->LineCount();
        QVERIFY(lines >= 5);
        QCOMPARE(QString::fromStdString(window.Memo1->LineAt(1)), QString::fromUtf8("Загружаю файл: firmware.hex"));
        QCOMPARE(QString::fromStdString(window.Memo1->LineAt(lines - 2)),
                 QString::fromUtf8("Программирование успешно завершено."));
        QCOMPARE(QString::fromStdString(window.Memo1->LineAt(lines - 1)), QString::fromUtf8("Отключились."));

        device.Stop();
        const devsim::Records records = device.GetRecords();
        QCOMPARE(records.perBlock.size(), std::size_t{992});
        QCOMPARE(records.startBytes, std::size_t{1});
        const std::vector<std::uint8_t> flash = device.Flash();
        QVERIFY(std::equal(data.begin(), data.end(), flash.begin()));
        QCOMPARE(flash[0x3DFFD], std::uint8_t{0xFF});  // the unused rest stays erased up to the checksum
    }
};

QTEST_MAIN(WholeRunTest)
#include "whole_run_tests.moc"
