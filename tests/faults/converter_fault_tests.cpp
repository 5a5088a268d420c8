// A converter that misbehaves, as a real child process started by the window: what the log
// shows, what is programmed, and that the HEX file the operator chose stays as it was.
#include <QtTest>

#include "file_bench.h"

namespace {
const std::string kHex = ":0400000001020304F2\r\n:00000001FF\r\n";
}

class FaultConverter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void misbehavingConverter_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");  // the log between "Загружаю файл" and "Отключились."
        QTest::addColumn<int>("blocks");         // block packets sent
        const QString noFile = QString::fromUtf8("Нет файла!");
        // A conversion that did not end with status 0 programs nothing, whatever it wrote.
        QTest::newRow("crashes with SIGSEGV")
            << "printf 'Converting\\n'; kill -SEGV $$"
            << QStringList{"Converting", QString::fromUtf8("hex2bin.exe прерван сигналом 11 (Segmentation fault)"), noFile} << 0;
        QTest::newRow("aborts after part of the image")
            << "head -c 120000 /dev/zero > \"$2\"; printf 'half'; kill -ABRT $$"
            << QStringList{"half", QString::fromUtf8("hex2bin.exe прерван сигналом 6 (Aborted)"), noFile} << 0;
        // Bytes that are not UTF-8 show as U+FFFD; a NUL ends the text of its chunk.
        QTest::newRow("writes garbage bytes")
            << "printf '\\001\\033[2J\\377\\376 x\\r\\rtail\\000hidden\\n'"
            << QStringList{QString::fromUtf8("\x01\x1b[2J\xEF\xBF\xBD\xEF\xBF\xBD x"), "", "tail", noFile} << 0;
        QTest::newRow("writes no line ends, over several passes")
            << "for i in 1 2 3; do head -c 40000 /dev/zero | tr '\\0' x; sleep 0.15; done"
            << QStringList{QString(120000, 'x'), noFile} << 0;
        QTest::newRow("writes an image, then fails")
            << "head -c 150000 /dev/zero | tr '\\0' U > \"$2\"; echo 'error: bad record'; exit 1"
            << QStringList{"error: bad record", QString::fromUtf8("hex2bin.exe завершился с кодом 1"), noFile} << 0;
        QTest::newRow("writes an image and succeeds")
            << "head -c 150000 /dev/zero | tr '\\0' U > \"$2\"; echo 'done'"
            << QStringList{"done", QString::fromUtf8("Прочитано: 150000 байт"), "CRC=0x*",
                           QString::fromUtf8("Программирование успешно завершено.")}
            << 992;
        // Written whole, without the bench's "#!/bin/sh": its interpreter is not there.
        QTest::newRow("cannot start") << "#!/no/such/shell\n"
                                      << QStringList{QString::fromUtf8("Не удалось запустить hex2bin.exe @: No such file or directory"), noFile}
                                      << 0;
    }
    void misbehavingConverter() {
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        QFETCH(int, blocks);
        FileBench b;
        b.PutConverter(script.toStdString());
        if (script.startsWith("#!")) WriteTextFile(QString::fromStdString(b.Path("hex2bin.exe")), script.toStdString());
        for (QString& line : lines) line.replace("@", QString::fromStdString(b.Path("hex2bin.exe")));
        WriteTextFile(QString::fromStdString(b.Path("main.hex")), kHex);
        b.Create();
        b.Program(b.Path("main.hex"));

        QCOMPARE(Joined(b.errors.shown), QString());
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Offline"));
        QStringList expected{QString::fromUtf8("Подключились к ttyFAKE0."), QString::fromUtf8("Загружаю файл: main.hex")};
        expected << lines << QString::fromUtf8("Отключились.");
        QStringList log;
        for (const std::string& line : b.Log()) log << QString::fromStdString(line);
        for (int i = 0; i < expected.size() && i < log.size(); ++i)
            if (expected[i].endsWith('*') && log[i].startsWith(expected[i].chopped(1))) log[i] = expected[i];
        QCOMPARE(log.join(" | "), expected.join(" | "));
        QCOMPARE(b.port->packets, blocks);
        if (blocks > 0) QCOMPARE(int{ImageBuffer[0]}, script.contains(" U ") ? int{'U'} : 0);
        QCOMPARE(ReadWholeFile(b.Path("main.hex")), kHex);
    }

    // Megabytes of console output: every line reaches the log, none lost or doubled.
    void floodsTheLog() {
        FileBench b;
        b.PutConverter("yes 0123456789ABCDE | head -c 1048576");
        WriteTextFile(QString::fromStdString(b.Path("main.hex")), kHex);
        b.Create();
        b.Program(b.Path("main.hex"));

        QCOMPARE(Joined(b.errors.shown), QString());
        const std::vector<std::string> log = b.Log();
        QCOMPARE(log.size(), std::size_t{2 + 65536 + 2});
        std::size_t flooded = 0;
        for (const std::string& line : log) flooded += line == "0123456789ABCDE";
        QCOMPARE(flooded, std::size_t{65536});
        QCOMPARE(QString::fromStdString(log[log.size() - 2]), QString::fromUtf8("Нет файла!"));
    }

private:
    static QString Joined(const std::vector<std::string>& lines) {
        QStringList list;
        for (const std::string& line : lines) list << QString::fromStdString(line);
        return list.join(" | ");
    }
};

QTEST_MAIN(FaultConverter)
#include "converter_fault_tests.moc"
