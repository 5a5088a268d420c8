// The settings file damaged or unwritable: what the window shows at start, what a store
// does, and that the file the operator had is never lost.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QtTest>
#include <filesystem>

#include "settings/settings_store.h"
#include "file_bench.h"
#include "port/com_port_error.h"

namespace {

const std::string kKey = "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n";
const std::string kGood = "Windows Registry Editor Version 5.00\n\n" + kKey + "\"Port\"=\"ttyUSB7\"\n\"BaudRate\"=\"57600\"\n";

std::string Binary(std::size_t count) {
    std::string bytes(count, '\0');
    std::uint32_t x = 7;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

// The store's outcome: its error text, or empty.
std::string Store(const std::string& path, const PortSettings& settings) {
    try {
        PortSaveSettings(path, SettingsKeyText, settings);
        return {};
    } catch (const EComPort& e) {
        return e.what();
    }
}

std::size_t FilesIn(const std::string& folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

}  // namespace

class FaultSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // The window starts on whatever file is there; a load never writes the file.
    void damagedFileAtStart_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");  // the error box at start, or empty
        QTest::addColumn<QString>("port");   // the port the window then uses
        const QString failed = "Failed to load settings.";
        const auto bytes = [](const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); };
        QTest::newRow("empty") << QByteArray() << QString() << QString();
        QTest::newRow("cut inside the key line") << bytes("[HKEY_LOCAL_MACHINE\\Software\\Pelvo") << QString() << QString();
        // A text cut before its closing quote is no value: the port is not "ttyUS".
        QTest::newRow("cut inside a value") << bytes(kKey + "\"BaudRate\"=\"57600\"\n\"Port\"=\"ttyUS")
                                            << QString() << QString();
        // What survives of an expandable string is still text: an unknown parity reads as None.
        QTest::newRow("cut inside a continued value")
            << bytes(kKey + "\"Port\"=\"ttyUSB7\"\n\"Parity\"=hex(2):4f,00,\\\n  64,") << QString() << "ttyUSB7";
        QTest::newRow("binary garbage") << bytes(Binary(4096)) << QString() << QString();
        QTest::newRow("garbage after good values") << bytes(kGood + Binary(512)) << QString() << "ttyUSB7";
        QTest::newRow("unknown key and value lines")
            << bytes("[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Port\"=\"ttyS9\"\n" + kKey +
                     "\"Speed\"=\"fast\"\n@=\"default\"\n[not a key\n\"Port\"=\"ttyUSB7\"\n")
            << QString() << "ttyUSB7";
        // A value that fails keeps the one the window was made with.
        QTest::newRow("Port as dword") << bytes(kKey + "\"Port\"=dword:00000007\n") << failed << "COM1";
        QTest::newRow("BaudRate as binary") << bytes(kKey + "\"Port\"=\"ttyUSB7\"\n\"BaudRate\"=hex:39,36\n")
                                            << failed << "ttyUSB7";
        QTest::newRow("StopBits as multi-string")
            << bytes(kKey + "\"Port\"=\"ttyUSB7\"\n\"StopBits\"=hex(7):31,00,00,00\n") << failed << "ttyUSB7";
        QTest::newRow("DataBits as qword")
            << bytes(kKey + "\"Port\"=\"ttyUSB7\"\n\"DataBits\"=hex(b):08,00,00,00,00,00,00,00\n") << failed
            << "ttyUSB7";
        QTest::newRow("Parity as dword") << bytes(kKey + "\"Port\"=\"ttyUSB7\"\n\"Parity\"=dword:00000001\n") << failed
                                         << "ttyUSB7";
        QTest::newRow("FlowControl as binary")
            << bytes(kKey + "\"Port\"=\"ttyUSB7\"\n\"FlowControl\"=hex:00\n") << failed << "ttyUSB7";
        QTest::newRow("CustomBaudRate as binary")
            << bytes(kKey + "\"Port\"=\"ttyUSB7\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=hex:80,25\n") << failed
            << "ttyUSB7";
        QTest::newRow("CustomBaudRate as a dword that is not hex")
            << bytes(kKey + "\"Port\"=\"ttyUSB7\"\n\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=dword:zz\n") << failed
            << "ttyUSB7";
    }
    void damagedFileAtStart() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QFETCH(QString, port);
        FileBench b;
        const std::string path = b.SettingsPath().toStdString();
        const std::string text(file.constData(), static_cast<std::size_t>(file.size()));
        WriteTextFile(b.SettingsPath(), text);
        b.Create();

        QCOMPARE(QString::fromStdString(b.errors.shown.empty() ? "" : b.errors.shown.back()), error);
        QCOMPARE(QString::fromStdString(b.window->Form1().ComPort1().Settings().Port), port);
        QCOMPARE(QString::fromStdString(ControlState(*b.window)), QString("Offline"));
        QVERIFY(ReadWholeFile(path) == text);
    }

    // Something other than a file where the settings file belongs: read as no values, never
    // waited on, and left where it is by a store, which fails.
    void settingsPathThatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a FIFO") << "fifo";
    }
    void settingsPathThatIsNoFile() {
        QFETCH(QString, kind);
        FileBench b;
        const std::string path = b.SettingsPath().toStdString();
        std::filesystem::remove(path);
        if (kind == "folder") QVERIFY(std::filesystem::create_directory(path));
        else QCOMPARE(::mkfifo(path.c_str(), 0644), 0);
        b.Create();

        QCOMPARE(b.errors.shown.size(), std::size_t{0});
        QCOMPARE(QString::fromStdString(b.window->Form1().ComPort1().Settings().Port), QString());
        QCOMPARE(Store(path, PortSettings{}), std::string("Failed to store settings"));
        const auto status = std::filesystem::status(path).type();
        QVERIFY(status == (kind == "folder" ? std::filesystem::file_type::directory : std::filesystem::file_type::fifo));
        QCOMPARE(FilesIn(std::filesystem::path(path).parent_path().string()), std::size_t{1});
    }

    // A store that cannot complete fails with "Failed to store settings" and leaves the old
    // file whole and no temporary file behind.
    void storeThatCannotWriteKeepsTheOldFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder without write permission") << "folder";
        // A file size limit makes the write fail part way, as a full disk does.
        QTest::newRow("disk full part way through the write") << "full";
    }
    void storeThatCannotWriteKeepsTheOldFile() {
        QFETCH(QString, how);
        FileBench b;
        const std::string path = b.SettingsPath().toStdString();
        const std::string folder = std::filesystem::path(path).parent_path().string();
        WriteTextFile(b.SettingsPath(), kGood);
        PortSettings settings;
        settings.Port = "ttyACM0";
        settings.BaudRate = br115200;

        std::string outcome;
        if (how == "folder") {
            ::chmod(folder.c_str(), 0555);
            WithoutPermissionOverride asAUser;
            outcome = Store(path, settings);
        } else {
            rlimit saved{};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            const rlimit small{40, saved.rlim_max};
            struct sigaction ignore {}, previous {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, &previous);
            ::setrlimit(RLIMIT_FSIZE, &small);
            outcome = Store(path, settings);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::sigaction(SIGXFSZ, &previous, nullptr);
        }
        ::chmod(folder.c_str(), 0755);

        QCOMPARE(QString::fromStdString(outcome), QString("Failed to store settings"));
        QVERIFY(ReadWholeFile(path) == kGood);
        QCOMPARE(FilesIn(folder), std::size_t{1});
        QCOMPARE(Store(path, settings), std::string());  // and the next store, with room, succeeds
        PortSettings loaded;
        PortLoadSettings(path, SettingsKeyText, loaded);
        QCOMPARE(QString::fromStdString(loaded.Port), QString("ttyACM0"));
    }
};

QTEST_MAIN(FaultSettings)
#include "settings_fault_tests.moc"
