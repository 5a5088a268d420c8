#pragma once
// The command's options, read and checked before anything else is touched.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "station/next_board.h"
#include "station/serial_numbers.h"
#include "workers/run_limits.h"
#include "port/port_settings.h"

// A command line the program cannot use; the text names the problem in one line.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& text) : std::runtime_error(text) {}
};

struct CommandLine {
    std::vector<std::string> ports;  // as given, in order; none: the stored "Port"
    std::optional<std::int32_t> baud;
    std::optional<TDataBits> dataBits;
    std::optional<TStopBits> stopBits;
    std::optional<TParityBits> parity;
    std::optional<std::string> flow;  // "None", "Hardware" or "Software"
    std::optional<std::string> settingsFile;
    std::optional<std::string> converter;
    std::optional<std::string> format;  // "bin", "hex", "srec" or "elf"; none: by the content
    std::optional<std::string> reset;   // a reset sequence as ResetSequence::Parse has read it
    RunLimits limits;  // --timeout, --max-resends
    std::optional<SerialPlan> serial;          // --serial-at, --serial-file, --serial-format
    std::optional<std::string> serialSymbol;   // --serial-at NAME: the ELF symbol whose place it is
    std::optional<std::uint64_t> serialStart;  // --serial-start: the first number of a new file
    std::optional<std::string> record;         // --record FILE
    std::optional<std::string> database;       // --database CONNECTION, or @FILE, as given
    std::optional<std::string> serialCounter;  // --serial-counter NAME
    std::optional<std::string> spool;          // --spool FILE
    int databaseTimeout = 5;                   // --database-timeout S: log-in and each query
    bool initDatabase = false;                 // --init-database
    bool sendSpool = false;                    // --send-spool
    std::optional<std::string> importFile;     // --import FILE
    bool loop = false;                         // --loop: each port a slot, board after board
    std::optional<std::size_t> count;          // --count N: the station ends after N boards
    StationRules station;  // --present, --present-debounce, --next, --label-pattern, --label-again
    std::string image;
    bool listPorts = false;
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Whether the command only works on the database (--init-database, --import, --send-spool):
// then no IMAGE is read and no port is touched.
inline bool DatabaseOnly(const CommandLine& line) { return line.initDatabase || line.sendSpool || line.importFile; }

// Reads the arguments after the program's name. Raises UsageError. Nothing here waits: a port
// named twice is found by its spelling (network names as their hosts are spelt).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Whether two of the network ports among `ports` are one serial server's line under two
// names (`rfc2217://localhost:4001`, `RFC2217://127.0.0.1:4001`): with two or more of them,
// their hosts are resolved all at once, by the deadline and until `stopped` says true (a host
// not resolved by then stands for itself). `problem` is the usage error's text.
struct NetLinesCheck {
    bool stopped = false;
    std::optional<std::string> problem;
};
NetLinesCheck NetLinesNamedTwice(const std::vector<std::string>& ports, std::chrono::steady_clock::time_point deadline,
                                 const std::function<bool()>& stopped);

// The stored settings with the line options of the command line put over them (--reset
// included); the port's name stays as stored (each board sets its own).
PortSettings WithLineOptions(PortSettings stored, const CommandLine& line);

// Whether the command line gives every value of the line the run takes from the stored
// settings (the port, the whole line mode and the reset), and the options that do.
bool GivesEveryLineValue(const CommandLine& line);
inline constexpr const char* kEveryLineOption = "-p, -b, --data-bits, --stop-bits, --parity, --flow and --reset";

// The text of --help.
std::string HelpText();
