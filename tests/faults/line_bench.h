#pragma once
// The real window on the termios port, over a pseudo-terminal, against the simulated device:
// a settings file naming the pty, a file dialog that answers from a script, an error box that
// records its texts, and the clock that skips the final pause.
#include <QTimer>

#include <functional>
#include <memory>

#include "port/line_port.h"
#include "programming/image.h"
#include "tests/console/run_fixture.h"
#include "tests/console/window_bench.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"

// The device's time to write a block: a reply that beats the tool's input purge is lost.
inline constexpr std::uint32_t kDeviceReplyDelayMs = 5;
// What the window says of ChooseImage(262144) before its run: its upper 8 KiB is the
// bootloader's, and its bytes in the checksum field are replaced.
inline const char* const kFullImageWarnings[] = {
    "8160 байт по адресам 0x3E000-0x3FFFF лежат в области загрузчика и не передаются",
    "байты образа 0x15 0x92 по адресам 0x3DFFE-0x3DFFF заменяются контрольной суммой 0xE2 0xDE",
};

struct LineBench {
    QTemporaryDir folder;
    PtyPair pty;
    std::unique_ptr<devsim::DeviceSimulator> device;
    ScriptedDialog dialog;
    RecordingErrors errors;
    SkippingClock clock;
    std::unique_ptr<Form1Window> window;
    std::vector<std::uint8_t> image;  // the bytes of the image file

    explicit LineBench(devsim::Options options) {
        options.replyDelayMs = std::max(options.replyDelayMs, kDeviceReplyDelayMs);
        // The start reply well after the tool's purge, however busy the machine.
        options.startSilenceMs = std::max<std::uint32_t>(options.startSilenceMs, 100);
        device = std::make_unique<devsim::DeviceSimulator>(pty, std::move(options));
        device->Start();
        ConsoleEnvironment environment;
        environment.port = MakeLinePort();
        environment.imageDialog = &dialog;
        environment.errors = &errors;
        environment.clock = &clock;
        environment.settingsPath = WriteSimulatorSettings(folder.path().toStdString(), pty.SlavePath());
        window = std::make_unique<Form1Window>(std::move(environment));
        window->show();
    }
    ~LineBench() {
        window.reset();  // the port closes before the device goes
        device->Stop();
    }

    // A raw image file of `size` bytes; the dialog will answer it. A whole flash's worth
    // (262144 bytes) also gets kFullImageWarnings in the log.
    std::string ChooseImage(std::size_t size) {
        image.resize(size);
        for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
        const QString path = folder.filePath("image.bin");
        WriteTextFile(path, std::string(image.begin(), image.end()));
        dialog.answers.push_back(path.toStdString());
        return path.toStdString();
    }

    // The tool only ever reads the image file.
    bool ImageFileUnchanged() const {
        QFile file(folder.filePath("image.bin"));
        if (!file.open(QIODevice::ReadOnly)) return false;
        const QByteArray bytes = file.readAll();
        return bytes.size() == static_cast<qsizetype>(image.size()) &&
               std::equal(image.begin(), image.end(), reinterpret_cast<const std::uint8_t*>(bytes.constData()));
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Calls `act` once from the window's event processing (so during a run, from the run's
    // own nested event handling) as soon as `ready` holds for the device's records.
    void WhenDevice(std::function<bool(const devsim::Records&)> ready, std::function<void()> act) {
        auto* timer = new QTimer(window.get());
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, ready, act] {
            if (!ready(device->GetRecords())) return;
            timer->stop();
            act();
        });
        timer->start();
    }
    // Clicks "Остановить" once `blocks` blocks have been confirmed: the next block has come.
    void StopAfterBlocks(std::size_t blocks) {
        WhenDevice([blocks](const devsim::Records& r) { return r.firstArrival.size() > blocks; },
                   [this] { Click(window->Button3); });
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < window->Memo1->LineCount(); ++i) lines.push_back(window->Memo1->LineAt(i));
        return lines;
    }
    // The log from "Загружаю файл" on, with the CRC line's value cut off, and without the lines
    // of damaged replies: on a crowded machine a device held off the processor answers a packet
    // and its resend back to back, and that collection is told as damaged (the run's tests on
    // the injected clock say exactly when).
    std::vector<std::string> RunLog() const {
        std::vector<std::string> lines;
        for (std::string line : Log()) {
            if (line.rfind("Повреждённый ответ на блок 0x", 0) == 0) continue;
            if (line.rfind("Блок 0x", 0) == 0 && line.find(" записан, повреждённых ответов: ") != std::string::npos)
                continue;
            if (line.rfind("CRC=0x", 0) == 0) line = "CRC=0x";
            lines.push_back(line);
        }
        if (!lines.empty()) lines.erase(lines.begin());  // "Подключились к ..."
        return lines;
    }
    // Whether the device's flash holds the image file's bytes in [from, to), erased flash past
    // the file's end; the two bytes where the tool plants the checksum are not compared.
    bool FlashHoldsImage(std::size_t from, std::size_t to) const {
        const std::vector<std::uint8_t> flash = device->Flash();
        for (std::size_t i = from; i < to; ++i) {
            if (i >= AppAreaSize - 2 && i < AppAreaSize) continue;
            const std::uint8_t want = i < image.size() ? image[i] : std::uint8_t{0xFF};
            if (flash.at(i) != want) return false;
        }
        return true;
    }
};

inline QString Joined(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << QString::fromStdString(line);
    return list.join(" | ");
}
