#pragma once
// The console's core on the fake face, the fake port, the fast clock, a settings file in a
// scratch folder and a port directory of the test's.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_core.h"
#include "fake_com_port.h"
#include "fake_face.h"
#include "fast_clock.h"
#include "programming/run_state.h"

// A folder for one test, removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder() : path_(std::filesystem::temp_directory_path() / ("m256-console-" + std::to_string(Random()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string Path(const std::string& relative) const { return (path_ / relative).string(); }

private:
    static unsigned Random() { return std::random_device()(); }
    std::filesystem::path path_;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::optional<std::string> ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The system's ports and the advice on a port that would not open, as the test sets them.
class FakePortDirectory final : public PortDirectory {
public:
    std::optional<std::vector<SerialPortInfo>> ports = std::vector<SerialPortInfo>{};  // nothing: unreadable
    std::string advice;
    std::vector<SerialPortInfo> List() override {
        if (!ports) throw EComPort::WithError("Registry error", 2);
        return *ports;
    }
    std::string OpenAdvice(const std::string&, const EComPort&) override { return advice; }
};

struct CoreBench {
    ScratchFolder folder;
    FakeFace face;
    FakeComPort* port = nullptr;  // owned by the core
    FastClock clock;
    FakePortDirectory fakePorts;
    PortDirectory* ports = &fakePorts;
    std::unique_ptr<FileConsoleSettings> settings;
    std::unique_ptr<TForm1> core;

    std::string SettingsPath() const { return folder.Path("config/Pelvorinth/ComPort1.reg"); }

    // A new core on a new fake port, as at a start of the program; Create runs FormCreate.
    void Create() {
        core.reset();
        auto fake = std::make_unique<FakeComPort>();
        port = fake.get();
        settings = std::make_unique<FileConsoleSettings>(SettingsPath());
        ConsoleSystem system;
        system.port = std::move(fake);
        system.clock = &clock;
        system.settings = settings.get();
        system.ports = ports;
        core = std::make_unique<TForm1>(face, std::move(system));
        core->Create();
    }

    // An image file of `size` bytes in the bench's folder; returns its path.
    std::string MakeImage(const char* name, std::size_t size) const {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
        const std::string path = folder.Path(name);
        WriteTextFile(path, bytes);
        return path;
    }

    void Click(ConsoleButton button) { core->Click(button); }
    // The window's close box: the face hides the window when the core says yes.
    void Close() {
        if (core->CloseRequested()) face.visible = false;
    }
};

// The control state the face shows, named as the state table names it.
inline std::string ControlState(const CoreBench& b) {
    const FakeFace& f = b.face;
    const bool open = b.port->Connected();
    const std::string& b1 = f.Button(ConsoleButton::Button1).caption;
    const std::string& b3 = f.Button(ConsoleButton::Button3).caption;
    const bool e1 = f.Button(ConsoleButton::Button1).enabled;
    const bool e2 = f.Button(ConsoleButton::Button2).enabled;
    const bool e3 = f.Button(ConsoleButton::Button3).enabled;
    const bool running = b.core->RunInProgress();
    if (!open && StopFlag && b1 == "Подключение" && e1 && e2 && b3 == "Прошить" && !e3) return "Offline";
    if (open && StopFlag && b1 == "Отключение" && e1 && !e2 && b3 == "Прошить" && e3 && !running) return "Online";
    // Stopped, the run not yet ended: no button reaches the line until it has.
    if (open && StopFlag && b1 == "Отключение" && !e1 && !e2 && b3 == "Остановить" && !e3 && running)
        return "Stopping";
    if (open && !StopFlag && b1 == "Отключение" && !e1 && !e2 && b3 == "Остановить" && e3)
        return running ? "Running" : "Abandoned";
    return "open=" + std::to_string(open) + " stop=" + std::to_string(StopFlag) + " b1=" + b1 + "/" +
           std::to_string(e1) + " b2=" + std::to_string(e2) + " b3=" + b3 + "/" + std::to_string(e3);
}
