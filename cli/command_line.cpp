/*
 * Turns the command's argument list into a CommandLine, refusing bad input with UsageError, and
 * lays the given line options over stored port settings. ParseCommandLine walks the arguments once
 * and sends each option to a small parser (Choose, ParseRate, ParseSeconds, ParseCount,
 * IsSymbolName), collecting the other arguments as images. Options may come in any order, so the
 * rules that tie options together are checked only after the loop. Ports are compared by spelling
 * while parsing, through NamedTwice; network ports are compared again by resolved identity in
 * NetLinesNamedTwice, which runs later with a deadline and a stop test.
 */
#include "cli/command_line.h"

#include <charconv>
#include <cmath>
#include <map>

#include "port/net_connect.h"
#include "port/net_port_name.h"
#include "port/reset_sequence.h"
#include "settings/setting_texts.h"
#include "cli/host_system.h"
#include "station/scan_labels.h"

namespace {

// A C name, as the firmware's symbols are named: a letter or '_' first, then letters,
// digits and '_' (a number such as 0x3D000 never is one).
bool IsSymbolName(const std::string& text) {
    // Only ASCII letters and '_' pass, so any byte of a non-ASCII character makes the text not a
    // name.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (text.empty() || !letter(text[0])) return false;
    // "0x3D000" already failed at its first character '0'; "serial_number" passes every character
    // here.
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// The lookup is exact and case-sensitive. On a miss the error lists the keys in the map's sorted
// order, so for --flow it reads "expected hardware|none|software".
template <typename T>
T Choose(const std::string& option, const std::string& value, const std::map<std::string, T>& choices) {
    const auto it = choices.find(value);
    if (it != choices.end()) return it->second;
    std::string known;
    // The separator goes only between names, never in front of the first one.
    for (const auto& [name, unused] : choices) known += (known.empty() ? "" : "|") + name;
    throw UsageError("invalid value '" + value + "' for " + option + " (expected " + known + ")");
}

std::int32_t ParseRate(const std::string& value) {
    std::int32_t rate = 0;
    const char* end = value.data() + value.size();
    // The integer form of from_chars takes an optional '-' but no '+' or spaces. A value too large
    // for int32 gives result_out_of_range, and `at != end` refuses trailing text such as
    // "9600baud". `rate <= 0` refuses "0" and "-5".
    const auto [at, error] = std::from_chars(value.data(), end, rate);
    if (value.empty() || error != std::errc() || at != end || rate <= 0)
        throw UsageError("invalid baud rate '" + value + "' (expected a whole number of bits per second above 0)");
    return rate;
}

// Whole seconds or a decimal fraction of them, above 0 and up to a year.
std::chrono::milliseconds ParseSeconds(const std::string& value) {
    double seconds = 0;
    const char* end = value.data() + value.size();
    // chars_format::fixed refuses an exponent, so "1e3" stops at 'e' and fails `at != end`.
    // Writing the lower bound as !(seconds > 0) also refuses NaN. The upper bound, 366 days, is
    // 31,622,400 s.
    const auto [at, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
    if (value.empty() || error != std::errc() || at != end || !(seconds > 0) || seconds > 366.0 * 86400)
        throw UsageError("invalid --timeout '" + value + "' (expected seconds above 0, such as 90 or 2.5)");
    // Rounding up keeps any positive value above zero: "2.5" gives 2500 ms, and "0.0001" gives 0.1
    // ms, which becomes 1 ms. The largest value allowed, about 3.16e10 ms, fits in int64.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

// A whole number in decimal, from `lowest` on; the refusal names the range.
std::size_t ParseCount(const std::string& option, const std::string& value, std::uint32_t lowest = 0) {
    // The value is parsed as uint32, so a '-' is refused and anything above 4294967295 is out of
    // range. The result is then widened to size_t.
    std::uint32_t count = 0;
    const char* end = value.data() + value.size();
    const auto [at, error] = std::from_chars(value.data(), end, count);
    if (value.empty() || error != std::errc() || at != end || count < lowest)
        throw UsageError("invalid " + option + " '" + value + "' (expected a whole number, " + std::to_string(lowest) + " or more)");
    return count;
}

// The problem when two ports of `ports` have one identity; `identities` holds each port's.
std::optional<std::string> NamedTwice(const std::vector<std::string>& ports, const std::vector<std::string>& identities) {
    // Each port's identity is emplaced in turn. emplace never overwrites, so the spelling kept is
    // always the first one that named that identity.
    std::map<std::string, std::string> devices;  // identity: the spelling that named it first
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto [at, added] = devices.emplace(identities[i], ports[i]);
        if (added) continue;
        // The same spelling given twice, as in "-p X -p X", gets the shorter message. Two
        // spellings that share one identity get the second message, which names both spellings and
        // the identity.
        if (at->second == ports[i]) return "port " + ports[i] + " is named twice";
        return "ports " + at->second + " and " + ports[i] + " are one device (" + identities[i] + "), named twice";
    }
    return std::nullopt;
}

}  // namespace

// Serial options and the debounce are held in locals until the loop ends, because the option they
// depend on (--serial-at, --present) may come later on the line. A repeated value option
// overwrites the earlier one; only -p accumulates.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::vector<std::string> images;
    std::vector<std::string> identities;  // of line.ports, by spelling only
    bool optionsEnd = false;
    std::optional<std::uint32_t> serialAt;
    std::optional<std::string> serialFile;
    std::optional<SerialFormat> serialFormat;
    std::optional<std::chrono::milliseconds> debounce;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument, a lone "-" and everything after "--" are taken as images even when
        // they start with '-'.
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            images.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        // "--name=value" and "--name value" are one; short options take the next argument.
        std::string name = argument;
        std::optional<std::string> attached;
        // Only long options split at '='. "-p=COM3" keeps the whole text as its name and falls
        // through to "unknown option". "--port=" attaches an empty value, which the port check
        // refuses.
        if (argument.rfind("--", 0) == 0) {
            if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                attached = argument.substr(equals + 1);
            }
        }
        // Without an attached value, the next argument is consumed by advancing i, whatever it
        // looks like: "--port --json" takes "--json" as the port name.
        const auto value = [&]() -> std::string {
            if (attached) return *attached;
            if (i + 1 >= arguments.size()) throw UsageError("option " + name + " needs a value");
            return arguments[++i];
        };
        // A flag given as "--json=1" is refused rather than having its value ignored.
        const auto flag = [&](bool& target) {
            if (attached) throw UsageError("option " + name + " takes no value");
            target = true;
        };

        if (name == "-p" || name == "--port") {
            const std::string port = value();
            if (port.empty()) throw UsageError("empty port name");
            // A network name is checked for its own problems before its identity is taken, so a
            // malformed name never reaches the duplicate check.
            if (const std::optional<std::string> problem = NetPortNameProblem(port)) throw UsageError(*problem);
            // Names are not resolved here, outside every limit and before a stop is heard:
            // a server's host spelt two ways is found by NetLinesNamedTwice.
            identities.push_back(IsNetPortName(port) ? NetLineIdentity(port) : DeviceIdentity(port));
            line.ports.push_back(port);
            // The check runs after each -p, so the error is raised at the first repeat. Every
            // earlier prefix had no duplicate, so the clash reported always involves the port just
            // added.
            if (const std::optional<std::string> problem = NamedTwice(line.ports, identities))
                throw UsageError(*problem);
        } else if (name == "-b" || name == "--baud") {
            line.baud = ParseRate(value());
        } else if (name == "--data-bits") {
            line.dataBits = Choose<TDataBits>(name, value(), {{"5", dbFive}, {"6", dbSix}, {"7", dbSeven}, {"8", dbEight}});
        } else if (name == "--stop-bits") {
            line.stopBits = Choose<TStopBits>(name, value(), {{"1", sbOneStopBit}, {"1.5", sbOne5StopBits}, {"2", sbTwoStopBits}});
        } else if (name == "--parity") {
            line.parity = Choose<TParityBits>(
                name, value(), {{"none", prNone}, {"odd", prOdd}, {"even", prEven}, {"mark", prMark}, {"space", prSpace}});
        } else if (name == "--flow") {
            // The flow value is kept as the capitalised text that ApplyFlowControlText takes in
            // WithLineOptions.
            line.flow = Choose<std::string>(name, value(), {{"none", "None"}, {"hardware", "Hardware"}, {"software", "Software"}});
        } else if (name == "--settings") {
            line.settingsFile = value();
        } else if (name == "--converter") {
            line.converter = value();
            if (line.converter->empty()) throw UsageError("empty converter path");
        } else if (name == "--format") {
            line.format = Choose<std::string>(name, value(), {{"bin", "bin"}, {"hex", "hex"}, {"srec", "srec"}, {"elf", "elf"}});
        } else if (name == "--reset") {
            const std::string text = value();
            try {
                // What is stored is the parsed sequence's own text, not the argument as typed; a
                // parse failure is wrapped with the option and the text.
                line.reset = ResetSequence::Parse(text).Text();
            } catch (const ResetSequenceError& e) {
                throw UsageError("invalid --reset '" + text + "': " + e.what());
            }
        } else if (name == "--timeout") {
            line.limits.time = ParseSeconds(value());
        } else if (name == "--max-resends") {
            line.limits.resendsPerBlock = ParseCount(name, value());
        } else if (name == "--serial-at") {
            const std::string text = value();
            const std::optional<std::uint64_t> address = ParseWholeNumber(text);
            // The symbol test comes first; numbers start with a digit, so a symbol name never
            // reaches the address branch. serialAt is set to 0 only so the later checks see
            // --serial-at as given, because the real address comes from the image. A later numeric
            // --serial-at clears the symbol.
            if (IsSymbolName(text)) {
                line.serialSymbol = text;  // its address comes from the image's symbol table
                serialAt = 0;
            } else if (!address || *address > UINT32_MAX) {
                throw UsageError("invalid --serial-at '" + text +
                                 "' (expected an address, such as 0x3D000, or an ELF symbol's name)");
            } else {
                serialAt = static_cast<std::uint32_t>(*address);
                line.serialSymbol.reset();
            }
        } else if (name == "--serial-file") {
            serialFile = value();
            if (serialFile->empty()) throw UsageError("empty --serial-file");
        } else if (name == "--serial-format") {
            const std::string text = value();
            serialFormat = ParseSerialFormat(text);
            if (!serialFormat)
                throw UsageError("invalid value '" + text + "' for --serial-format (expected u32le|u32be|u16le|ascii:N, N from 1 to 19)");
        } else if (name == "--serial-start") {
            const std::string text = value();
            // Decimal only, as the serial file holds it: "0x10" and "0X10" alike are refused.
            line.serialStart = ParseWholeNumber(text);
            // The digits-only test is needed on top of ParseWholeNumber: even if "0x10" parses,
            // the text holds 'x' and is refused, and so is "+5".
            if (!line.serialStart || text.find_first_not_of("0123456789") != std::string::npos)
                throw UsageError("invalid --serial-start '" + text + "' (expected a whole number in decimal)");
        } else if (name == "--record") {
            line.record = value();
            if (line.record->empty()) throw UsageError("empty --record");
        } else if (name == "--database") {
            line.database = value();
            // A lone "@" is refused as empty: it names a file to read the connection string from,
            // with no file name after it.
            if (line.database->empty() || *line.database == "@") throw UsageError("empty --database");
        } else if (name == "--serial-counter") {
            line.serialCounter = value();
            // The length is counted in bytes of the argument, so the bound is 1 to 100 bytes.
            if (line.serialCounter->empty() || line.serialCounter->size() > 100)
                throw UsageError("invalid --serial-counter (expected a name of 1 to 100 characters)");
        } else if (name == "--spool") {
            line.spool = value();
            if (line.spool->empty()) throw UsageError("empty --spool");
        } else if (name == "--database-timeout") {
            const std::string text = value();
            // ParseCount allows 0, so the range 1 to 3600 is enforced here with its own message.
            const std::size_t seconds = ParseCount(name, text);
            if (seconds == 0 || seconds > 3600)
                throw UsageError("invalid --database-timeout '" + text + "' (expected whole seconds from 1 to 3600)");
            line.databaseTimeout = static_cast<int>(seconds);
        } else if (name == "--init-database") {
            flag(line.initDatabase);
        } else if (name == "--send-spool") {
            flag(line.sendSpool);
        } else if (name == "--import") {
            line.importFile = value();
            if (line.importFile->empty()) throw UsageError("empty --import");
        } else if (name == "--loop") {
            flag(line.loop);
        } else if (name == "--count") {
            // A lowest value of 1 makes "--count 0" fail in ParseCount, whose message says "1 or
            // more".
            line.count = ParseCount(name, value(), 1);
        } else if (name == "--present") {
            const std::string text = value();
            line.station.present = ParsePresentLine(text);
            if (!line.station.present)
                throw UsageError("invalid value '" + text + "' for --present (expected dsr|cd|cts|ri, with ! in front for a line on while the fixture is empty)");
        } else if (name == "--present-debounce") {
            // The debounce is not stored yet: --present may come after it, so it is applied after
            // the loop, once present is known to be set.
            debounce = std::chrono::milliseconds(ParseCount(name, value()));
        } else if (name == "--next") {
            line.station.next = Choose<NextBoard>(
                name, value(), {{"replug", NextBoard::Replug}, {"scan", NextBoard::Scan}, {"connection", NextBoard::Connection}});
        } else if (name == "--label-pattern") {
            const std::string pattern = value();
            if (const std::optional<std::string> problem = LabelPatternProblem(pattern)) throw UsageError(*problem);
            line.station.labelPattern = pattern;
        } else if (name == "--label-again") {
            flag(line.station.labelAgain);
        } else if (name == "--list-ports") {
            flag(line.listPorts);
        } else if (name == "--json") {
            flag(line.json);
        } else if (name == "-q" || name == "--quiet") {
            flag(line.quiet);
        } else if (name == "-h" || name == "--help") {
            flag(line.help);
        } else if (name == "--version") {
            flag(line.version);
        } else {
            throw UsageError("unknown option " + name);
        }
    }

    // Help, version and listing return before any cross-check or image check, so "--help --count
    // 3" succeeds without --loop or IMAGE.
    if (line.help || line.version || line.listPorts) return line;
    if (line.count && !line.loop) throw UsageError("--count needs --loop");
    // Only --serial-counter and --serial-start of the serial options are allowed in this mode; any
    // port, image, record or loop is refused.
    if (DatabaseOnly(line)) {
        // The tables, the spool and record files: nothing of a board's run applies.
        if (serialAt || serialFile || serialFormat || line.record || line.loop || !line.ports.empty() || !images.empty())
            throw UsageError("--init-database, --import and --send-spool program no board: give them without "
                             "IMAGE, -p, --loop, --record and the serial options other than --serial-counter and "
                             "--serial-start");
        return line;
    }
    StationRules& rules = line.station;
    if (!line.loop) {
        // Only the first of these options found, in the order tested, is named in the error.
        const char* given = rules.present ? "--present" : rules.next ? "--next" : debounce ? "--present-debounce"
                          : rules.labelPattern ? "--label-pattern" : rules.labelAgain ? "--label-again" : nullptr;
        if (given != nullptr) throw UsageError(std::string(given) + " needs --loop");
    }
    // Once --loop is known to be given, two ways of telling the next board are refused together.
    if (rules.present && rules.next)
        throw UsageError("--present and --next both say how the next board is told: give one");
    if (debounce && !rules.present) throw UsageError("--present-debounce needs --present LINE");
    // The held debounce goes into the present rule here, which is why --present had to be checked
    // first.
    if (debounce) rules.present->debounce = *debounce;
    // An unset `next` compares unequal to Scan, so the label options also need --next to be given.
    if ((rules.labelPattern || rules.labelAgain) && rules.next != NextBoard::Scan)
        throw UsageError(std::string(rules.labelPattern ? "--label-pattern" : "--label-again") + " needs --next scan");
    // Without --serial-file the numbers come from the database's counter; the front end
    // checks that there is one.
    if (serialFile && !serialAt) throw UsageError("--serial-file needs --serial-at ADDR");
    // With no --serial-at there is no SerialPlan, so the format and start would have nothing to
    // apply to.
    if (!serialAt && (serialFormat || line.serialStart))
        throw UsageError(std::string(serialFormat ? "--serial-format" : "--serial-start") + " needs --serial-at ADDR");
    if (serialAt) {
        // An empty file name in the plan stands for numbering from the database counter, as the
        // comment above says; the format falls back to SerialFormat's default.
        line.serial = SerialPlan{*serialAt, serialFormat.value_or(SerialFormat{}), serialFile.value_or("")};
        // With a symbol, serialAt is the 0 placeholder, so its placement problem is not raised.
        if (const std::optional<std::string> problem = SerialPlacementProblem(*serialAt, line.serial->format);
            problem && !line.serialSymbol)
            throw UsageError(*problem);
        // The start is checked against the largest number the chosen format can hold, so a serial
        // file is never created with a number that cannot be planted.
        if (line.serialStart && *line.serialStart > line.serial->format.Highest())
            throw UsageError("--serial-start " + std::to_string(*line.serialStart) + " does not fit " +
                             line.serial->format.Name() + " (at most " + std::to_string(line.serial->format.Highest()) + ")");
    }
    // Exactly one image is required; the error for a second one quotes the first two.
    if (images.empty()) throw UsageError("no IMAGE given");
    if (images.size() > 1) throw UsageError("more than one IMAGE given ('" + images[0] + "', '" + images[1] + "')");
    line.image = images[0];
    return line;
}

// The stored settings come in by value and go back out with only the options given on the line
// changed.
PortSettings WithLineOptions(PortSettings stored, const CommandLine& line) {
    if (line.baud) {
        // A rate the window's list names is stored as that entry, any other as a custom rate.
        const std::string text = std::to_string(*line.baud);
        // The rate's text is compared with the text of the entry MatchBaudRate picks. If they
        // differ, the rate is not in the list, and it is stored as brCustom with the exact number.
        const TBaudRate named = MatchBaudRate(text);
        if (BaudRateText(named) == text) {
            stored.BaudRate = named;
        } else {
            stored.BaudRate = brCustom;
            stored.CustomBaudRate = *line.baud;
        }
    }
    if (line.dataBits) stored.DataBits = *line.dataBits;
    if (line.stopBits) stored.StopBits = *line.stopBits;
    // Only the parity bits are replaced; any other parity fields keep their stored values.
    if (line.parity) stored.Parity.Bits = *line.parity;
    if (line.flow) ApplyFlowControlText(stored.FlowControl, *line.flow);
    if (line.reset) stored.Reset = *line.reset;
    return stored;
}

// True only when at least one port and all six line values are given. The help text says that in
// this case stored settings that fail to load do not end the command.
bool GivesEveryLineValue(const CommandLine& line) {
    return !line.ports.empty() && line.baud && line.dataBits && line.stopBits && line.parity && line.flow &&
           line.reset;
}

// The usage text is raw string pieces joined around platform texts from SystemHelpTexts: the port
// name example, the settings default, the spool default and how to stop.
std::string HelpText() {
    const SystemHelp system = SystemHelpTexts();
    return std::string(R"(Usage: m256prog-cli [OPTIONS] IMAGE

Programs IMAGE into Mega256 boards through their serial bootloader. IMAGE is a raw
binary, or an image that hex2bin.exe first converts into a private temporary file
(nothing is written beside IMAGE): Intel HEX or Motorola S-record text (the first byte
that is not blank is ':', or 'S' and a digit, and the first 64 KiB are printable text in
ASCII, UTF-8 or UTF-16 with a byte order mark) or an ELF file (its magic bytes), told by
the content, whatever the name.

Options:
  -p, --port NAME        a board's port, such as )") + system.portName + R"(, or
                         rfc2217://HOST:PORT or socket://HOST:PORT for a serial server;
                         repeat it for several boards, each programmed by its own
                         process at the same time
  -b, --baud RATE        bits per second, custom rates included
      --data-bits N      5, 6, 7 or 8
      --stop-bits N      1, 1.5 or 2
      --parity P         none, odd, even, mark or space
      --flow F           none, hardware or software
      --reset SEQUENCE   reset each board into its bootloader right before its first
                         packet: none (no line is touched), dtr, rts or dtr-rts (the
                         line or lines on for 100 ms, then off, then 100 ms for the
                         bootloader to start), or steps joined by '|': D1, D0 (DTR
                         on, off), R1, R0 (RTS on, off), W<ms> (wait), such as
                         D0|R1|W100|D1|R0|W50; at most 32 steps and 10000 ms in all;
                         not on socket:// ports, which have no lines
      --settings FILE    the stored port settings to start from, a registry export
)" + system.settingsDefault + R"(
      --converter PATH   the HEX converter (default: hex2bin.exe beside this program)
      --format F         bin, hex, srec or elf: take IMAGE as that, whatever its
                         content (hex, srec and elf go through the converter, which
                         tells the three apart by their content and says so when
                         IMAGE is another of them)
      --timeout SECONDS  end a board whose whole run takes longer (default: no limit);
                         every wait ends within 0.3 s of it, as of Ctrl+C
      --max-resends N    end a board once a block was sent again N times without
                         being confirmed (default: no limit)
      --serial-at ADDR   plant a serial number per board at flash address ADDR (such
                         as 0x3D000), before the checksum is computed and planted;
                         the image must hold a placeholder there (all 0xFF or all
                         0x00); with an ELF image ADDR may be a symbol's name
                         (serial_number) of the format's size
      --serial-file FILE the next serial number, in decimal; each board takes one
                         under a lock once its port is open, used up whatever the result
      --serial-format F  u32le (the default), u32be, u16le, or ascii:N (N decimal
                         digits, zeros in front)
      --serial-start N   create the serial file with N (decimal) when it does not exist
      --record FILE      append one JSON line per board (times, station, port, image
                         and its SHA-256, CRC, serial, result) the moment it ends
      --database CONN    serial numbers from a counter in an SQL server and every
                         board's record into it, through ODBC: CONN is a connection
                         string (Driver={PostgreSQL Unicode};Server=db;Database=f;UID=s)
                         or DSN=NAME; @FILE reads it from a file only its owner may
                         read; without the option, M256PROG_DATABASE is used. With
                         --serial-at and no --serial-file each board takes its number
                         from the counter, committed before its first packet;
                         --serial-file and --record may still be given beside it.
                         Passwords are never shown
      --serial-counter N the counter's name (default: default)
      --spool FILE       where records wait for the server, in order, on the disk first
                         (default: )" + std::string(system.spoolDefault) + R"()
      --database-timeout S  the limit on the log-in and on each query (default: 5 s)
      --init-database    make the tables that are missing (with --serial-start N, the
                         counter too), say what was made, and exit
      --send-spool       send the records that wait in the spool, and exit
      --import FILE      load a --record file into the database, skipping units already
                         there, and exit
      --loop             each port is a slot that programs board after board: once a
                         board has ended the slot waits for its next board (--next,
                         --present); one line per board and a tally per slot at the end
      --count N          with --loop: end the station after N boards in all (N >= 1)
      --present LINE     with --loop: a board is there while the modem line LINE is
                         on (dsr, cd, cts or ri; !dsr: on while the fixture is empty);
                         the next board is the line off for the debounce time, then
                         on again; local and rfc2217:// slots
      --present-debounce MS  how long the line must be off between boards (default 200)
      --next RULE        with --loop, how the next board is told: replug (local slots,
                         the default: the port goes and comes back), scan (a line on
                         standard input: the board's label, from a keyboard or a barcode
                         scanner; with several slots "SLOT LABEL"; an empty line: no
                         label; end of input ends the station), or connection (network
                         slots: the next connection the server takes, which it takes
                         whether a board is there or not). A network slot needs
                         --present, --next scan or --next connection
      --label-pattern REGEX  with --next scan: refuse a label that does not match
      --label-again      with --next scan: take a label scanned before in this run
      --list-ports       list the serial ports and exit
      --json             print one JSON object with the results on standard output
                         (the converter's lines in "converter_output"); the log then
                         goes to standard error
  -q, --quiet            print only the verdicts, and errors on standard error (a
                         failed conversion with the converter's lines)
  -h, --help             print this help and exit
      --version          print the version and exit

Options not given take the values stored by the window, then the window's defaults;
stored settings that fail to load end the command (exit 64) unless -p, -b, --data-bits,
--stop-bits, --parity, --flow and --reset are all given, and so does a stored value the
window's lists do not hold unless its option is given (a whole "BaudRate", such as
250000, is taken as -b takes it).

Stopping ()" + system.stopBy + R"():
every board stops after its current reply, the ports are closed and the command exits;
during the conversion the converter is ended at once, and a board stopped in the
device's final pause is left unstarted.

Exit status (with several boards, the highest of theirs):
  0    every board: "Программирование успешно завершено."
  1    a device answered the start byte with a failure
  2    a device gave no answer to the start byte
  3    port error
  4    image error (no file, too short, conversion failed, converter cannot start,
       file error)
  5    a board timed out (--timeout, --max-resends)
  64   usage error, or a serial file or a database that cannot be used (nothing
       was touched)
  74   the report or a listing could not be written to standard output, or the
       record could not be written; with --send-spool or --import, records that
       still wait or were refused
  130  stopped ()" + system.stopBy + R"(); a board whose
       verdict was in before the stop keeps its own status
)";
}

// Only network ports are checked here; local ports were already compared by spelling while
// parsing. The identities are resolved under the caller's deadline and stop test.
NetLinesCheck NetLinesNamedTwice(const std::vector<std::string>& ports, std::chrono::steady_clock::time_point deadline,
                                 const std::function<bool()>& stopped) {
    std::vector<std::string> net;
    for (const std::string& port : ports)
        if (IsNetPortName(port)) net.push_back(port);
    NetLinesCheck check;
    // One network name has no other to be the same line as: it is resolved by its open alone.
    if (net.size() < 2) return check;
    std::vector<std::string> identities;
    // A negative result means the resolution was stopped, so the check reports stopped and no
    // problem. Any other result goes on to the duplicate check.
    if (NetLineIdentities(net, deadline, stopped, identities) < 0) {
        check.stopped = true;
        return check;
    }
    // This is the same check as during parsing, now on resolved identities, so one server host
    // spelt two ways is reported as one device named twice.
    check.problem = NamedTwice(net, identities);
    return check;
}
