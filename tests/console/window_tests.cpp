// The Qt window itself: what only Qt shows (layout, font, tab order, the gauge's painting, the
// log as a text box, the real setup, file and error dialogs), and that real clicks on its
// widgets reach the core. What the window decides is the core's and tested there.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "console/qt/setup_dialog.h"
#include "image/converter_lines.h"
#include "window_bench.h"
#include "programming/program_device.h"
#include "tests/console_core/run_lines.h"

namespace {

// Real mouse clicks on the widgets, and what the widgets then show.
struct ClickCase {
    // Each field is an expectation that clicksReachTheCore checks. `name` titles the data row.
    // `settings` is written to the settings file before the window exists. `drive` clicks and
    // hooks the fakes, and pushes what it observes into `seen`, which is compared joined with " |
    // ". `state` is the ControlState afterwards, `log` goes to LogMatches, and `errors` lists the
    // error-box texts in the order they were shown.
    const char* name;
    std::string settings = kSettings;
    std::function<void(WindowBench&, std::vector<std::string>& seen)> drive;
    std::vector<std::string> seen;
    std::string state;
    std::vector<std::string> log;
    std::vector<std::string> errors;
};

// The dialog's answer is queued before the clicks because ScriptedDialog returns nullopt once its
// queue is empty. The image is 200000 bytes of i*7 in the bench folder. The cases read counters
// right after this returns, so the run, and any Later actions queued during it, have finished by
// then.
void StartRun(WindowBench& b) {
    b.dialog.answers.push_back(b.MakeImage("image.bin", 200000));
    b.Click(b.window->Button1);
    b.Click(b.window->Button3);
}

// Gives "when: State, N%", e.g. "after the stop: Stopping, 30%", so one string pins both the
// buttons' state and the gauge at that moment.
std::string Seen(WindowBench& b, const char* when) {
    return std::string(when) + ": " + ControlState(*b.window) + ", " +
           std::to_string(b.window->ProgressBar1->PercentDone()) + "%";
}

// The table is built once and shared, so the _data slot and the test slot index the same cases by
// row number.
const std::vector<ClickCase>& ClickCases() {
    static const std::vector<ClickCase> cases = {
        {"start with a settings load that fails",
         "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"ttyFAKE0\"\n\"BaudRate\"=\"Custom\"\n",
         [](WindowBench&, auto&) {}, {}, "Offline", {}, {"Failed to load settings."}},
        {"connect", kSettings, [](WindowBench& b, auto&) { b.Click(b.window->Button1); }, {}, "Online",
         {kConnected}, {}},
        {"run to its end", kSettings,
         [](WindowBench& b, auto& seen) {
             // A Later queued at the first packet runs at the next event processing while blocks
             // are still going out. The case therefore expects "Running, 0%".
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet == 1) Later([&b, &seen] { seen.push_back(Seen(b, "while sending")); });
             };
             // After the run the fake has seen all 992 packets, the status panel is back at
             // "Адрес: 0x0000" and the gauge reads 100%.
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets, " +
                            b.window->StatusPanelText().toStdString() + ", " +
                            std::to_string(b.window->ProgressBar1->PercentDone()) + "%");
         },
         {"while sending: Running, 0%", "992 packets, Адрес: 0x0000, 100%"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kDone, kOff}, {}},
        {"stop while blocks are sent", kSettings,
         [](WindowBench& b, auto& seen) {
             // The stop lands after packet 300 of 992, so the gauge shows 300*100/992 = 30.2, i.e.
             // 30%. ControlState reads Stopping because the run has not yet returned when `seen`
             // is recorded.
             b.port->onPacket = [&b, &seen](int packet) {
                 if (packet == 300)
                     Later([&b, &seen] {
                         b.Click(b.window->Button3);
                         seen.push_back(Seen(b, "after the stop"));
                     });
             };
             StartRun(b);
         },
         {"after the stop: Stopping, 30%"}, "Offline", {kConnected, kLoading, kRead, kCrc, kStopped, kOff}, {}},
        // The window stays stopping, no button reaching the line, until the run has ended;
        // the device is never started.
        {"stop during the pause", kSettings,
         [](WindowBench& b, auto& seen) {
             // Hooking the third sleep puts the stop inside the pause after every block has gone
             // out. The gauge is therefore already at 100%, and the clock counts exactly 3 sleeps.
             b.clock.onSleep = [&b, &seen](int sleep) {
                 if (sleep == 3)
                     Later([&b, &seen] {
                         b.Click(b.window->Button3);
                         seen.push_back(Seen(b, "after the stop"));
                         // In Stopping, Button1 is disabled, and Qt delivers no mouse click to a
                         // disabled widget. This click must change nothing: the expected log holds
                         // no second connect.
                         b.Click(b.window->Button1);
                     });
             };
             StartRun(b);
             // "0 start bytes" shows that the stop in the pause kept the device from ever being
             // started.
             seen.push_back(std::to_string(b.clock.sleeps) + " sleeps, " + std::to_string(b.port->startBytes) +
                            " start bytes");
         },
         {"after the stop: Stopping, 100%", "3 sleeps, 0 start bytes"}, "Offline",
         {kConnected, kLoading, kRead, kCrc, kStopped, StoppedInPauseLine, kOff}, {}},
        {"stop while the reset waits for the line", kSettings + "\"Reset\"=\"DTR\"\n",
         [](WindowBench& b, auto& seen) {
             // With the fake holding its modem line, the DTR reset from the "Reset" setting waits,
             // and onModemLine fires while it does. The stop comes before any block, so the gauge
             // is at 0% and the expected log has no kCrc line.
             b.port->modemLineHolds = true;
             b.port->onModemLine = [&b, &seen] {
                 Later([&b, &seen] {
                     b.Click(b.window->Button3);
                     seen.push_back(Seen(b, "after the stop"));
                 });
             };
             StartRun(b);
         },
         {"after the stop: Stopping, 0%"}, "Offline", {kConnected, kLoading, kRead, kStopped, kOff}, {}},
        {"close the window during a run", kSettings,
         [](WindowBench& b, auto& seen) {
             // Closing at packet 10 must end the run at once. The case expects exactly 10 packets,
             // a hidden window and a log with neither kDone nor kStopped.
             b.port->onPacket = [&b](int packet) {
                 if (packet == 10) Later([&b] { b.window->close(); });
             };
             StartRun(b);
             seen.push_back(std::to_string(b.port->packets) + " packets, visible " +
                            std::to_string(b.window->isVisible()));
         },
         {"10 packets, visible 0"}, "Offline", {kConnected, kLoading, kRead, kCrc, kOff}, {}},
        {"double click on the log during a run", kSettings,
         [](WindowBench& b, auto&) {
             // A double click on the log's viewport mid-run must not disturb the run. It still
             // ends with kDone and kOff, and the window returns to Offline.
             b.port->onPacket = [&b](int packet) {
                 if (packet == 500) Later([&b] { QTest::mouseDClick(b.window->Memo1->viewport(), Qt::LeftButton); });
             };
             StartRun(b);
         },
         {}, "Offline", {kDone, kOff}, {}},
    };
    return cases;
}

// A whole list as one string lets a failing QCOMPARE print both sides in full; an empty vector
// gives an empty QString.
QString Joined(const std::vector<std::string>& lines) {
    QStringList list;
    for (const auto& l : lines) list << QString::fromStdString(l);
    return list.join(" | ");
}

// Finds a combo box by its object name; the result is nullptr when no child has that name.
QComboBox* Box(QWidget* dialog, const char* name) { return dialog->findChild<QComboBox*>(name); }

// Answers the modal dialog of type T once it is up: `act` looks at it and chooses, then OK or Cancel.
template <typename T>
void AnswerModal(std::function<void(T*)> act, bool ok) {
    // The zero timer fires only once the caller's modal dialog runs its own event loop, so
    // AnswerModal must be called before the call that opens the dialog. A failing QVERIFY here
    // returns only from this lambda, so `act` is skipped and the dialog stays open.
    QTimer::singleShot(0, [act = std::move(act), ok] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        act(dialog);
        if (ok) dialog->accept();
        else dialog->reject();
    });
}

// "(no file)" makes a missing file show up plainly in the QCOMPARE message instead of an empty
// text.
QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(no file)";
    return QString::fromUtf8(file.readAll());
}

// The lists as the core makes them for a first start on two ports, one of them described.
SetupLists FirstStartLists() {
    PortSettings settings;
    // An empty port stands for a first start with no port chosen. The dialog therefore shows an
    // empty port text and its Choice gives port index -1.
    settings.Port.clear();
    settings.BaudRate = br9600;
    return TForm1::MakeSetupLists(settings, {{"ttyACM0", "Arduino Mega 2560"}, {"ttyUSB0", ""}});
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // Cases close the window mid-run. Without this, closing the last window could quit the
    // application before the remaining slots run.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void clicksReachTheCore_data() {
        QTest::addColumn<int>("row");
        // One row per case, holding only the row index; the case itself is fetched from ClickCases
        // in the test slot.
        for (std::size_t i = 0; i < ClickCases().size(); ++i) QTest::newRow(ClickCases()[i].name) << static_cast<int>(i);
    }

    void clicksReachTheCore() {
        QFETCH(int, row);
        const ClickCase& c = ClickCases()[static_cast<std::size_t>(row)];
        WindowBench b;
        // The settings file must exist before Create, because the "settings load that fails" case
        // expects its error box with no click at all.
        WriteTextFile(b.SettingsPath(), c.settings);
        b.Create();
        std::vector<std::string> seen;
        c.drive(b, seen);
        QCOMPARE(Joined(seen), Joined(c.seen));
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString::fromStdString(c.state));
        // QVERIFY2 prints the actual log joined by " | " when LogMatches rejects it.
        QVERIFY2(LogMatches(b.Log(), c.log), qPrintable(Joined(b.Log())));
        QCOMPARE(Joined(b.errors.shown), Joined(c.errors));
    }

    void layoutAndTabOrder() {
        WindowBench b;
        b.Create();
        Form1Window& w = *b.window;
        QCOMPARE(w.windowTitle(), QString::fromUtf8("Программатор для Mega256 V1.1"));
        QCOMPARE(w.size(), QSize(503, 211));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.GroupBox1->title(), QString::fromUtf8("Статус"));
        QCOMPARE(w.GroupBox4->geometry(), QRect(8, 8, 105, 81));
        QCOMPARE(w.GroupBox5->title(), QString::fromUtf8("COM порт"));
        QCOMPARE(w.Button3->geometry(), QRect(8, 24, 89, 41));
        QCOMPARE(w.Button2->geometry(), QRect(8, 64, 89, 25));
        QCOMPARE(w.Button1->geometry(), QRect(8, 24, 89, 25));
        QCOMPARE(w.Button1->text(), QString::fromUtf8("Подключение"));
        QCOMPARE(w.Button2->text(), QString::fromUtf8("Настройки"));
        QCOMPARE(w.Button3->text(), QString::fromUtf8("Прошить"));
        QVERIFY(!w.Button3->isEnabled());
        QCOMPARE(w.ProgressBar1->geometry(), QRect(8, 16, 345, 20));
        // The log's top-left corner must land at (136, 88) in window coordinates.
        QCOMPARE(w.Memo1->mapTo(&w, QPoint(0, 0)), QPoint(120 + 8 + 8, 8 + 64 + 16));
        QCOMPARE(w.StatusBar1->geometry(), QRect(0, 192, 503, 19));
        QCOMPARE(w.StatusPanelText(), QString::fromUtf8("Адрес:"));
        QVERIFY(QFontInfo(w.font()).pixelSize() == 11);
        // Beyond the 11 px size, the font must carry Cyrillic glyphs, since every button and log
        // line is in Russian.
        QVERIFY(QFontMetrics(w.font()).inFont(QChar(0x0416)));  // Ж
        QList<QWidget*> tabStops;
        // The loop follows the focus chain from Memo1 and keeps the first four widgets that accept
        // Tab focus. Tab must then go log, "Прошить", "Настройки", "Подключение".
        for (QWidget* at = w.Memo1; tabStops.size() < 4; at = at->nextInFocusChain())
            if (at->focusPolicy() & Qt::TabFocus) tabStops << at;
        QCOMPARE(tabStops, (QList<QWidget*>{w.Memo1, w.Button3, w.Button2, w.Button1}));
        // The whole address fits into the one panel.
        w.SetStatusText("Адрес: 0x3DF00");
        // The longest address the run shows, with five hex digits, must fit in the single status
        // panel without clipping.
        auto* panel = w.StatusBar1->findChild<QLabel*>();
        QCOMPARE(panel->text(), QString::fromUtf8("Адрес: 0x3DF00"));
        QVERIFY(panel->width() >= panel->fontMetrics().horizontalAdvance(panel->text()));
    }

    // The text inverts what lies beneath it: white over silver reads as dark, over navy as light.
    void gaugePaintsItsPercentageByExclusiveOr() {
        // At 50% on a 345-pixel width, the fill ends near x = 172, so checks on row 10 split
        // there. White text XORed with silver 0xC0C0C0 gives 0x3F3F3F, and XORed with navy
        // 0x000080 gives 0xFFFF7F.
        TGauge gauge;
        gauge.resize(345, 20);
        gauge.SetPercent(50);
        const QImage image = gauge.grab().toImage();
        bool darkOnSilver = false, lightOnNavy = false, navy = false, silver = false;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, 10);
            darkOnSilver |= x > 172 && c == QColor(0x3F, 0x3F, 0x3F);
            lightOnNavy |= x < 172 && c == QColor(0xFF, 0xFF, 0x7F);
            navy |= x < 150 && c == QColor(0, 0, 0x80);
            silver |= x > 200 && c == QColor(0xC0, 0xC0, 0xC0);
        }
        QVERIFY(darkOnSilver);
        QVERIFY(lightOnNavy);
        QVERIFY(navy && silver);
        // At x = 176 the bar is still silver, so the fill does not run past half.
        QCOMPARE(image.pixelColor(176, 10), QColor(0xC0, 0xC0, 0xC0));  // no more filled than 50 %
        gauge.SetPercent(100);
        // At 100% even a pixel near the right edge and off the text row is navy.
        QCOMPARE(gauge.grab().toImage().pixelColor(340, 3), QColor(0, 0, 0x80));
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
        // The log stays editable and wraps at the widget's width, as the operator may type into
        // it.
        QVERIFY(!memo.isReadOnly());
        QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }

    // The converter's output joined into the window's own log piece by piece: a character cut
    // between two pieces shows whole; bytes that never make a character show as U+FFFD.
    void memoRejoinsACharacterCutBetweenPieces_data() {
        // Each piece is Latin-1 text because toLatin1 turns it back into exactly the raw bytes the
        // converter would have written.
        QTest::addColumn<QStringList>("pieces");  // Latin-1 strings standing for raw bytes
        QTest::addColumn<QStringList>("shown");   // the log's lines after the tool's own one
        const auto bytes = [](const char* raw) { return QString::fromLatin1(raw); };
        const auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
        // The first piece ends on a lead byte whose continuation opens the second piece, so the
        // log must show the word whole.
        QTest::newRow("two-byte character cut in two")
            << QStringList{bytes("hex2bin: \xD0\xBF\xD1"), bytes("\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0\n")}
            << QStringList{text("hex2bin: прошивка")};
        QTest::newRow("three-byte character over three pieces")
            << QStringList{bytes("cost \xE2"), bytes("\x82"), bytes("\xAC 5\r\nnext")}
            << QStringList{text("cost € 5"), "next"};
        // The first line ends on an incomplete byte before its newline, so it shows U+FFFD. The
        // second line's cut byte is completed by the next piece.
        QTest::newRow("a line of earlier pieces ends in a cut character, the next one completes its own")
            << QStringList{bytes("a\xD1\n"), bytes("b\xD1"), bytes("\x80")}
            << QStringList{text("a\xEF\xBF\xBD"), text("bр")};
        QTest::newRow("a cut character that never completes")
            << QStringList{bytes("hex2bin: \xD0\xBF\xD1"), bytes("\n"), bytes("done")}
            << QStringList{text("hex2bin: п\xEF\xBF\xBD"), "done"};
        // Bytes that can never start or continue a character each become one U+FFFD, joined across
        // pieces.
        QTest::newRow("bytes that are no UTF-8, joined")
            << QStringList{bytes("\xFF"), bytes("\xFE x")} << QStringList{text("\xEF\xBF\xBD\xEF\xBF\xBD x")};
    }
    void memoRejoinsACharacterCutBetweenPieces() {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, shown);
        TMemo memo;
        memo.AppendLine("Загружаю файл: main.hex");
        std::string previous;
        // Each call also gets the piece before it, and `previous` is updated after the call. The
        // first call sees an empty previous piece.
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
        // Typing at the end edits the last line. Its text then comes from what is shown, so the
        // lone byte reads back as U+FFFD followed by "!".
        QTextCursor cursor(memo.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText("!");
        QVERIFY(memo.LineAt(0) == "b\xEF\xBF\xBD!");
    }

    // The choice's fields follow the form's rows: port, baud rate, data bits, stop bits, parity,
    // flow control, reset. Setting ttyUSB0, 115200 and DTR moves only the first, second and last
    // indexes: -1 to 1, 7 to 13, 0 to 1.
    void setupDialogShowsTheCoresListsAndGivesBackTheChoice() {
        TComSetupFrm d(FirstStartLists());
        QCOMPARE(d.windowTitle(), QString("Setup"));
        QCOMPARE(d.findChild<QGroupBox*>()->title(), QString(" Settings "));
        auto* form = d.findChild<QFormLayout*>();
        QStringList labels, shown;
        for (int i = 0; i < form->rowCount(); ++i)
            labels << qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole)->widget())->text();
        QCOMPARE(labels, (QStringList{"Port", "Baud rate", "Data bits", "Stop bits", "Parity", "Flow control",
                              QString::fromUtf8("Сброс")}));
        for (const char* name :
             {"PortBox", "BaudRateBox", "DataBitsBox", "StopBitsBox", "ParityBox", "FlowControlBox", "ResetBox"}) {
            QVERIFY(!Box(&d, name)->isEditable());
            shown << Box(&d, name)->currentText();
        }
        // The first field is empty because no port is chosen yet on a first start.
        QCOMPARE(shown.join(","), QString::fromUtf8(",9600,8,1,None,None,Нет"));
        QComboBox* ports = Box(&d, "PortBox");
        QCOMPARE(ports->count(), 2);
        QCOMPARE(ports->itemText(0), QString("ttyACM0"));
        QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(), QString("Arduino Mega 2560"));
        // ttyUSB0 came without a description, so it carries no tooltip at all, not even an empty
        // one.
        QVERIFY(!ports->itemData(1, Qt::ToolTipRole).isValid());
        QCOMPARE(Box(&d, "BaudRateBox")->count(), 16);
        QCOMPARE(Box(&d, "StopBitsBox")->itemText(1), QString("1.5"));
        auto* buttons = d.findChild<QDialogButtonBox*>();
        QVERIFY(buttons->button(QDialogButtonBox::Ok)->isDefault());
        QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QString("OK"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QString("Cancel"));
        QCOMPARE(d.Choice(), (SetupChoice{-1, 7, 3, 0, 0, 2, 0}));
        Box(&d, "PortBox")->setCurrentText("ttyUSB0");
        Box(&d, "BaudRateBox")->setCurrentText("115200");
        Box(&d, "ResetBox")->setCurrentText("DTR");
        QCOMPARE(d.Choice(), (SetupChoice{1, 13, 3, 0, 0, 2, 1}));
    }

    // The same edit to parity appears in the result only when the dialog is accepted; Cancel gives
    // nullopt.
    void setupDialogGivesAChoiceOnlyOnOk() {
        QWidget parent;
        AnswerModal<TComSetupFrm>([](TComSetupFrm* d) { Box(d, "ParityBox")->setCurrentText("Odd"); }, true);
        QCOMPARE(PortSetupDialog(FirstStartLists(), &parent), (std::optional<SetupChoice>{{-1, 7, 3, 0, 1, 2, 0}}));
        AnswerModal<TComSetupFrm>([](TComSetupFrm* d) { Box(d, "ParityBox")->setCurrentText("Odd"); }, false);
        QVERIFY(!PortSetupDialog(FirstStartLists(), &parent).has_value());
    }

    // "Настройки" clicked in the window: the real dialog, and the settings file behind it.
    void setupFromTheWindowStoresTheChoice() {
        WindowBench b;
        const QString sys = b.folder.filePath("sys");
        // Each port gets a class/tty entry whose "device" link points into devices/. With `sys`
        // passed as the root, the window sees exactly these two ports.
        for (const QString port : {"ttyUSB0", "ttyACM0"}) {
            QDir().mkpath(sys + "/class/tty/" + port);
            QDir().mkpath(sys + "/devices/" + port);
            QFile::link(sys + "/devices/" + port, sys + "/class/tty/" + port + "/device");
        }
        b.Create(sys.toStdString());
        AnswerModal<TComSetupFrm>(
            [](TComSetupFrm* d) {
                Box(d, "PortBox")->setCurrentText("ttyUSB0");
                Box(d, "BaudRateBox")->setCurrentText("115200");
            },
            true);
        // "Настройки" opens the real dialog, which AnswerModal has already set to ttyUSB0 at
        // 115200. The file is rewritten whole, Reset included, and the port takes the new port
        // name.
        b.Click(b.window->Button2);
        QCOMPARE(ReadText(b.SettingsPath()),
                 QString::fromUtf8("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n"
                                   "\"Port\"=\"ttyUSB0\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n"
                                   "\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n\"Reset\"=\"None\"\n"));
        QCOMPARE(QString::fromStdString(b.port->Settings().Port), QString("ttyUSB0"));
        QCOMPARE(Joined(b.errors.shown), QString());
    }

    void openDialogOffersBothFiltersAndReturnsATypedFullPath() {
        // The current folder belongs to the whole process, so it is restored however this slot
        // ends.
        const auto back = qScopeGuard([saved = QDir::currentPath()] { QDir::setCurrent(saved); });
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
            // A typed name of a file that does not exist must still be accepted, and it is
            // returned as a full path in the current folder.
            name->setText("missing.hex");  // typed by the operator; no such file
            QTest::keyClick(name, Qt::Key_Return);
        });
        const auto path = dialog.ChooseImageFile();
        QCOMPARE(filters, (QStringList{"*.bin", "*.a90, *.hex", "*.elf, *.srec, *.s19, *.s28, *.s37, *.mot"}));
        QCOMPARE(selected, QString("*.bin"));
        QVERIFY(path.has_value());
        QCOMPARE(QString::fromStdString(*path), QDir(folder.path()).absoluteFilePath("missing.hex"));

        // Closing the dialog rejects it, so ChooseImageFile returns no path.
        QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
        QVERIFY(!dialog.ChooseImageFile().has_value());
    }

    // The installed command starts the window in the converter's folder and names the
    // operator's folder in the variable: the first dialog opens there and a typed name lands
    // there; the next one opens where the operator left the first.
    void openDialogStartsInTheOperatorsFolder() {
        const auto back = qScopeGuard([saved = QDir::currentPath()] { QDir::setCurrent(saved); });
        QTemporaryDir converterFolder, operatorsFolder;
        QVERIFY(QDir::setCurrent(converterFolder.path()));
        QVERIFY(QDir(operatorsFolder.path()).mkdir("firmware"));
        const QDir operators(operatorsFolder.path()), firmware(operators.filePath("firmware"));
        // The variable names the operator's folder while the current folder is the converter's.
        // The first dialog must open in the operator's folder, not the current one.
        qputenv(ImageDirVariable, QFile::encodeName(operatorsFolder.path()));
        // The variable is removed however the slot ends, so later tests see no operator's folder.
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
        // Each call opens a dialog, records where it opened, then moves to `folder` and types the
        // name. The expected list shows the second dialog opening where the first ended
        // (operators) and the third where the second ended (firmware).
        const auto first = choose(operators.absolutePath(), "main.hex");
        QVERIFY(first.has_value());
        QCOMPARE(QString::fromStdString(*first), operators.absoluteFilePath("main.hex"));
        QVERIFY(choose(firmware.absolutePath(), "main.hex").has_value());
        QVERIFY(choose(firmware.absolutePath(), "main.hex").has_value());
        QCOMPARE(opened, (QStringList{operators.absolutePath(), operators.absolutePath(),
                                      firmware.absolutePath()}));
    }

    void errorBoxShowsTheTextUnderTheProgramsName() {
        MessageBoxPresenter presenter;
        QString title, text, informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            title = box->windowTitle();
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        presenter.ShowErrorBox("Failed to store settings.", "");
        // The box must carry the running program's name as its title. Empty advice must give no
        // informative text at all.
        QCOMPARE(title, QString("console_window_tests"));
        QCOMPARE(text, QString("Failed to store settings."));
        QCOMPARE(informative, QString());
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
        // The advice goes into the informative text under the error, with its line break kept.
        presenter.ShowErrorBox("Unable to open com port (win error code: 13)",
                               "Access to /dev/ttyUSB0 was denied.\nThe device belongs to the group \"dialout\".");
        QCOMPARE(text, QString("Unable to open com port (win error code: 13)"));
        QCOMPARE(informative, QString("Access to /dev/ttyUSB0 was denied.\nThe device belongs to the group \"dialout\"."));
        QCOMPARE(icon, QMessageBox::Critical);
    }

    // The window's own box: a failure in a handler reaches it through the core.
    void aFailureInTheWindowReachesTheErrorBox() {
        WindowBench b;
        WriteTextFile(b.SettingsPath(), kSettings);
        b.Create();
        // Opening the port raises. Both the error and its advice must reach the window's box. With
        // no /dev under the bench's default roots, the advice ends by saying that no serial ports
        // exist.
        b.port->openResult = FakeComPort::OpenResult::Raises;
        b.Click(b.window->Button1);
        QCOMPARE(Joined(b.errors.shown), QString("Unable to open com port (win error code: 2)"));
        QCOMPARE(Joined(b.errors.advice),
                 QString::fromUtf8("/dev/ttyFAKE0 не найден: возможно, адаптер отключён.\nПоследовательных портов сейчас нет."));
    }
};

QTEST_MAIN(WindowTest)
#include "window_tests.moc"
