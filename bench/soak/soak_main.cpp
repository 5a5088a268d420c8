// Soaks the real window Form1 with a device that never accepts a block, and reports how the
// log and the process's memory grow and whether a stop click still gets through.
//
//   soak failing [MINUTES [EVERY]]    every block answered at once with a failed reply, on a
//                                     fake port whose clock only moves when looked at: MINUTES
//                                     (60) of simulated time, a sample every EVERY (5) minutes
//   soak wronglead [SECONDS [EVERY]]  the device simulator on a pseudo-terminal answers every
//                                     packet with a wrong lead byte 5 ms after it, on the
//                                     real clock: SECONDS (120), a sample every EVERY (10) s
//
// At the end a mouse click on "Остановить" is posted to the window's event queue; the soak
// counts the reply collections between the click and the run's return. Prints Markdown tables.
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "bench/soak/observed_port.h"
#include "console/qt/main_window.h"
#include "console/qt/memo_log.h"
#include "port/line_port.h"
#include "programming/run_state.h"
#include "tests/programming/fakes.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"

namespace {

using WallClock = std::chrono::steady_clock;

double Seconds(WallClock::duration d) { return std::chrono::duration<double>(d).count(); }
double Micros(WallClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == std::string(field) + ":") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

class CountingErrors final : public ErrorPresenter {
public:
    std::vector<std::string> shown;
    void ShowErrorBox(const std::string& text, const std::string&) override { shown.push_back(text); }
};

class OneFileDialog final : public ImageFileDialog {
public:
    explicit OneFileDialog(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> ChooseImageFile() override { return path_; }

private:
    std::string path_;
};

// A press and a release in the middle of the button, queued as the window system would.
void PostClick(QPushButton* button) {
    const QPointF local(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(local);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

// One window on an observed port, an image file to program, and the samples taken.
class Soak {
public:
    Soak(std::unique_ptr<ObservedPort> port, Clock* clock, const std::string& portName) : port_(*port) {
        imagePath_ = folder_.filePath("firmware.bin").toStdString();
        std::string bytes(200000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
        std::ofstream(imagePath_, std::ios::binary) << bytes;
        const std::string settingsPath = folder_.filePath("ComPort1.reg").toStdString();
        std::ofstream(settingsPath) << "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"" << portName
                                    << "\"\n\"BaudRate\"=\"115200\"\n";
        dialog_.emplace(imagePath_);
        ConsoleEnvironment environment;
        environment.port = std::move(port);
        environment.imageDialog = &*dialog_;
        environment.errors = &errors_;
        environment.clock = clock;
        environment.settingsPath = settingsPath;
        environment.sysRoot = "/nonexistent";
        window_ = std::make_unique<Form1Window>(std::move(environment));
        window_->show();
        QCoreApplication::processEvents();
    }

    Form1Window& Window() { return *window_; }
    ObservedPort& Port() { return port_; }

    void PrintHeader(const char* timeUnit) const {
        std::printf("| %s | wall s | log lines | log chars | VmRSS MiB | attempts | lines/s (wall) | "
                    "check+log µs CPU | window events µs CPU |\n|---|---|---|---|---|---|---|---|---|\n",
                    timeUnit);
    }

    // One row: the state now and the means over the attempts since the last row.
    void Sample(double at) {
        const auto now = WallClock::now();
        const std::size_t lines = window_->Memo1->LineCount();
        const std::size_t attempts = port_.timedAttempts;
        const double interval = Seconds(now - lastSample_);
        const double n = attempts > 0 ? static_cast<double>(attempts) : 1.0;
        std::printf("| %.0f | %.1f | %zu | %lld | %.1f | %zu | %.0f | %.1f | %.1f |\n", at, Seconds(now - started_),
                    lines, static_cast<long long>(window_->Memo1->document()->characterCount()),
                    static_cast<double>(StatusKiB("VmRSS")) / 1024.0, attempts,
                    static_cast<double>(lines - linesAtLastSample_) / interval, Micros(port_.logTime) / n,
                    Micros(port_.eventTime) / n);
        std::fflush(stdout);
        lastSample_ = now;
        linesAtLastSample_ = lines;
        port_.ResetTimes();
    }

    // Posts the stop click once; the run's return is seen when the window closes the port.
    void PostStop() {
        if (clickCollections_) return;
        clickCollections_ = port_.collections;
        clickAt_ = WallClock::now();
        PostClick(window_->Button3);
    }
    bool StopPosted() const { return clickCollections_.has_value(); }

    // Connect, then Program: returns when the run has stopped and the port is closed again.
    void Run() {
        port_.onClose = [this] {
            if (!clickCollections_) return;
            returnCollections_ = port_.collections - *clickCollections_;
            returnMs_ = 1000.0 * Seconds(WallClock::now() - clickAt_);
        };
        started_ = lastSample_ = WallClock::now();
        window_->Button1->click();
        window_->Button3->click();
    }

    void PrintEnd() const {
        const std::size_t lines = window_->Memo1->LineCount();
        std::printf("\nstop click: %s; reply collections from the click to the run's return: %s; %.1f ms\n",
                    returnCollections_ ? "handled" : "NOT handled",
                    returnCollections_ ? std::to_string(*returnCollections_).c_str() : "-", returnMs_);
        if (returnCollections_ == std::nullopt)
            for (std::size_t i = 0; i < lines && i < 10; ++i) std::printf("log: %s\n", window_->Memo1->LineAt(i).c_str());
        std::printf("last log lines: \"%s\" / \"%s\"; error boxes: %zu; VmHWM %.1f MiB\n",
                    lines >= 2 ? window_->Memo1->LineAt(lines - 2).c_str() : "",
                    lines >= 1 ? window_->Memo1->LineAt(lines - 1).c_str() : "", errors_.shown.size(),
                    static_cast<double>(StatusKiB("VmHWM")) / 1024.0);
    }
    bool Passed() const { return returnCollections_ == 1 && errors_.shown.empty(); }

private:
    QTemporaryDir folder_;
    std::string imagePath_;
    std::optional<OneFileDialog> dialog_;
    CountingErrors errors_;
    ObservedPort& port_;
    std::unique_ptr<Form1Window> window_;
    WallClock::time_point started_;
    WallClock::time_point lastSample_;
    std::size_t linesAtLastSample_ = 0;
    std::optional<std::size_t> clickCollections_;
    std::optional<std::size_t> returnCollections_;
    WallClock::time_point clickAt_;
    double returnMs_ = 0;
};

unsigned Argument(int argc, char** argv, int index, unsigned fallback) {
    return argc > index ? static_cast<unsigned>(std::strtoul(argv[index], nullptr, 10)) : fallback;
}

int SoakFailing(unsigned minutes, unsigned every) {
    // The failed reply arrives as a device on a 115200 baud line would send it: the packet's
    // 263 bytes take 23 ms, then 2 ms to write the flash.
    FakeClock clock(0, 1);
    FakePort line(clock);
    line.PortClose();  // the fake starts open; the window opens it on Connect
    line.onPacket = [](const Bytes&) {
        return std::vector<FakePort::Arrival>{{25, MakeBlockReply(0x07, 12)}};
    };
    auto observed = std::make_unique<ObservedPort>(line);
    ObservedPort* port = observed.get();
    Soak soak(std::move(observed), &clock, "fake");
    const std::uint32_t sampleMs = every * 60000u;
    const std::uint32_t endMs = minutes * 60000u;
    std::uint32_t nextSample = sampleMs;
    port->afterWrite = [&] {
        line.writes.clear();  // the fake keeps every packet; the soak measures the window
        if (clock.Now() >= nextSample && !soak.StopPosted()) {
            soak.Sample(nextSample / 60000.0);
            nextSample += sampleMs;
        }
        if (clock.Now() >= endMs) soak.PostStop();
    };
    std::printf("## failing: every block answered with a failed reply, %u simulated minutes\n\n", minutes);
    soak.PrintHeader("simulated min");
    soak.Run();
    soak.PrintEnd();
    return soak.Passed() ? 0 : 1;
}

int SoakWrongLead(unsigned seconds, unsigned every) {
    PtyPair pty;
    devsim::Options options;
    options.replyDelayMs = 5;  // just after the tool's purge, so that no reply is lost to it
    options.faults.SetRule([](std::uint32_t, std::uint32_t) { return devsim::Fault::WrongLead(); });
    devsim::DeviceSimulator device(pty, options);
    device.Start();
    auto observed = std::make_unique<ObservedPort>(MakeLinePort());
    ObservedPort* port = observed.get();
    Soak soak(std::move(observed), nullptr, pty.SlavePath());
    const auto start = WallClock::now();
    unsigned nextSample = every;
    port->afterWrite = [&] {
        const double elapsed = Seconds(WallClock::now() - start);
        if (elapsed >= nextSample && !soak.StopPosted()) {
            soak.Sample(nextSample);
            nextSample += every;
        }
        if (elapsed >= seconds) soak.PostStop();
    };
    std::printf("## wronglead: every packet answered with a wrong lead byte 5 ms after it, %u s on the real clock\n\n",
                seconds);
    soak.PrintHeader("s");
    soak.Run();
    device.Stop();
    soak.PrintEnd();
    std::printf("device: %zu packets received\n", device.GetRecords().packetsReceived);
    return soak.Passed() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "failing") return SoakFailing(Argument(argc, argv, 2, 60), Argument(argc, argv, 3, 5));
    if (mode == "wronglead") return SoakWrongLead(Argument(argc, argv, 2, 120), Argument(argc, argv, 3, 10));
    std::fprintf(stderr, "usage: soak failing [MINUTES [EVERY]] | soak wronglead [SECONDS [EVERY]]\n");
    return 2;
}
