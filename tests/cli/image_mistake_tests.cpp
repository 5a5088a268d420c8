// Images an engineer may pick by mistake, as the toolchain builds them, through the command
// line: each is refused before any port is touched, or programmed with a line (and a JSON
// warning) for every part of it that the run does not send as it is.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "command_run.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/pty_pair.h"

namespace {

using namespace cli_test;

// Fixture file names are appended directly to this path, so it must keep its trailing slash.
const std::string kFixtures = HEX2BIN_FIXTURES "/mistakes/";

// One command-line run and what it must produce. The says patterns are checked against stderr for
// every case. The warnings are checked only when status is 0, and they must match the report's
// warnings one for one.
struct MistakeCase {
    const char* name;
    std::vector<std::string> arguments;  // the image last; "PORT" for the board's port
    int status;
    std::vector<std::string> says;      // lines (or their starts, ending in "*") that the output holds
    std::vector<std::string> warnings;  // the report's "warnings" of a run that went ahead
};

// A line equal to `wanted`, or, when it begins or ends with "*", one that holds the rest.
bool Holds(const std::vector<std::string>& lines, std::string wanted) {
    // A star at either end makes this a substring test, not a prefix or suffix test. For example,
    // "abc*" and "*abc*" both reduce to "abc" and match any line containing it. An empty pattern
    // matches only an empty line.
    const bool part = !wanted.empty() && (wanted.front() == '*' || wanted.back() == '*');
    if (part && wanted.front() == '*') wanted.erase(0, 1);
    // The emptiness check guards pop_back when the pattern was a lone "*". The first erase has
    // already emptied it, and the empty remainder then matches every line.
    if (part && !wanted.empty() && wanted.back() == '*') wanted.pop_back();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return part ? line.find(wanted) != std::string::npos : line == wanted;
    });
}

// Expected both for an all-0xFF file and for a bootloader build whose bytes all lie above the
// application area.
const std::string kEmpty =
    "nothing to program: the application area 0x00000-0x3DFFF holds only 0xFF (is this the right file?)";

TEST(CommandLineImages, MistakesAreRefusedOrNamedBeforeAnyPort) {
    TempFolder folder;
    // Builds big.bin: 300000 bytes of 0x11, with 0xFF from 0x3E000 to the end and 100 bytes of
    // 0x22 at 0x40000. Past 0x40000 (262144) there are 300000 - 262144 = 37856 bytes, and the 100
    // non-0xFF bytes among them give the expected warning's numbers.
    std::string big(300000, '\x11');
    std::fill(big.begin() + 0x3E000, big.end(), '\xFF');
    // The two bytes at 0x3DFFE-0x3DFFF are set to 0xFF. In the past_app case, 0x00 bytes there
    // draw a checksum warning, and this case expects exactly one warning.
    std::fill(big.begin() + 0x3DFFE, big.begin() + 0x3E000, '\xFF');
    std::fill(big.begin() + 0x40000, big.begin() + 0x40000 + 100, '\x22');
    WriteFile(folder / "big.bin", big);
    WriteFile(folder / "erased.bin", std::string(200000, '\xFF'));
    // The serial file holds 1000. The final case expects it written as u32le E8 03 00 00, since
    // 1000 = 0x3E8.
    WriteFile(folder / "serial.txt", "1000\n");
    const std::string hexAsElf = folder / "fw.hex";
    // Converts default.bin to Intel HEX under a .hex name. The "HEX named as ELF" case then passes
    // --format elf and expects the tool to detect HEX anyway.
    std::system(("srec_cat '" + kFixtures + "default.bin' -Binary -o '" + hexAsElf + "' -Intel 2>/dev/null").c_str());
    const std::string serial = folder / "serial.txt";
    const std::string inBoot = "lie in the bootloader's area and are not sent";

    // The first ten cases expect a nonzero status and no packet at the board. The last six expect
    // status 0 and a success report.
    const std::vector<MistakeCase> cases = {
        // Refused: no board is started.
        {"a bootloader build", {kFixtures + "boot.elf"}, 4,
         {"271 bytes at 0x3E000-0x3E10F " + inBoot, kEmpty}, {}},
        {"another core", {kFixtures + "atmega1280.elf"}, 4,
         {"hex2bin: atmega1280.elf: at byte 0x000024: built for avr51 (e_flags 0x33), not for avr6*"}, {}},
        {"another device's signature", {kFixtures + "signature.elf"}, 4, {"*its signature 1E 97 03 (ATmega1280) names another device*"}, {}},
        {"EEPROM only", {kFixtures + "eeprom.hex"}, 4,
         {"hex2bin: eeprom.hex:3: nothing for the flash: all its data is for EEPROM (4 bytes at 0x810000)"}, {}},
        {"UTF-16LE without a mark", {kFixtures + "utf16le.hex"}, 4, {"*the text is UTF-16LE without a byte order mark*"}, {}},
        {"erased flash", {folder / "erased.bin"}, 4, {kEmpty}, {}},
        {"a serial number over code", {"--serial-at", "0x0", "--serial-file", serial, kFixtures + "serial.elf"}, 64,
         {"*--serial-at 0x00000 (u32le, 4 bytes) is over the image's own bytes 0C 94 *"}, {}},
        {"a symbol of another size", {"--serial-at", "serial_number", "--serial-format", "u16le", "--serial-file", serial,
                                      kFixtures + "serial.elf"}, 64,
         {"*--serial-at serial_number: the symbol holds 4 bytes, but u16le takes 2*"}, {}},
        {"a symbol of a raw image", {"--serial-at", "serial_number", "--serial-file", serial, folder / "big.bin"}, 64,
         {"*--serial-at serial_number: the image is no 32-bit ELF file, so it has no symbols*"}, {}},
        {"a symbol that is not there", {"--serial-at", "serial_numbr", "--serial-file", serial, kFixtures + "serial.elf"}, 64,
         {"*the ELF file has no symbol serial_numbr*"}, {}},
        // Programmed, with a line for what is not sent.
        {"srec_cat's default form", {kFixtures + "default.srec"}, 0, {"Прочитано: 110000 байт"}, {}},
        {"past the application area", {kFixtures + "past_app.elf"}, 0, {},
         {"429 bytes at 0x3E000-0x3E1AD " + inBoot, "the image's bytes 0x00 0x00 at 0x3DFFE-0x3DFFF are replaced by the checksum *"}},
        {"code over the checksum", {kFixtures + "over_checksum.elf"}, 0, {},
         {"16 bytes at 0x3E000-0x3E00F " + inBoot, "the image's bytes *"}},
        {"a raw image past 256 KiB", {folder / "big.bin"}, 0, {},
         {"37856 bytes past 256 KiB (from 0x40000 on) are not read; 100 of them are not 0xFF and are not sent"}},
        {"HEX named as ELF", {"--format", "elf", hexAsElf}, 0, {},
         {"fw.hex is Intel HEX, not ELF as its format was given: it is converted as Intel HEX"}},
        {"a serial number at its symbol", {"--serial-at", "serial_number", "--serial-file", serial, kFixtures + "serial.elf"}, 0,
         {"next serial number 1000 from " + serial}, {}},
    };

    // The runs go side by side: each pays the device's 12 s pause.
    struct Running {
        // Points into cases, which outlives runs.
        const MistakeCase* c;
        std::unique_ptr<TempFolder> out;
        // Held by pointer because the simulator is built on *pty. When Running is moved into runs,
        // the PtyPair itself stays at the same address.
        std::unique_ptr<PtyPair> pty;
        std::unique_ptr<devsim::DeviceSimulator> device;
        std::unique_ptr<Command> command;
    };
    std::vector<Running> runs;
    for (const MistakeCase& c : cases) {
        Running r{&c, std::make_unique<TempFolder>(), std::make_unique<PtyPair>(), nullptr, nullptr};
        devsim::Options options;
        options.replyDelayMs = 5;
        options.startSilenceMs = 100;
        r.device = std::make_unique<devsim::DeviceSimulator>(*r.pty, options);
        r.device->Start();
        // --json makes stdout the report parsed below. The case's own arguments go after these
        // fixed ones, so the image stays last.
        std::vector<std::string> arguments{"--json", "-p", r.pty->SlavePath(), "--settings", "/dev/null", "-b", "115200"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        r.command = std::make_unique<Command>(arguments, r.out->Path());
        runs.push_back(std::move(r));
    }
    for (Running& r : runs) {
        const MistakeCase& c = *r.c;
        SCOPED_TRACE(c.name);
        // The command is waited on before the simulator stops, so the device's records are
        // complete when read.
        const Finished done = r.command->Wait();
        r.device->Stop();
        EXPECT_EQ(done.status, c.status) << done.err;
        const std::vector<std::string> lines = Lines(done.err);
        for (const std::string& said : c.says) EXPECT_TRUE(Holds(lines, said)) << said << "\n" << done.err;
        // A refused run must not have reached the board at all. It has no report to check, so the
        // loop moves on.
        if (c.status != 0) {
            EXPECT_EQ(r.device->GetRecords().packetsReceived, 0u) << "the board was touched";
            continue;
        }
        // nlohmann::json::parse throws if stdout is not valid JSON, which fails the test.
        const nlohmann::json report = nlohmann::json::parse(done.out);
        EXPECT_EQ(report["boards"][0]["result"], "success");
        // Only this case checks the flash. It looks at the four bytes 0x1F0E4-0x1F0E7, where the
        // serial number is expected as u32le.
        if (std::string(c.name) == "a serial number at its symbol") {
            const std::vector<std::uint8_t> flash = r.device->Flash();
            EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + 0x1F0E4, flash.begin() + 0x1F0E8),
                      (std::vector<std::uint8_t>{0xE8, 0x03, 0x00, 0x00}));
        }
        std::vector<std::string> warnings = report["warnings"].get<std::vector<std::string>>();
        // The counts must be equal, so a warning the case does not list fails it. ASSERT ends the
        // whole test body, not just this run.
        ASSERT_EQ(warnings.size(), c.warnings.size()) << done.out;
        for (const std::string& warning : c.warnings) {
            EXPECT_TRUE(Holds(warnings, warning)) << warning << "\n" << done.out;
            // Every warning in the report must also appear as a line on stderr.
            EXPECT_TRUE(Holds(lines, warning)) << "the log says it too";
        }
    }
}

}  // namespace
