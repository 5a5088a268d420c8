// Image files that are not what they seem, chosen in the real window: what the operator sees,
// and that a file changed on disk during a run does not change what is programmed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <filesystem>
#include <thread>

#include "file_bench.h"
#include "line_bench.h"

namespace {

// A dialog whose file is removed while it is open: the path it returns no longer exists.
class DialogThatOutlivesItsFile final : public ImageFileDialog {
public:
    std::string path;
    std::optional<std::string> ChooseImageFile() override {
        std::filesystem::remove(path);
        return path;
    }
};

QStringList LogOf(const WindowBench& b) {
    QStringList log;
    for (const std::string& line : b.Log()) log << QString::fromStdString(line);
    return log;
}

}  // namespace

class FaultImageFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void symbolicLinkLoopIsNoFile() {
        FileBench b;
        std::filesystem::create_symlink(b.Path("b.bin"), b.Path("a.bin"));
        std::filesystem::create_symlink(b.Path("a.bin"), b.Path("b.bin"));
        b.Create();
        b.Program(b.Path("a.bin"));
        QCOMPARE(b.errors.shown.size(), std::size_t{0});
        QCOMPARE(LogOf(b).join(" | "), QString::fromUtf8("Подключились к ttyFAKE0. | Загружаю файл: a.bin | "
                                                          "Нет файла! | Отключились."));
        QCOMPARE(b.port->packets, 0);
    }

    void fileRemovedWhileTheDialogIsOpenIsNoFile() {
        FileBench b;
        DialogThatOutlivesItsFile dialog;
        dialog.path = b.MakeImage("image.bin", 200000);
        auto fake = std::make_unique<FakeComPort>();
        FakeComPort* port = fake.get();
        ConsoleEnvironment environment;
        environment.port = std::move(fake);
        environment.imageDialog = &dialog;
        environment.errors = &b.errors;
        environment.clock = &b.clock;
        environment.settingsPath = b.SettingsPath().toStdString();
        environment.sysRoot = "/nonexistent";
        Form1Window window(std::move(environment));
        window.show();
        b.Click(window.Button1);
        b.Click(window.Button3);
        QCOMPARE(b.errors.shown.size(), std::size_t{0});
        QCOMPARE(QString::fromStdString(window.Memo1->LineAt(2)), QString::fromUtf8("Нет файла!"));
        QCOMPARE(QString::fromStdString(ControlState(window)), QString("Offline"));
        QCOMPARE(port->packets, 0);
    }

    // Without read permission (root is held to it here as any user is): the open fails with
    // an error box, the run is abandoned and "Остановить" brings the window back.
    void unreadableFileShowsAnErrorBox() {
        FileBench b;
        const std::string path = b.MakeImage("image.bin", 200000);
        ::chmod(path.c_str(), 0);
        b.Create();
        {
            WithoutPermissionOverride asAUser;
            b.Program(path);
        }
        QCOMPARE(b.errors.shown, std::vector<std::string>{"File access denied."});
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Abandoned"));
        b.Click(b.window->Button3);
        b.Click(b.window->Button1);
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Offline"));
        QCOMPARE(LogOf(b).join(" | "), QString::fromUtf8("Подключились к ttyFAKE0. | Загружаю файл: image.bin | "
                                                          "Программирование прервано | Отключились."));
        QCOMPARE(b.port->packets, 0);
        ::chmod(path.c_str(), 0644);
        QCOMPARE(ReadWholeFile(path).size(), std::size_t{200000});
    }

    // A FIFO named like a HEX image goes to the converter: it must not wait for a writer that
    // never comes (the window waits for the converter). Should it wait, a writer turns up after
    // 5 s and ends the wait, so the test fails instead of hanging.
    void hexFifoIsNotWaitedOn() {
        FileBench b;
        std::filesystem::create_symlink(REAL_CONVERTER, b.Path("hex2bin.exe"));
        const std::string path = b.Path("main.hex");
        QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done) return;
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
        b.Create();
        QElapsedTimer took;
        took.start();
        b.Program(path);
        done = true;
        writer.join();

        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(b.errors.shown.size(), std::size_t{0});
        const QStringList log = LogOf(b);
        QVERIFY2(log.size() >= 4, qPrintable(log.join(" | ")));
        QCOMPARE(log[1], QString::fromUtf8("Загружаю файл: main.hex"));
        QCOMPARE(log[log.size() - 2], QString::fromUtf8("Нет файла!"));
        QCOMPARE(b.port->packets, 0);
        QVERIFY(std::filesystem::is_fifo(path));
    }

    // The file is cut short and rewritten from a nested event handler while blocks are sent:
    // the device gets what was read at the start.
    void fileChangedOnDiskDuringARunProgramsWhatWasRead() {
        LineBench b{devsim::Options{}};
        const std::string path = b.ChooseImage(262144);
        b.WhenDevice([](const devsim::Records& r) { return r.packetsReceived >= 2; }, [path] {
            std::filesystem::resize_file(path, 0);
            std::ofstream(path, std::ios::binary) << std::string(150000, '\0');
        });
        b.StopAfterBlocks(8);
        b.Click(b.window->Button1);
        b.Click(b.window->Button3);

        QCOMPARE(Joined(b.errors.shown), QString());
        QCOMPARE(Joined(b.RunLog()), Joined({"Загружаю файл: image.bin", "Прочитано: 262144 байт", kFullImageWarnings[0], kFullImageWarnings[1], "CRC=0x",
                                             "Программирование прервано", "Отключились."}));
        QCOMPARE(std::filesystem::file_size(path), std::uintmax_t{150000});
        QVERIFY(b.FlashHoldsImage(AppAreaSize - std::size_t{8} * 0x100, AppAreaSize));
    }
};

QTEST_MAIN(FaultImageFile)
#include "image_file_fault_tests.moc"
