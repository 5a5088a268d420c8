// devsim: plays the device's bootloader on a serial line for the programmer to talk to.
//
//   devsim [--tty PATH] [--baud N] [--line-rate] [--reply-delay MS] [--flash-out FILE]
//          [--fault WHERE=WHAT]... [--start-reply check|success|none|one|lead55|fail]
//          [--hang-up-after N] [--once]
//          [--plug PATH --boards N [--gap MS]] [--serial-at ADDR [--serial-format F]]
//          [--rfc2217 HOST:PORT | --socket HOST:PORT] [--allow-remote]
//          [--needs-reset MS] [--reset-line dtr|rts|either]
//          [--present-line [!]dsr|cd|cts|ri [--bounce MS] [--scan-to FIFO]]
//
// Without --tty it makes a pseudo-terminal and prints the path for the tool's "Port" setting.
// With --rfc2217 or --socket it is a network serial server instead, one board on a TCP port
// (0: one the system picks), and prints the port's name ("rfc2217://127.0.0.1:40123"); it
// listens on loopback addresses only unless --allow-remote is given. With --needs-reset the
// bootloader listens only for MS ms after an edge of the reset line (DTR, RTS, or either, as
// set through RFC 2217), as on a board whose adapter resets it; outside that window packets
// reach no bootloader and go unanswered.
// The start byte is answered with success only when the flash holds the CRC the tool planted
// (--start-reply check, the default); the other answers are played whatever it holds.
// It serves until SIGINT or SIGTERM, or with --once until it has answered a start byte and
// the tool has had time to collect the answer; then it writes the flash it received to
// --flash-out and prints a summary.
// With --plug it plays N boards in a row at one slot, as a fixture does that takes one
// board after another: for each a new pseudo-terminal with the symbolic link PATH pointing
// at it, one whole run (to the start byte's answer), then the link removed and the line hung
// up for --gap ms (default 300); with --gap 0 the next board's link replaces the last one at
// once, and only then is the last line hung up, as a fixture that switches adapters can. Each board prints one line: the serial number found at
// --serial-at, the flash check, the packets and the time from the link appearing to the
// first whole packet; its flash goes to --flash-out FILE as FILE.K.
// With --present-line the line stays (a fixture whose adapter is wired in) and only the boards
// change: the modem line is on while each board is there and off for --gap ms between boards
// ('!': the other way round). It is played through the tty's test seam (the file PATH.lines,
// port/modem_line_seam.h) with --plug PATH, or as NOTIFY-MODEMSTATE with --rfc2217. With
// --bounce MS the line also drops for MS ms once after each run while the board stays, as a
// loose contact does: no new board. With --scan-to FIFO it also plays the operator: the moment
// each board is there it writes "board-K" and a line end to FIFO (the station's standard input
// under --next scan), so "first packet ... after the line" is the time from the scan's Enter.
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "port/modem_line_seam.h"
#include "port/modem_status.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/fault_args.h"
#include "tools/devsim/pty_pair.h"
#include "tools/devsim/serial_read.h"
#include "tools/devsim/serial_server.h"

namespace {

volatile std::sig_atomic_t signalled = 0;

// How long --once keeps serving after it has answered the start byte.
constexpr std::chrono::milliseconds OnceLinger{1000};

void OnSignal(int) { signalled = 1; }

struct CommandLine {
    std::optional<std::string> tty;
    std::uint32_t baud = 115200;
    bool lineRate = false;
    std::optional<std::string> flashOut;
    bool once = false;
    std::optional<std::string> plug;
    std::uint32_t boards = 1;
    std::uint32_t gapMs = 300;
    std::optional<std::uint32_t> serialAt;
    devsim::SerialLayout serialLayout;
    devsim::Options options;
    std::optional<devsim::ServerOptions> server;
    std::optional<std::chrono::milliseconds> needsReset;
    devsim::ResetLine resetLine = devsim::ResetLine::Either;
    bool allowRemote = false;
    std::optional<unsigned> presentLine;  // NOTIFY-MODEMSTATE bit
    bool presentInverted = false;
    std::optional<std::uint32_t> bounceMs;
    std::optional<std::string> scanTo;
};

// "HOST:PORT", the host of an IPv6 address in brackets.
devsim::ServerOptions ServerAt(bool rfc2217, std::string_view address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == address.size())
        throw std::invalid_argument("a server address is HOST:PORT, not " + std::string(address));
    devsim::ServerOptions server;
    server.rfc2217 = rfc2217;
    std::string host(address.substr(0, colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    server.host = host;
    server.port = std::string(address.substr(colon + 1));
    if (server.port.find_first_not_of("0123456789") != std::string::npos || server.port.size() > 5)
        throw std::invalid_argument("the port of " + std::string(address) + " is no number");
    return server;
}

const char* const Usage =
    "usage: devsim [--tty PATH] [--baud N] [--line-rate] [--reply-delay MS] [--flash-out FILE]\n"
    "              [--fault WHERE=WHAT]... [--start-reply check|success|none|one|lead55|fail]\n"
    "              [--hang-up-after N] [--once]\n"
    "              [--plug PATH --boards N [--gap MS]] [--serial-at ADDR [--serial-format F]]\n"
    "              [--rfc2217 HOST:PORT | --socket HOST:PORT] [--allow-remote]\n"
    "              [--needs-reset MS] [--reset-line dtr|rts|either]\n"
    "              [--present-line [!]dsr|cd|cts|ri [--bounce MS] [--scan-to FIFO]]\n"
    "  WHERE: all | ADDRESS | ADDRESS:ATTEMPT\n"
    "  WHAT:  silence | short[,BYTES] | lead[,BYTE] | crc | failed[,STATUS[,CODE]]\n"
    "         | oversize[,BYTES] | hangup | split[,MS...] | late[,MS] | early[,MS[,BYTE...]]\n"
    "         (join several with +)\n"
    "  --start-reply check (the default) answers success only when the flash holds the\n"
    "  CRC planted at 0x3DFFE/F; the others answer as named whatever the flash holds.\n"
    "  --rfc2217 / --socket serve the board over TCP (PORT 0: any free one) instead of a\n"
    "  pseudo-terminal, on loopback only unless --allow-remote; --needs-reset MS answers\n"
    "  only within MS ms after an edge of the reset line (--reset-line, default either).\n";

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw std::invalid_argument(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (option == "--tty") line.tty = std::string(value());
        else if (option == "--baud") line.baud = devsim::ParseNumber(value());
        else if (option == "--line-rate") line.lineRate = true;
        else if (option == "--reply-delay") line.options.replyDelayMs = devsim::ParseNumber(value());
        else if (option == "--flash-out") line.flashOut = std::string(value());
        else if (option == "--fault")
            devsim::AddFaultRule(line.options.faults, devsim::ParseFaultRule(value()));
        else if (option == "--start-reply")
            line.options.faults.SetStartReply(devsim::ParseStartReply(value()));
        else if (option == "--hang-up-after")
            line.options.faults.HangUpAfter(devsim::ParseNumber(value()));
        else if (option == "--once") line.once = true;
        else if (option == "--plug") line.plug = std::string(value());
        else if (option == "--boards") line.boards = devsim::ParseNumber(value());
        else if (option == "--gap") line.gapMs = devsim::ParseNumber(value());
        else if (option == "--serial-at") line.serialAt = devsim::ParseNumber(value());
        else if (option == "--serial-format") line.serialLayout = devsim::ParseSerialLayout(value());
        else if (option == "--rfc2217" || option == "--socket") {
            if (line.server) throw std::invalid_argument("one of --rfc2217 and --socket, once");
            line.server = ServerAt(option == "--rfc2217", value());
        } else if (option == "--allow-remote") line.allowRemote = true;
        else if (option == "--needs-reset") line.needsReset = std::chrono::milliseconds(devsim::ParseNumber(value()));
        else if (option == "--reset-line") {
            const std::string_view wiring = value();
            if (wiring == "dtr") line.resetLine = devsim::ResetLine::Dtr;
            else if (wiring == "rts") line.resetLine = devsim::ResetLine::Rts;
            else if (wiring == "either") line.resetLine = devsim::ResetLine::Either;
            else throw std::invalid_argument("--reset-line takes dtr, rts or either");
        }
        else if (option == "--present-line") {
            std::string_view name = value();
            line.presentInverted = !name.empty() && name.front() == '!';
            if (line.presentInverted) name.remove_prefix(1);
            const std::optional<ModemStatusLine> status = ParseModemStatusLine(name);
            if (!status) throw std::invalid_argument("--present-line takes dsr, cd, cts or ri, with ! in front for inverted");
            line.presentLine = *status;
        } else if (option == "--bounce") line.bounceMs = devsim::ParseNumber(value());
        else if (option == "--scan-to") line.scanTo = std::string(value());
        else if (option == "--help") {
            std::cout << Usage;
            std::exit(0);
        }
        else throw std::invalid_argument("unknown option " + std::string(option));
    }
    if (line.baud == 0) throw std::invalid_argument("--baud must be above 0");
    if (line.plug && line.tty) throw std::invalid_argument("--plug makes its own terminals: no --tty with it");
    if (line.server && line.tty) throw std::invalid_argument("--tty and a network server exclude each other");
    if (line.needsReset && !line.server)
        throw std::invalid_argument("--needs-reset needs --rfc2217 or --socket: a pseudo-terminal has no modem lines");
    if (line.presentLine && !line.plug && !(line.server && line.server->rfc2217))
        throw std::invalid_argument("--present-line needs --plug PATH or --rfc2217: a raw socket has no modem lines");
    if ((line.bounceMs || line.scanTo) && !line.presentLine)
        throw std::invalid_argument(std::string(line.bounceMs ? "--bounce" : "--scan-to") + " needs --present-line");
    if (line.server) {
        line.server->allowRemote = line.allowRemote;
        line.server->needsReset = line.needsReset;
        line.server->resetLine = line.resetLine;
    }
    if (line.lineRate) line.options.lineRateBaud = line.baud;
    // On a slow real line the bytes of one packet come far apart: keep the silence that marks
    // the start byte at three byte times at least (30 bits).
    line.options.startSilenceMs = std::max<std::uint32_t>(line.options.startSilenceMs,
                                                          30000 / line.baud + 1);
    return line;
}

speed_t StandardSpeed(std::uint32_t baud) {
    struct Entry {
        std::uint32_t baud;
        speed_t speed;
    };
    static const Entry table[] = {{300, B300},       {600, B600},       {1200, B1200},
                                  {2400, B2400},     {4800, B4800},     {9600, B9600},
                                  {19200, B19200},   {38400, B38400},   {57600, B57600},
                                  {115200, B115200}, {230400, B230400}, {460800, B460800},
                                  {921600, B921600}};
    for (const Entry& e : table)
        if (e.baud == baud) return e.speed;
    throw std::invalid_argument("--baud with --tty takes a standard rate");
}

// A tty that the device serves, open for the program's whole life.
class OpenTty {
public:
    OpenTty(const std::string& path, std::uint32_t baud) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        termios settings{};
        if (tcgetattr(fd_, &settings) == 0) {
            cfmakeraw(&settings);
            cfsetspeed(&settings, StandardSpeed(baud));
            tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~OpenTty() { close(fd_); }
    OpenTty(const OpenTty&) = delete;
    OpenTty& operator=(const OpenTty&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// One board's line: what the tool handed it and what it made of it.
std::string BoardLine(const CommandLine& line, std::uint32_t board, const devsim::Records& records,
                      const std::vector<std::uint8_t>& flash) {
    std::string text = "devsim: board " + std::to_string(board) + ": serial ";
    if (line.serialAt) {
        const std::optional<std::uint64_t> serial = devsim::ReadSerial(flash, *line.serialAt, line.serialLayout);
        text += serial ? std::to_string(*serial) : std::string("unreadable");
    } else {
        text += "-";
    }
    char check[96] = "flash check: none";
    if (records.flashCheck)
        std::snprintf(check, sizeof check, "flash check: %s (CRC 0x%04X)", records.flashCheck->Passed() ? "passed" : "failed",
                      static_cast<unsigned>(records.flashCheck->planted));
    return text + ", " + check + ", packets " + std::to_string(records.packetsReceived);
}

// A link made beside and renamed over PATH: whoever watches the folder sees it appear whole.
void PointLink(const std::string& path, const std::string& target) {
    const std::string beside = path + ".devsim-new";
    ::unlink(beside.c_str());
    if (::symlink(target.c_str(), beside.c_str()) != 0 || ::rename(beside.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot point " + path + " at " + target);
}

// Sleeps in slices so that a signal ends it soon.
void Pause(std::uint32_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (signalled == 0 && std::chrono::steady_clock::now() < until) ::usleep(10000);
}

int ServeBoards(const CommandLine& line) {
    std::unique_ptr<PtyPair> last;  // with no gap, the board before, until its successor's link is there
    for (std::uint32_t board = 1; board <= line.boards && signalled == 0; ++board) {
        auto owned = std::make_unique<PtyPair>();
        PtyPair& pty = *owned;
        devsim::DeviceSimulator sim(pty, line.options);
        sim.Start();
        PointLink(*line.plug, pty.SlavePath());
        last.reset();
        const auto plugged = std::chrono::steady_clock::now();
        std::cout << "devsim: board " << board << " plugged at " << *line.plug << " (" << pty.SlavePath() << ")"
                  << std::endl;
        // From the link appearing to the first whole packet: what the station adds per board.
        while (signalled == 0 &&
               !sim.WaitUntil([](const devsim::Records& r) { return r.packetsReceived > 0; }, std::chrono::milliseconds(100))) {
        }
        const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - plugged).count();
        while (signalled == 0 &&
               !sim.WaitUntil([](const devsim::Records& r) { return r.startReplies > 0; }, std::chrono::milliseconds(100))) {
        }
        Pause(static_cast<std::uint32_t>(OnceLinger.count()));
        sim.Stop();
        const std::vector<std::uint8_t> flash = sim.Flash();
        if (line.flashOut) devsim::WriteFlashFile(*line.flashOut + "." + std::to_string(board), flash);
        char first[48];
        std::snprintf(first, sizeof first, ", first packet %.1f ms after the link", firstMs);
        std::cout << BoardLine(line, board, sim.GetRecords(), flash) << first << std::endl;
        if (line.gapMs == 0 && board < line.boards) {
            last = std::move(owned);
            continue;
        }
        ::unlink(line.plug->c_str());
        pty.CloseMaster();
        if (board < line.boards) Pause(line.gapMs);
    }
    return 0;
}
// The two ends of the simulated line behind a network server.
class LinePair {
public:
    LinePair() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0)
            throw std::runtime_error("cannot make the line's socket pair");
    }
    ~LinePair() {
        close(fds_[0]);
        close(fds_[1]);
    }
    LinePair(const LinePair&) = delete;
    LinePair& operator=(const LinePair&) = delete;
    int Device() const { return fds_[0]; }
    int Server() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

// The seam's file beside PATH, replaced whole.
void ShowSeamLines(const std::string& path, unsigned lines) {
    const std::string file = SeamModemFile(path);
    const std::string beside = file + ".devsim-new";
    {
        std::ofstream out(beside, std::ios::trunc);
        out << SeamModemText(lines);
        if (!out) throw std::runtime_error("cannot write " + beside);
    }
    if (::rename(beside.c_str(), file.c_str()) != 0) throw std::runtime_error("cannot replace " + file);
}

// Boards one after another on a line that stays, each told by the presence line.
int ServePresentBoards(const CommandLine& line) {
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<LinePair> pair;
    std::unique_ptr<devsim::SerialServer> server;
    const unsigned bit = *line.presentLine;
    const auto show = [&](bool present) {
        const unsigned lines = present != line.presentInverted ? bit : 0;
        if (server) server->SetModemState(static_cast<std::uint8_t>(lines));
        else ShowSeamLines(*line.plug, lines);
    };
    if (line.server) {
        pair = std::make_unique<LinePair>();
        server = std::make_unique<devsim::SerialServer>(*line.server, pair->Server());
        show(false);
        std::cout << "devsim: port " << server->Url() << std::endl;
        server->Start();
    } else {
        pty = std::make_unique<PtyPair>();
        show(false);
        PointLink(*line.plug, pty->SlavePath());
        std::cout << "devsim: port " << *line.plug << std::endl;
    }
    // Read and write: the open does not wait for the station to open its end.
    const int scans = line.scanTo ? ::open(line.scanTo->c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (line.scanTo && scans < 0) throw std::runtime_error("cannot open " + *line.scanTo);
    const std::string lineName = std::string(line.presentInverted ? "!" : "") + ModemStatusName(static_cast<ModemStatusLine>(bit));
    for (std::uint32_t board = 1; board <= line.boards && signalled == 0; ++board) {
        std::unique_ptr<devsim::DeviceSimulator> sim =
            pty ? std::make_unique<devsim::DeviceSimulator>(*pty, line.options)
                : std::make_unique<devsim::DeviceSimulator>(pair->Device(), line.options);
        sim->Start();
        show(true);
        const auto present = std::chrono::steady_clock::now();
        if (scans >= 0) {
            const std::string scan = "board-" + std::to_string(board) + "\n";
            if (::write(scans, scan.data(), scan.size()) != static_cast<ssize_t>(scan.size()))
                throw std::runtime_error("cannot write to " + *line.scanTo);
        }
        std::cout << "devsim: board " << board << " present (" << lineName << ")" << std::endl;
        // From the line turning on to the first whole packet: what the station adds per board.
        while (signalled == 0 &&
               !sim->WaitUntil([](const devsim::Records& r) { return r.packetsReceived > 0; }, std::chrono::milliseconds(100))) {
        }
        const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - present).count();
        while (signalled == 0 &&
               !sim->WaitUntil([](const devsim::Records& r) { return r.startReplies > 0; }, std::chrono::milliseconds(100))) {
        }
        Pause(static_cast<std::uint32_t>(OnceLinger.count()));
        if (line.bounceMs) {
            show(false);
            Pause(*line.bounceMs);
            show(true);
            Pause(500);
        }
        show(false);
        sim->Stop();
        const std::vector<std::uint8_t> flash = sim->Flash();
        if (line.flashOut) devsim::WriteFlashFile(*line.flashOut + "." + std::to_string(board), flash);
        char first[48];
        std::snprintf(first, sizeof first, ", first packet %.1f ms after the line", firstMs);
        std::cout << BoardLine(line, board, sim->GetRecords(), flash) << first << std::endl;
        if (board < line.boards) Pause(line.gapMs);
    }
    if (scans >= 0) ::close(scans);
    if (server) {
        server->Stop();
        std::cout << "connections: " << server->Records().connections << std::endl;
    } else {
        ::unlink(line.plug->c_str());
        ::unlink(SeamModemFile(*line.plug).c_str());
    }
    return 0;
}

int Serve(const CommandLine& line) {
    if (line.presentLine) return ServePresentBoards(line);
    if (line.plug) return ServeBoards(line);
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<OpenTty> tty;
    std::unique_ptr<LinePair> pair;
    std::unique_ptr<devsim::DeviceSimulator> sim;
    std::unique_ptr<devsim::SerialServer> server;
    if (line.server) {
        pair = std::make_unique<LinePair>();
        sim = std::make_unique<devsim::DeviceSimulator>(pair->Device(), line.options);
        server = std::make_unique<devsim::SerialServer>(*line.server, pair->Server());
        std::cout << "devsim: port " << server->Url() << std::endl;
        server->Start();
    } else if (line.tty) {
        tty = std::make_unique<OpenTty>(*line.tty, line.baud);
        sim = std::make_unique<devsim::DeviceSimulator>(tty->Fd(), line.options);
        std::cout << "devsim: port " << *line.tty << std::endl;
    } else {
        pty = std::make_unique<PtyPair>();
        sim = std::make_unique<devsim::DeviceSimulator>(*pty, line.options);
        std::cout << "devsim: port " << pty->SlavePath() << std::endl;
    }
    sim->Start();
    // Without --once nothing but a signal ends the serving, so every wait runs its full slice:
    // a wait for "a start byte has been answered" would return at once after the first run.
    // The slices only bound how late a signal is noticed.
    const bool once = line.once;
    const auto done = [once](const devsim::Records& r) { return once && r.startReplies > 0; };
    while (signalled == 0 && !sim->WaitUntil(done, std::chrono::milliseconds(100))) {
    }
    // The tool reads the answer to its start byte until 10 ms pass without a new byte, and
    // waits 300 ms for a first one; a line closed before then is a hang-up to it, not a
    // verdict. So the device stays on the line well past both before it goes.
    const auto leaveAt = std::chrono::steady_clock::now() + OnceLinger;
    while (signalled == 0 && std::chrono::steady_clock::now() < leaveAt)
        sim->WaitUntil([](const devsim::Records&) { return false; }, std::chrono::milliseconds(50));
    if (server) server->Stop();
    sim->Stop();
    if (line.flashOut) devsim::WriteFlashFile(*line.flashOut, sim->Flash());
    std::cout << devsim::FormatSummary(sim->GetRecords());
    if (server) {
        const devsim::ServerRecords r = server->Records();
        std::cout << "connections: " << r.connections << "\nreset edges: " << r.edges
                  << "\nbytes outside the reset window: " << r.ignoredBytes << '\n';
    }
    std::cout << std::flush;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    try {
        line = ParseCommandLine(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "devsim: " << e.what() << '\n' << Usage;
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    try {
        return Serve(line);
    } catch (const std::exception& e) {
        std::cerr << "devsim: " << e.what() << '\n';
        return 1;
    }
}
