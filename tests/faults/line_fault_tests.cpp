// Faults on the serial line during a run from the window, on the termios port over a
// pseudo-terminal against the simulated device: what the operator sees, and that the device
// ends up with the image's bytes.
#include <QtTest>

#include "line_bench.h"

using devsim::Fault;

namespace {

constexpr std::uint32_t kTop = 0x3DF00;
constexpr std::uint32_t kSecond = 0x3DE00;

// `count` bytes that never form a reply: no lead byte 0xAA anywhere.
std::vector<std::uint8_t> Garbage(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
        if (b == 0xAA) b = 0x55;
    }
    return bytes;
}

// The reply a device gives for a written block, as raw bytes.
std::vector<std::uint8_t> ValidReply(std::uint32_t address) {
    std::vector<std::uint8_t> reply = {0xAA, 0x00, 0x00, static_cast<std::uint8_t>(address >> 16),
                                       static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    CrcValue = 0xFFFF;
    for (std::size_t i = 1; i < reply.size(); ++i) CrcUpdate(reply[i]);
    reply.push_back(static_cast<std::uint8_t>(CrcValue & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(CrcValue >> 8));
    return reply;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Fault WithGaps(Fault fault, std::vector<std::uint32_t> gapsMs) {
    fault.gapsMs = std::move(gapsMs);
    return fault;
}

Fault Trickled(Fault fault, std::uint32_t gapMs) {
    const std::size_t bytes = fault.bytes.size();
    fault.gapsMs.assign(bytes > 0 ? bytes - 1 : 0, gapMs);
    return fault;
}

}  // namespace

Q_DECLARE_METATYPE(devsim::Fault)

class FaultLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // The adapter is pulled in the middle of a run: the line is hung up under the tool.
    void hangUpMidRunAbandonsTheWindowAndStopRecoversIt() {
        devsim::Options options;
        options.faults.HangUpAfter(5);
        LineBench b(options);
        b.ChooseImage(150000);
        b.Click(b.window->Button1);
        b.Click(b.window->Button3);

        QVERIFY(b.device->GetRecords().hungUp);
        QCOMPARE(b.errors.shown.size(), std::size_t{1});
        // The first line operation after the hang-up fails with EIO: the next packet's write,
        // or the purge or the count of the reply collection under way.
        const QStringList failures{"WriteFile function failed (win error code: 5)",
                                   "PurgeComm function failed (win error code: 5)",
                                   "ClearCommError function failed (win error code: 5)",
                                   "ReadFile function failed (win error code: 5)"};
        QVERIFY2(failures.contains(QString::fromStdString(b.errors.shown[0])), b.errors.shown[0].c_str());
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Abandoned"));
        QCOMPARE(b.window->Button3->text(), QString::fromUtf8("Остановить"));
        QVERIFY(!StopFlag);

        b.Click(b.window->Button3);
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Online"));
        b.Click(b.window->Button1);  // a hung-up port must still close
        QCOMPARE(Joined(b.errors.shown), QString::fromStdString(b.errors.shown[0]));
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Offline"));
        QCOMPARE(Joined(b.RunLog()), Joined({"Загружаю файл: image.bin", "Прочитано: 150000 байт", "CRC=0x",
                                             "Программирование прервано", "Отключились."}));
        QVERIFY(b.FlashHoldsImage(kTop - 3 * 0x100, AppAreaSize));  // the four blocks answered
        QVERIFY(b.ImageFileUnchanged());
    }

    // Answers the run must ride out on the top block, by reading through them or by sending
    // the block again; the run is stopped once three blocks are written. Where a gap of 9 ms
    // can stretch past the 10 ms quiet gap on busy cores, or a flood outlasts the one
    // collection (a pseudo-terminal counts at most 4095 waiting bytes), one fault may spoil
    // the next answer as well: hence the ranges. A tool held off the processor past the
    // device's answer loses it to the purge and sends the block once more, so only the
    // fewest packets a fault costs are asserted here; exact counts are the run's tests on
    // the injected clock.
    void badAnswersAreRetried_data() {
        QTest::addColumn<devsim::Fault>("fault");
        QTest::addColumn<int>("times");     // attempts of the top block that get the fault
        QTest::addColumn<QStringList>("allowed");  // the lines the fault may log
        QTest::addColumn<int>("minLines");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("minPackets");  // packets the top block took at least
        const QStringList wrong{QString::fromUtf8("Неверный ответ")};
        const QStringList noAnswer{QString::fromUtf8("Нет ответа")};
        const QStringList either = wrong + noAnswer;  // pieces of 8 bytes or more, or fewer
        // Read as a wrong lead; or, by a tool held off the processor for the device's 40 ms,
        // purged, and then the block is sent again all the same.
        QTest::newRow("garbage for an answer") << Fault::Raw(Garbage(40)) << 1 << wrong << 0 << 1 << 2;
        QTest::newRow("answer cut short") << Fault::Short(5) << 11 << noAnswer << 1 << 1
                                          << 12;
        // The top block's reply, then 25 ms later 8 bytes of noise, which land around the
        // purge before the second block's reply: purged, or read with that reply as one
        // answer with a wrong lead byte, which costs the second block a resend. A tool held
        // off the processor for the 25 ms reads reply and noise as one damaged reply, and
        // sends the top block again.
        QTest::newRow("noise between replies")
            << WithGaps(Fault::Raw(Concat(ValidReply(kTop), Garbage(8))), {25}) << 1 << wrong << 0 << 1 << 1;
        QTest::newRow("a flood of garbage beyond the reply buffer")
            << Fault::Raw(Garbage(20000)) << 1 << wrong << 1 << 3 << 2;
        // 9 ms between bytes is within a tick of the 10 ms quiet gap on a 1 ms tick counter,
        // and on loaded cores even 5 ms gaps stretch past it: any gap may end the reply there,
        // so the trickle is read as one or many garbage replies, each costing a resend, until
        // it ends. How a trickle keeps one collection going is shown on a fake clock.
        QTest::newRow("garbage trickling at 5 ms a byte for 1.5 s")
            << Trickled(Fault::Raw(Garbage(300)), 5) << 1 << either << 1 << 300 << 2;
        QTest::newRow("garbage trickling at 9 ms a byte for 2.7 s")
            << Trickled(Fault::Raw(Garbage(300)), 9) << 1 << either << 1 << 300 << 2;
        QTest::newRow("a reply trickling at 5 ms a byte")
            << Trickled(Fault::Raw(ValidReply(kTop)), 5) << 1 << wrong << 0 << 8 << 1;
    }
    void badAnswersAreRetried() {
        QFETCH(devsim::Fault, fault);
        QFETCH(int, times);
        QFETCH(QStringList, allowed);
        QFETCH(int, minLines);
        QFETCH(int, maxLines);
        QFETCH(int, minPackets);
        // Answers come well after the tool's input purge, so that none is lost to it on
        // busy cores and the fault is the only reason for a resend.
        devsim::Options options;
        options.replyDelayMs = 20;
        if (!fault.delayMs) fault.delayMs = 40;
        for (int n = 1; n <= times; ++n) options.faults.At(kTop, static_cast<std::uint32_t>(n), fault);
        LineBench b(options);
        b.ChooseImage(200000);
        b.StopAfterBlocks(3);
        b.Click(b.window->Button1);
        b.Click(b.window->Button3);

        QCOMPARE(Joined(b.errors.shown), QString());
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Offline"));
        std::vector<std::string> log = b.RunLog();
        QVERIFY2(log.size() >= 5, qPrintable(Joined(log)));
        QCOMPARE(Joined({log.begin(), log.begin() + 3}),
                 Joined({"Загружаю файл: image.bin", "Прочитано: 200000 байт", "CRC=0x"}));
        QCOMPARE(Joined({log.end() - 2, log.end()}), Joined({"Программирование прервано", "Отключились."}));
        const std::vector<std::string> middle(log.begin() + 3, log.end() - 2);
        QVERIFY2(static_cast<int>(middle.size()) >= minLines && static_cast<int>(middle.size()) <= maxLines,
                 qPrintable(Joined(middle)));
        for (const std::string& l : middle) QVERIFY2(allowed.contains(QString::fromStdString(l)), l.c_str());
        const int packets = static_cast<int>(b.device->GetRecords().perBlock.at(kTop));
        QVERIFY2(packets >= minPackets, qPrintable(QString::number(packets)));
        QVERIFY(b.FlashHoldsImage(kTop - 0x200, AppAreaSize));
        QVERIFY(b.ImageFileUnchanged());
    }

    // The device falls silent on one block for eleven attempts and then answers again.
    void silentDeviceThatComesBackGetsTheWholeImage() {
        devsim::Options options;
        options.faults.Always(kSecond, Fault::Silence()).At(kSecond, 12, Fault::None());
        LineBench b(options);
        b.ChooseImage(262144);
        b.Click(b.window->Button1);
        b.Click(b.window->Button3);

        QCOMPARE(Joined(b.errors.shown), QString());
        QCOMPARE(Joined(b.RunLog()),
                 Joined({"Загружаю файл: image.bin", "Прочитано: 262144 байт", "CRC=0x", "Нет ответа",
                         "Программирование успешно завершено.", "Отключились."}));
        const devsim::Records records = b.device->GetRecords();
        // Twelve packets; a thirteenth when the answer to the twelfth beat the input purge.
        QVERIFY2(records.perBlock.at(kSecond) == 12 || records.perBlock.at(kSecond) == 13,
                 qPrintable(QString::number(records.perBlock.at(kSecond))));
        QCOMPARE(records.perBlock.size(), std::size_t{992});
        QCOMPARE(records.firstArrival.at(1), kSecond);
        QCOMPARE(records.firstArrival.at(2), kSecond - 0x100);  // on from the same block
        QVERIFY(b.FlashHoldsImage(0, AppAreaSize));
        const std::vector<std::uint8_t> flash = b.device->Flash();
        QVERIFY(std::equal(flash.begin(), flash.begin() + AppAreaSize, ImageBuffer));
        QVERIFY(b.ImageFileUnchanged());
    }
};

QTEST_MAIN(FaultLine)
#include "line_fault_tests.moc"
