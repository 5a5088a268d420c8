// The station's options as a user runs them, over pseudo-terminals with the simulated device:
// each board's own serial number and checksum, the record's lines, every refusal before a
// port is touched, and a record that cannot grow.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <set>

#include "command_run.h"
#include "tools/devsim/device_simulator.h"
#include "tools/devsim/flash_check.h"
#include "tools/devsim/pty_pair.h"
#include "tools/devsim/serial_read.h"

namespace {

using namespace cli_test;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSerialAt = 0x3D000;

std::string MakeImage(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 13 + 5) ^ (i >> 9));
    return data;
}

struct Board {
    PtyPair pty;
    std::unique_ptr<devsim::DeviceSimulator> device;
    Board() {
        devsim::Options options;
        options.replyDelayMs = 5;
        device = std::make_unique<devsim::DeviceSimulator>(pty, options);
        device->Start();
    }
    const std::string& Port() const { return pty.SlavePath(); }
};

std::vector<nlohmann::json> RecordLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : Lines(ReadFile(path))) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(StationRun, EachBoardGetsItsOwnNumberAndChecksumAndARecordLine) {
    TempFolder folder;
    const std::string image = MakeImage(150000);
    WriteFile(folder / "image.bin", image);
    Board first, second;
    const Finished done = RunCommand({"--settings", "/dev/null", "-b", "115200", "-p", first.Port(), "-p", second.Port(),
                                      "--serial-at", "0x3D000", "--serial-file", folder / "next serial",
                                      "--serial-start", "4294967294", "--record", folder / "units.jsonl", "--json",
                                      folder / "image.bin"},
                                     folder.Path());
    ASSERT_EQ(done.status, 0) << done.out << done.err;
    // The last two numbers a u32 holds: one each, and the file holds one past them.
    EXPECT_EQ(ReadFile(folder / "next serial"), "4294967296\n");
    const nlohmann::json report = nlohmann::json::parse(done.out);
    const std::vector<nlohmann::json> record = RecordLines(folder / "units.jsonl");
    ASSERT_EQ(record.size(), 2u) << ReadFile(folder / "units.jsonl");
    std::set<std::uint64_t> serials;
    for (const Board* board : {&first, &second}) {
        SCOPED_TRACE(board->Port());
        board->device->Stop();
        const Bytes flash = board->device->Flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        const std::optional<std::uint64_t> serial =
            devsim::ReadSerial(flash, kSerialAt, devsim::ParseSerialLayout("u32le"));
        ASSERT_TRUE(serial.has_value());
        serials.insert(*serial);
        const devsim::FlashCheck check = devsim::CheckFlash(flash);
        EXPECT_TRUE(check.Passed()) << "the checksum covers the number";
        char crc[8];
        std::snprintf(crc, sizeof crc, "0x%04X", check.planted);
        const auto json = std::find_if(report["boards"].begin(), report["boards"].end(),
                                       [&](const nlohmann::json& b) { return b["port"] == board->Port(); });
        ASSERT_NE(json, report["boards"].end());
        EXPECT_EQ((*json)["serial"], *serial);
        EXPECT_EQ((*json)["crc"], crc);
        const auto line = std::find_if(record.begin(), record.end(), [&](const nlohmann::json& r) { return r["slot"] == board->Port(); });
        ASSERT_NE(line, record.end());
        EXPECT_EQ((*line)["serial"], *serial);
        EXPECT_EQ((*line)["crc"], crc);
        EXPECT_EQ((*line)["result"], "success");
        EXPECT_EQ((*line)["port"]["device"], board->Port());
        EXPECT_EQ((*line)["image"], folder / "image.bin");
        EXPECT_EQ((*line)["image_sha256"].get<std::string>().size(), 64u);
        EXPECT_LT((*line)["start"].get<std::string>(), (*line)["end"].get<std::string>());
        EXPECT_NE(done.err.find(board->Port() + ": serial " + std::to_string(*serial) + " at 0x3D000"), std::string::npos);
    }
    EXPECT_EQ(serials, (std::set<std::uint64_t>{4294967294u, 4294967295u}));
    EXPECT_NE(report["boards"][0]["crc"], report["boards"][1]["crc"]) << "each image its own checksum";
}

TEST(StationRun, RefusalsNameTheProblemAndTouchNoPort) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "word", "next\n");
    WriteFile(folder / "big", "70000\n");
    WriteFile(folder / "fine", "12\n");
    PtyPair pty;
    const std::string port = pty.SlavePath();
    const std::string image = folder / "image.bin";
    const std::string fine = folder / "fine";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } cases[] = {
        {"outside the application area", {"--serial-at", "0x3E000", "--serial-file", fine}, 64, "outside the application area"},
        {"on the checksum field", {"--serial-at", "0x3DFFE", "--serial-file", fine, "--serial-format", "u16le"}, 64,
         "is on the checksum field"},
        {"running into the checksum field", {"--serial-at", "0x3DFFC", "--serial-file", fine}, 64, "runs into the checksum field"},
        {"address not a number", {"--serial-at", "top", "--serial-file", fine}, 64, "invalid --serial-at 'top'"},
        {"format unknown", {"--serial-at", "0x100", "--serial-file", fine, "--serial-format", "u64"}, 64, "--serial-format"},
        {"file without address", {"--serial-file", fine}, 64, "--serial-file needs --serial-at"},
        {"address without file", {"--serial-at", "0x100"}, 64, "--serial-at needs --serial-file"},
        {"start without address", {"--serial-start", "5"}, 64, "--serial-start needs --serial-at"},
        {"file missing", {"--serial-at", "0x100", "--serial-file", folder / "none"}, 64,
         "does not exist (give --serial-start N to create it)"},
        {"file not a number", {"--serial-at", "0x100", "--serial-file", folder / "word"}, 64, "does not hold a number"},
        {"number does not fit", {"--serial-at", "0x100", "--serial-file", folder / "big", "--serial-format", "u16le"}, 64,
         "holds 70000, which does not fit u16le"},
        {"start does not fit", {"--serial-at", "0x100", "--serial-file", folder / "none", "--serial-format", "ascii:3",
                                "--serial-start", "1000"}, 64, "--serial-start 1000 does not fit ascii:3"},
        {"record in a folder that is not there", {"--record", folder / "gone/units.jsonl"}, 74,
         "cannot open " + (folder / "gone/units.jsonl")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWatch watch(port);
        std::vector<std::string> arguments{"--settings", "/dev/null", "-p", port};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(image);
        const Finished done = RunCommand(arguments, folder.Path());
        EXPECT_EQ(done.status, c.status);
        EXPECT_FALSE(watch.Opened()) << "no port is opened";
        const std::vector<std::string> err = Lines(done.err);
        ASSERT_EQ(err.size(), 1u) << done.err;
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(ReadFile(fine), "12\n");
        EXPECT_FALSE(std::filesystem::exists(folder / "none"));
    }
}

TEST(StationRun, ARecordThatCannotGrowIsAnErrorOfItsOwn) {
    TempFolder folder;
    WriteFile(folder / "image.bin", MakeImage(150000));
    WriteFile(folder / "serial", "7\n");
    // A record that already fills the file-size limit: the board's line cannot be added.
    const std::string earlier = "{\"serial\": 6, \"pad\": \"" + std::string(2048 - 25, 'x') + "\"}\n";
    ASSERT_EQ(earlier.size(), 2048u);
    WriteFile(folder / "units.jsonl", earlier);
    Board board;
    const std::string command = "ulimit -f 4; exec '" CLI_PROGRAM "' --settings /dev/null -b 115200 -p '" + board.Port() +
                                "' --serial-at 0x100 --serial-file '" + (folder / "serial") + "' --record '" +
                                (folder / "units.jsonl") + "' '" + (folder / "image.bin") + "' > '" + (folder / "out") +
                                "' 2> '" + (folder / "err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 74) << ReadFile(folder / "out") << ReadFile(folder / "err");
    EXPECT_NE(ReadFile(folder / "err").find("cannot write " + (folder / "units.jsonl")), std::string::npos)
        << ReadFile(folder / "err");
    EXPECT_EQ(ReadFile(folder / "units.jsonl"), earlier) << "only whole lines";
    EXPECT_EQ(ReadFile(folder / "serial"), "8\n") << "the board took its number all the same";
}

}  // namespace
