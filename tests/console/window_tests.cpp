// The window driven through its buttons: the control states and their transitions, the log,
// the gauge, the layout, and the setup dialog with the settings file behind it.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "console/setup_dialog.h"
#include "image/converter_lines.h"
#include "window_bench.h"

namespace {

const std::string kSettings =
    "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"ttyFAKE0\"\n\"BaudRate\"=\"115200\"\n";
const std::string kConnected = "Подключились к ttyFAKE0.";
const std::string kLoading = "Загружаю файл: image.bin";
const std::string kRead = "Прочитано: 200000 байт";
const std::string kCrc = "CRC=0x*";  // a trailing * matches any rest
const std::string kDone = "Программирование успешно завершено.";
const std::string kStopped = "Программирование прервано";
const std::string kOff = "Отключились.";

struct StateCase {
    const char* name;
    std::string settings = kSettings;
    // What the operator does; it may note what it sees on the way in `seen`.
    std::function<void(WindowBench&, std::vector<std::string>& seen)> drive;
    std::vector<std::string> seen;
    std::string state;
    std::vector<std::string> log;
    std::vector<std::string> errors;
};

void StartRun(WindowBench& b) {
    b.dialog.answers.push_back(b.MakeImage("image.bin", 200000));
    b.Click(b.window->Button1);
    b.Click(b.window->Button3);
}

std::string Seen(WindowBench& b, const char* when) {
    return std::string(when) + ": " + ControlState(*b.window) + ", " +
           std::to_string(b.window->ProgressBar1->PercentDone()) + "%";
}

const std::vector<StateCase>& StateCases() {
    static const std::vector<StateCase> cases = {
        {"start", kSettings, [](WindowBench&, auto&) {}, {}, "Offline", {}, {}},
        {"start with a settings load that fails",
         "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"ttyFAKE0\"\n\"BaudRate\"=\"Custom\"\n",
         [](WindowBench&, auto&) {}, {}, "Offline", {}, {"Failed to load settings."}},
        {"connect", kSettings, [](WindowBench& b, auto&) { b.Click(b.window->Button1); }, {}, "Online",
         {kConnected}, {}},
        {"connect to a missing port", kSettings,
         [](WindowBench& b, auto&) {
             b.port->openResult = FakeComPort::OpenResult::Raises;
             b.Click(b.window->Button1);
         },
         {}, "Offline", {}, {"Unable to open com port (win error code: 2)"}},
        {"connect, port still closed", kSettings,
         [](WindowBench& b, auto&) {
             b.port->openResult = FakeComPort::OpenResult::StaysClosed;
             b.Click(b.window->Button1);
         },
         {}, "Offline", {"Ошибка открытия ttyFAKE0."}, {}},
        {"disconnect", kSettings,
         [](WindowBench& b, auto&) {
             b.Click(b.window->Button1);
             b.Click(b.window->Button1);
         },
         {}, "Offline", {kConnected, kOff}, {}},
        {"disconnect that fails", kSettings,
         [](WindowBench& b, auto&) {
             b.Click(b.window->Button1);
             b.port->closeRaises = true;
             b.Click(b.window->Button1);
         },
         {}, "open=1 stop=1 b1=Подключение/1 b2=0 b3=Прошить/1", {kConnected},
         {"PurgeComm function failed (win error code: 5)"}},
        {"program, dialog cancelled", kSettings,
         [](WindowBench& b, auto&) {
             b.Click(b.window->Button1);
             b.Click(b.window->Button3);
         },
         {}, "Offline", {kConnected, kOff}, {}},
        {"program a file that is too short", kSettings,
         [](WindowBench& b, auto&) {
             b.dialog.answers.push_back(b.MakeImage("short.bin", 100000));
             b.Click(b.window->Button1);
             b.Click(b.window->Button3);
         },
         {}, "Offline", {kConnected, "Загружаю файл: short.bin", "Слишком короткий файл!", kOff}, {}},
        {"run to its end", kSettings,
         [](WindowBench& b, auto& seen) {
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet == 1) Later([&b, &seen] { seen.push_back(Seen(b, "while sending")); });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets, " + std::to_string(b.port->startBytes) +
                            " start byte, " + b.window->StatusPanelText().toStdString());
         },
         {"while sending: Running, 0%", "992 packets, 1 start byte, Адрес: 0x0000"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kDone, kOff}, {}},
        {"stop while blocks are sent", kSettings,
         [](WindowBench& b, auto& seen) {
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet == 300)
                     Later([&b, &seen] {
                         b.Click(b.window->Button3);
                         seen.push_back(Seen(b, "after the stop"));
                     });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets, " + std::to_string(b.port->startBytes) +
                            " start bytes");
         },
         {"after the stop: Stopping, 0%", "300 packets, 0 start bytes"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kStopped, kOff}, {}},
        {"stop during the pause", kSettings,
         [](WindowBench& b, auto& seen) {
             b.clock.onSleep = [&b, &seen](int sleep) {
                 if (sleep == 3)
                     Later([&b, &seen] {
                         b.Click(b.window->Button3);
                         seen.push_back(Seen(b, "after the stop"));
                     });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.clock.sleeps) + " sleeps, " + std::to_string(b.port->startBytes) +
                            " start byte");
         },
         {"after the stop: Stopping, 0%", "12 sleeps, 1 start byte"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kStopped, kOff}, {}},
        {"program clicked again during the pause after a stop", kSettings,
         [](WindowBench& b, auto& seen) {
             b.clock.onSleep = [&b](int sleep) {
                 if (sleep == 3) Later([&b] { b.Click(b.window->Button3); });
                 if (sleep == 5) Later([&b] { b.Click(b.window->Button3); });  // reads "Прошить" again
             };
             StartRun(b);
             seen.push_back("asked for a file " + std::to_string(b.dialog.asked) + " time");
         },
         {"asked for a file 1 time"}, "Offline", {kConnected, kLoading, kRead, kCrc, kStopped, kOff}, {}},
        {"disconnect during the pause after a stop", kSettings,
         [](WindowBench& b, auto& seen) {
             b.clock.onSleep = [&b](int sleep) {
                 if (sleep == 3) Later([&b] { b.Click(b.window->Button3); });
                 if (sleep == 5) Later([&b] { b.Click(b.window->Button1); });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->startBytes) + " start bytes");
         },
         {"0 start bytes"}, "Offline", {kConnected, kLoading, kRead, kCrc, kStopped, kOff},
         {"TransmitCommChar function failed (win error code: 6)"}},
        {"close the window during a run", kSettings,
         [](WindowBench& b, auto& seen) {
             b.port->onPacket = [&b](int packet) {
                 if (packet == 10) Later([&b] { b.window->close(); });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets, visible " +
                            std::to_string(b.window->isVisible()));
         },
         {"10 packets, visible 0"}, "Offline", {kConnected, kLoading, kRead, kCrc, kOff}, {}},
        {"failure mid-run, then Остановить", kSettings,
         [](WindowBench& b, auto& seen) {
             b.port->writeFailsAtPacket = 20;
             StartRun(b);
             seen.push_back(Seen(b, "after the failure"));
             b.Click(b.window->Button3);
         },
         {"after the failure: Abandoned, 1%"}, "Online", {kConnected, kLoading, kRead, kCrc, kStopped},
         {"WriteFile function failed (win error code: 5)"}},
        {"double click on the log during a run", kSettings,
         [](WindowBench& b, auto&) {
             b.port->onPacket = [&b](int packet) {
                 if (packet == 500) Later([&b] { QTest::mouseDClick(b.window->Memo1->viewport(), Qt::LeftButton); });
             };
             StartRun(b);
         },
         {}, "Offline", {kDone, kOff}, {}},
    };
    return cases;
}

bool LogMatches(const std::vector<std::string>& log, const std::vector<std::string>& expected) {
    if (log.size() != expected.size()) return false;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string& e = expected[i];
        const bool prefix = !e.empty() && e.back() == '*';
        if (prefix ? log[i].rfind(e.substr(0, e.size() - 1), 0) != 0 : log[i] != e) return false;
    }
    return true;
}

QString Joined(const std::vector<std::string>& lines) {
    QStringList list;
    for (const auto& l : lines) list << QString::fromStdString(l);
    return list.join(" | ");
}

QComboBox* Box(QWidget* dialog, const char* name) { return dialog->findChild<QComboBox*>(name); }

// Answers the setup dialog once it is up: `act` looks at it and chooses, then OK or Cancel.
void AnswerSetupDialog(std::function<void(TComSetupFrm*)> act, bool ok) {
    QTimer::singleShot(0, [act = std::move(act), ok] {
        auto* dialog = qobject_cast<TComSetupFrm*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        act(dialog);
        if (ok) dialog->accept();
        else dialog->reject();
    });
}

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(no file)";
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void stateTable_data() {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < StateCases().size(); ++i) QTest::newRow(StateCases()[i].name) << static_cast<int>(i);
    }

    void stateTable() {
        QFETCH(int, row);
        const StateCase& c = StateCases()[static_cast<std::size_t>(row)];
        WindowBench b;
        WriteTextFile(b.SettingsPath(), c.settings);
        b.Create();
        std::vector<std::string> seen;
        c.drive(b, seen);
        QCOMPARE(Joined(seen), Joined(c.seen));
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString::fromStdString(c.state));
        QVERIFY2(LogMatches(b.Log(), c.log), qPrintable(Joined(b.Log())));
        QCOMPARE(Joined(b.errors.shown), Joined(c.errors));
    }

    void secondRunShowsTheLastGaugeUntilItsFirstBlock() {
        WindowBench b;
        WriteTextFile(b.SettingsPath(), kSettings);
        b.Create();
        StartRun(b);
        QCOMPARE(b.window->ProgressBar1->PercentDone(), 100);
        std::vector<int> seen;
        b.port->onPacket = [&](int packet) {
            if (packet == 993) seen.push_back(b.window->ProgressBar1->PercentDone());
        };
        StartRun(b);
        QCOMPARE(seen, std::vector<int>{100});
        QCOMPARE(b.window->StatusPanelText(), QString::fromUtf8("Адрес: 0x0000"));
    }

    void layoutAndTabOrder() {
        WindowBench b;
        b.Create();
        TForm1& w = *b.window;
        QCOMPARE(w.windowTitle(), QString::fromUtf8("Программатор для Mega256 V1.1"));
        QCOMPARE(w.size(), QSize(503, 211));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.Button2->geometry(), QRect(8, 64, 89, 25));
        QCOMPARE(w.Button1->geometry(), QRect(8, 24, 89, 25));
        QCOMPARE(w.ProgressBar1->geometry(), QRect(8, 16, 345, 20));
        QCOMPARE(w.Memo1->mapTo(&w, QPoint(0, 0)), QPoint(120 + 8 + 8, 8 + 64 + 16));
        QCOMPARE(w.StatusBar1->geometry(), QRect(0, 192, 503, 19));
        QCOMPARE(w.StatusPanelText(), QString::fromUtf8("Адрес:"));
        QVERIFY(QFontInfo(w.font()).pixelSize() == 11);
        QVERIFY(QFontMetrics(w.font()).inFont(QChar(0x0416)));  // Ж
        QList<QWidget*> tabStops;
        for (QWidget* at = w.Memo1; tabStops.size() < 4; at = at->nextInFocusChain())
            if (at->focusPolicy() & Qt::TabFocus) tabStops << at;
        QCOMPARE(tabStops, (QList<QWidget*>{w.Memo1, w.Button3, w.Button2, w.Button1}));
        // The whole address fits into the one panel.
        w.Memo1->AppendLine("x");  // any change; the panel is what matters
        QStatusBar* bar = w.StatusBar1;
        auto* panel = bar->findChild<QLabel*>();
        panel->setText(QString::fromUtf8("Адрес: 0x3DF00"));
        QVERIFY(panel->width() >= panel->fontMetrics().horizontalAdvance(panel->text()));
    }

    void gaugeClampsAndRepaintsOnWholePercents() {
        TGauge gauge;
        gauge.SetProgress(2539);  // 0.99 %
        QCOMPARE(gauge.PercentDone(), 0);
        QCOMPARE(gauge.RepaintRequests(), 0);
        gauge.SetProgress(2540);
        QCOMPARE(gauge.PercentDone(), 1);
        gauge.SetProgress(2600);
        QCOMPARE(gauge.RepaintRequests(), 1);
        gauge.SetProgress(1u << 30);
        QCOMPARE(gauge.Progress(), 253952u);
        QCOMPARE(gauge.PercentDone(), 100);
        // The text inverts what lies beneath it: white over silver reads as dark, over navy as light.
        gauge.resize(345, 20);
        gauge.SetProgress(253952 / 2 + 2000);
        const QImage image = gauge.grab().toImage();
        bool darkOnSilver = false, lightOnNavy = false;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, 10);
            darkOnSilver |= x > 172 && c == QColor(0x3F, 0x3F, 0x3F);
            lightOnNavy |= x < 172 && c == QColor(0xFF, 0xFF, 0x7F);
        }
        QVERIFY(darkOnSilver);
        QVERIFY(lightOnNavy);
    }

    void memoIsALog() {
        TMemo memo;
        QCOMPARE(memo.LineCount(), std::size_t{0});
        memo.AppendLines({"one", "two", "three"});
        memo.DeleteLine(2);
        memo.DeleteLine(0);
        memo.AppendLine("four");
        QCOMPARE(memo.LineCount(), std::size_t{2});
        QCOMPARE(QString::fromStdString(memo.LineAt(0)), QString("two"));
        QCOMPARE(QString::fromStdString(memo.LineAt(1)), QString("four"));
        QCOMPARE(memo.toPlainText(), QString("two\nfour"));
        memo.DeleteLine(1);
        memo.DeleteLine(0);
        QCOMPARE(memo.LineCount(), std::size_t{0});
        QVERIFY(!memo.isReadOnly());
        QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }

    // The converter's output joined into the window's own log piece by piece: a character cut
    // between two pieces shows whole; bytes that never make a character show as U+FFFD.
    void memoRejoinsACharacterCutBetweenPieces_data() {
        QTest::addColumn<QStringList>("pieces");  // Latin-1 strings standing for raw bytes
        QTest::addColumn<QStringList>("shown");   // the log's lines after the tool's own one
        const auto bytes = [](const char* raw) { return QString::fromLatin1(raw); };
        const auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
        QTest::newRow("two-byte character cut in two")
            << QStringList{bytes("hex2bin: \xD0\xBF\xD1"), bytes("\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0\n")}
            << QStringList{text("hex2bin: прошивка")};
        QTest::newRow("three-byte character over three pieces")
            << QStringList{bytes("cost \xE2"), bytes("\x82"), bytes("\xAC 5\r\nnext")}
            << QStringList{text("cost € 5"), "next"};
        QTest::newRow("a line of earlier pieces ends in a cut character, the next one completes its own")
            << QStringList{bytes("a\xD1\n"), bytes("b\xD1"), bytes("\x80")}
            << QStringList{text("a\xEF\xBF\xBD"), text("bр")};
        QTest::newRow("a cut character that never completes")
            << QStringList{bytes("hex2bin: \xD0\xBF\xD1"), bytes("\n"), bytes("done")}
            << QStringList{text("hex2bin: п\xEF\xBF\xBD"), "done"};
        QTest::newRow("bytes that are no UTF-8, joined")
            << QStringList{bytes("\xFF"), bytes("\xFE x")} << QStringList{text("\xEF\xBF\xBD\xEF\xBF\xBD x")};
    }
    void memoRejoinsACharacterCutBetweenPieces() {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, shown);
        TMemo memo;
        memo.AppendLine("Загружаю файл: main.hex");
        std::string previous;
        for (const QString& piece : pieces) {
            const QByteArray raw = piece.toLatin1();
            const std::string chunk(raw.constData(), static_cast<std::size_t>(raw.size()));
            JoinChunkIntoLog(previous, chunk, memo);
            previous = chunk;
        }
        QCOMPARE(memo.toPlainText(), (QStringList{QString::fromUtf8("Загружаю файл: main.hex")} << shown).join('\n'));
    }

    // The bytes of a line that is no UTF-8 stay with that line when others go, and an edit by the
    // operator wins over them.
    void memoKeepsTheBytesOfEachLine() {
        TMemo memo;
        memo.AppendLines({"a\xD1", "b\xD1", "c\xD1", "d\xD1"});
        memo.DeleteLine(0);
        memo.DeleteLine(1);
        QCOMPARE(memo.LineCount(), std::size_t{2});
        QVERIFY(memo.LineAt(0) == "b\xD1");
        QVERIFY(memo.LineAt(1) == "d\xD1");
        memo.DeleteLine(1);
        QVERIFY(memo.LineAt(0) == "b\xD1");
        QTextCursor cursor(memo.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText("!");
        QVERIFY(memo.LineAt(0) == "b\xEF\xBF\xBD!");
    }

    void setupOnFirstStartThenNextStartLoadsIt() {
        WindowBench b;
        const QString sys = MakeSys(b, {"ttyUSB0", "ttyACM0"});
        b.Create(sys.toStdString());
        QStringList shown;
        AnswerSetupDialog(
            [&](TComSetupFrm* d) {
                for (const char* name : {"PortBox", "BaudRateBox", "DataBitsBox", "StopBitsBox", "ParityBox", "FlowControlBox"})
                    shown << Box(d, name)->currentText();
                QCOMPARE(d->windowTitle(), QString("Setup"));
                QCOMPARE(Box(d, "PortBox")->count(), 2);
                QCOMPARE(Box(d, "PortBox")->itemText(0), QString("ttyACM0"));
                QVERIFY(!Box(d, "PortBox")->isEditable());
                QCOMPARE(Box(d, "BaudRateBox")->count(), 16);
                QCOMPARE(Box(d, "BaudRateBox")->itemText(0), QString("Custom"));
                QCOMPARE(Box(d, "BaudRateBox")->itemText(15), QString("256000"));
                QCOMPARE(Box(d, "StopBitsBox")->itemText(1), QString("1.5"));
                QCOMPARE(Box(d, "FlowControlBox")->count(), 4);
                auto* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                QVERIFY(ok->isDefault());
                Box(d, "PortBox")->setCurrentText("ttyUSB0");
                Box(d, "BaudRateBox")->setCurrentText("115200");
            },
            true);
        b.Click(b.window->Button2);
        QCOMPARE(shown.join(","), QString(",9600,8,1,None,None"));
        QCOMPARE(ReadText(b.SettingsPath()),
                 QString::fromUtf8("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n"
                                   "\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n"
                                   "\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n"));
        b.window.reset();
        b.Create(sys.toStdString());
        QCOMPARE(QString::fromStdString(b.port->Settings().Port), QString("ttyUSB0"));
        QCOMPARE(b.port->Settings().BaudRate, br115200);
    }

    void setupCancelStoresTheFallbacks() {
        WindowBench b;
        b.Create(MakeSys(b, {"ttyS0"}).toStdString());
        AnswerSetupDialog([](TComSetupFrm* d) { Box(d, "BaudRateBox")->setCurrentText("57600"); }, false);
        b.Click(b.window->Button2);
        const QString text = ReadText(b.SettingsPath());
        QVERIFY2(text.contains("\"Port\"=\"\"\n\"BaudRate\"=\"9600\"\n"), qPrintable(text));
        QCOMPARE(b.errors.shown.size(), std::size_t{0});
    }

    void setupPreselectsWithoutRegardToCase() {
        WindowBench b;
        WriteTextFile(b.SettingsPath(), "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"TTYUSB0\"\n"
                                        "\"BaudRate\"=\"custom\"\n\"CustomBaudRate\"=dword:0001e848\n"
                                        "\"Parity\"=\"space\"\n\"FlowControl\"=\"hardware\"\n");
        b.Create(MakeSys(b, {"ttyUSB0"}).toStdString());
        QStringList shown;
        AnswerSetupDialog(
            [&](TComSetupFrm* d) {
                for (const char* name : {"PortBox", "BaudRateBox", "ParityBox", "FlowControlBox"})
                    shown << Box(d, name)->currentText();
            },
            true);
        b.Click(b.window->Button2);
        QCOMPARE(shown.join(","), QString("ttyUSB0,Custom,Space,Hardware"));
        QVERIFY(ReadText(b.SettingsPath()).contains("\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:0001e848\n"));
    }

    void setupOkWithAnUnpluggedPortEmptiesTheName() {
        WindowBench b;
        WriteTextFile(b.SettingsPath(), kSettings);
        b.Create(MakeSys(b, {"ttyS0"}).toStdString());
        int selection = 0;
        AnswerSetupDialog([&](TComSetupFrm* d) { selection = Box(d, "PortBox")->currentIndex(); }, true);
        b.Click(b.window->Button2);
        QCOMPARE(selection, -1);
        QCOMPARE(QString::fromStdString(b.port->Settings().Port), QString());
        QVERIFY(ReadText(b.SettingsPath()).contains("\"Port\"=\"\"\n"));
    }

    void setupListsAStoredNetworkPortFirstSoOkKeepsIt() {
        WindowBench b;
        const std::string url = "rfc2217://10.1.2.3:4001";
        WriteTextFile(b.SettingsPath(), "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"" +
                                            url + "\"\n\"BaudRate\"=\"115200\"\n");
        b.Create(MakeSys(b, {"ttyS0"}).toStdString());
        QStringList items;
        AnswerSetupDialog(
            [&](TComSetupFrm* d) {
                QComboBox* ports = Box(d, "PortBox");
                for (int i = 0; i < ports->count(); ++i) items << ports->itemText(i);
                QCOMPARE(ports->currentIndex(), 0);
            },
            true);
        b.Click(b.window->Button2);
        QCOMPARE(items, (QStringList{QString::fromStdString(url), "ttyS0"}));
        QCOMPARE(b.port->Settings().Port, url);
        QVERIFY(ReadText(b.SettingsPath()).contains(QString::fromStdString("\"Port\"=\"" + url + "\"\n")));
    }

    void setupStoreFailureKeepsTheChoiceInEffect() {
        WindowBench b;
        const QString sys = MakeSys(b, {"ttyS0"});
        WriteTextFile(b.folder.filePath("config"), "a file where the folder belongs");
        b.Create(sys.toStdString());
        AnswerSetupDialog([](TComSetupFrm* d) { Box(d, "BaudRateBox")->setCurrentText("38400"); }, true);
        b.Click(b.window->Button2);
        QCOMPARE(Joined(b.errors.shown), QString("Failed to store settings."));
        QCOMPARE(b.port->Settings().BaudRate, br38400);
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Offline"));
    }

    void setupShowsEachPortsDescriptionAsItsToolTip() {
        WindowBench b;
        const std::string sys = b.folder.filePath("sys").toStdString();
        const std::string dev = b.folder.filePath("dev").toStdString();
        const std::string usb = sys + "/devices/pci0000:00/usb1/1-1";
        WriteTextFile(QString::fromStdString(usb + "/manufacturer"), "FTDI\n");
        WriteTextFile(QString::fromStdString(usb + "/product"), "FT232R USB UART\n");
        WriteTextFile(QString::fromStdString(usb + "/serial"), "A50285BI\n");
        WriteTextFile(QString::fromStdString(usb + "/idVendor"), "0403\n");
        QDir().mkpath(QString::fromStdString(usb + "/1-1:1.0/ttyUSB0"));
        QDir().mkpath(QString::fromStdString(sys + "/class/tty/ttyUSB0"));
        QFile::link(QString::fromStdString(usb + "/1-1:1.0/ttyUSB0"), QString::fromStdString(sys + "/class/tty/ttyUSB0/device"));
        WriteTextFile(QString::fromStdString(dev + "/ttyUSB0"), "");
        QDir().mkpath(QString::fromStdString(dev + "/serial/by-id"));
        const QString stable = QString::fromStdString(dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        QFile::link("../../ttyUSB0", stable);
        b.Create(sys, dev);
        QStringList items, tips;
        AnswerSetupDialog(
            [&](TComSetupFrm* d) {
                QComboBox* ports = Box(d, "PortBox");
                for (int i = 0; i < ports->count(); ++i) {
                    items << ports->itemText(i);
                    tips << ports->itemData(i, Qt::ToolTipRole).toString();
                }
                ports->setCurrentIndex(1);
            },
            true);
        b.Click(b.window->Button2);
        QCOMPARE(items, (QStringList{"ttyUSB0", stable}));
        QCOMPARE(tips, (QStringList{"FTDI FT232R USB UART, serial A50285BI", "ttyUSB0: FTDI FT232R USB UART, serial A50285BI"}));
        // The stable path is what is stored, and what the port opens.
        QVERIFY(ReadText(b.SettingsPath()).contains("\"Port\"=\"" + stable + "\"\n"));
        QCOMPARE(QString::fromStdString(b.port->Settings().Port), stable);
    }

    void connectToAMissingPortAdvisesThePortsThere() {
        WindowBench b;
        WriteTextFile(b.SettingsPath(), kSettings);
        b.Create(MakeSys(b, {"ttyUSB1", "ttyACM0"}).toStdString());
        b.port->openResult = FakeComPort::OpenResult::Raises;
        b.Click(b.window->Button1);
        QCOMPARE(Joined(b.errors.shown), QString("Unable to open com port (win error code: 2)"));
        QCOMPARE(Joined(b.errors.advice),
                 QString("/dev/ttyFAKE0 is not there: the adapter may be unplugged.\nPorts present now: ttyACM0, ttyUSB1."));
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Offline"));
    }

    void setupWithoutAPortListShowsNoDialog() {
        WindowBench b;
        b.Create("/nonexistent-sys");
        QObject guard;
        bool opened = false;
        QTimer::singleShot(2000, &guard, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = true;
                modal->close();
            }
        });
        b.Click(b.window->Button2);
        QVERIFY(!opened);
        QCOMPARE(Joined(b.errors.shown), QString("Registry error (win error code: 2)"));
        QVERIFY(!QFile::exists(b.SettingsPath()));
    }

    void openDialogOffersBothFiltersAndReturnsATypedFullPath() {
        QTemporaryDir folder;
        QVERIFY(QDir::setCurrent(folder.path()));
        QWidget parent;
        TOpenDialog dialog(&parent);
        QStringList filters;
        QString selected;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(d != nullptr);
            auto* types = d->findChild<QComboBox*>("fileTypeCombo");
            QVERIFY(types != nullptr);
            for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
            selected = types->currentText();
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name != nullptr);
            name->setText("missing.hex");  // typed by the operator; no such file
            QTest::keyClick(name, Qt::Key_Return);
        });
        const auto path = dialog.ChooseImageFile();
        QCOMPARE(filters, (QStringList{"*.bin", "*.a90, *.hex"}));
        QCOMPARE(selected, QString("*.bin"));
        QVERIFY(path.has_value());
        QCOMPARE(QString::fromStdString(*path), QDir(folder.path()).absoluteFilePath("missing.hex"));

        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        QVERIFY(!dialog.ChooseImageFile().has_value());
    }

    // The installed command starts the window in the converter's folder and names the
    // operator's folder in the variable: the first dialog opens there and a typed name lands
    // there; the next one opens where the operator left the first.
    void openDialogStartsInTheOperatorsFolder() {
        QTemporaryDir converterFolder, operatorsFolder;
        QVERIFY(QDir::setCurrent(converterFolder.path()));
        QVERIFY(QDir(operatorsFolder.path()).mkdir("firmware"));
        const QDir operators(operatorsFolder.path()), firmware(operators.filePath("firmware"));
        qputenv(ImageDirVariable, QFile::encodeName(operatorsFolder.path()));
        const auto unset = qScopeGuard([] { qunsetenv(ImageDirVariable); });
        QWidget parent;
        TOpenDialog dialog(&parent);
        QStringList opened;
        auto choose = [&](const QString& folder, const QString& name) {
            QTimer::singleShot(0, [&, folder, name] {
                auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(d != nullptr);
                opened << d->directory().absolutePath();
                d->setDirectory(folder);
                auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(edit != nullptr);
                edit->setText(name);
                QTest::keyClick(edit, Qt::Key_Return);
            });
            return dialog.ChooseImageFile();
        };
        const auto first = choose(operators.absolutePath(), "main.hex");
        QVERIFY(first.has_value());
        QCOMPARE(QString::fromStdString(*first), operators.absoluteFilePath("main.hex"));
        QVERIFY(choose(firmware.absolutePath(), "main.hex").has_value());
        QVERIFY(choose(firmware.absolutePath(), "main.hex").has_value());
        QCOMPARE(opened, (QStringList{operators.absolutePath(), operators.absolutePath(),
                                      firmware.absolutePath()}));
    }

    void errorBoxShowsTheTextWithItsFullStop() {
        MessageBoxPresenter presenter;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        RunGuarded(presenter, [] { throw EComPort("Failed to store settings"); });
        QCOMPARE(title, QString("console_window_tests"));
        QCOMPARE(text, QString("Failed to store settings."));
        QCOMPARE(icon, QMessageBox::Critical);
    }

    void errorBoxShowsTheAdviceBeneathTheError() {
        MessageBoxPresenter presenter;
        QString text, informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        presenter.ShowAdvisedError("Unable to open com port (win error code: 13)",
                                   "Access to /dev/ttyUSB0 was denied.\nThe device belongs to the group \"dialout\".");
        QCOMPARE(text, QString("Unable to open com port (win error code: 13)"));
        QCOMPARE(informative, QString("Access to /dev/ttyUSB0 was denied.\nThe device belongs to the group \"dialout\"."));
        QCOMPARE(icon, QMessageBox::Critical);
    }

private:
    static QString MakeSys(WindowBench& b, const QStringList& ports) {
        QString root = b.folder.filePath("sys");
        for (const QString& port : ports) {
            QDir().mkpath(root + "/class/tty/" + port);
            QDir().mkpath(root + "/devices/" + port);
            QFile::link(root + "/devices/" + port, root + "/class/tty/" + port + "/device");
        }
        return root;
    }
};

QTEST_MAIN(WindowTest)
#include "window_tests.moc"
