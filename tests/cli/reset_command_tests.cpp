// m256prog-cli resetting its boards into their bootloaders: devsim as an RFC 2217 server whose
// simulated board listens only for a while after an edge of its reset line, as a board with
// DTR wired to its reset does; and the ports a reset cannot reach.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "command_run.h"
#include "tests/tools/devsim_program.h"
#include "tools/devsim/pty_pair.h"

namespace {

using namespace cli_test;
using devsim_test::DevsimProcess;
using Bytes = std::vector<std::uint8_t>;

Bytes MakeImage(std::size_t size, unsigned seed) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 7));
    return data;
}

// A board behind devsim's server that must be reset before its bootloader listens.
struct ResetBoard {
    explicit ResetBoard(const std::string& flashFile)
        : flash(flashFile),
          devsim({"--rfc2217", "127.0.0.1:0", "--needs-reset", "500", "--reset-line", "dtr", "--flash-out",
                  flashFile}) {}
    // Ends the server; what it printed.
    std::string Finish() { return devsim.Stop(); }
    bool FlashHolds(const Bytes& image) const {
        std::ifstream file(flash, std::ios::binary);
        const Bytes got((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return got.size() >= image.size() && std::equal(image.begin(), image.end(), got.begin());
    }
    std::string flash;
    DevsimProcess devsim;
};

TEST(CommandLineReset, ABoardThatNeedsItIsReachedOnlyWithIt) {
    TempFolder folder;
    const Bytes image = MakeImage(200000, 9);
    WriteFile(folder / "image.bin", std::string(image.begin(), image.end()));

    {
        ResetBoard board(folder / "unreset.flash");
        const Finished done = RunCommand({"--settings", "/dev/null", "-p", board.devsim.PortPath(), "--timeout", "2",
                                          folder / "image.bin"},
                                         folder.Path());
        EXPECT_EQ(done.status, 5) << done.out << done.err;
        const std::string said = board.Finish();
        EXPECT_NE(said.find("packets received: 0\n"), std::string::npos) << said;
        EXPECT_NE(said.find("reset edges: 0\n"), std::string::npos) << said;
    }

    std::vector<std::unique_ptr<ResetBoard>> boards;
    std::vector<std::string> arguments = {"--settings", "/dev/null", "--reset", "dtr"};
    for (int i = 0; i < 3; ++i) {
        boards.push_back(std::make_unique<ResetBoard>(folder / ("board" + std::to_string(i) + ".flash")));
        arguments.insert(arguments.end(), {"-p", boards.back()->devsim.PortPath()});
    }
    arguments.push_back(folder / "image.bin");
    const Finished done = RunCommand(arguments, folder.Path());
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    for (auto& board : boards) {
        const std::string said = board->Finish();
        // On, then off: one reset before the run, none during it.
        EXPECT_NE(said.find("reset edges: 2\n"), std::string::npos) << said;
        EXPECT_NE(said.find("bytes outside the reset window: 0\n"), std::string::npos) << said;
        EXPECT_NE(said.find("start reply: success\n"), std::string::npos) << said;
        EXPECT_TRUE(board->FlashHolds(image)) << board->devsim.PortPath();
    }
}

TEST(CommandLineReset, APortWithoutTheLinesIsRefusedWithAdvice) {
    TempFolder folder;
    const Bytes image = MakeImage(120000, 3);
    WriteFile(folder / "image.bin", std::string(image.begin(), image.end()));

    // A raw socket carries no lines at all: refused before anything starts.
    {
        DevsimProcess server({"--socket", "127.0.0.1:0"});
        const Finished done =
            RunCommand({"--settings", "/dev/null", "-p", server.PortPath(), "--reset", "dtr", folder / "image.bin"},
                       folder.Path());
        EXPECT_EQ(done.status, 64);
        EXPECT_NE(done.err.find("which has no DTR or RTS: use rfc2217://127.0.0.1:"), std::string::npos) << done.err;
        EXPECT_NE(server.Stop().find("connections: 0\n"), std::string::npos);
    }
    // A pseudo-terminal has none either: that board ends before its first packet, and says so.
    // It never reached its first packet, so it used up no serial number.
    PtyPair pty;
    WriteFile(folder / "serial", "77\n");
    const Finished done =
        RunCommand({"--settings", "/dev/null", "-p", pty.SlavePath(), "--reset", "rts", "--serial-at", "0x3D000",
                    "--serial-file", folder / "serial", folder / "image.bin"},
                   folder.Path());
    EXPECT_EQ(ReadFile(folder / "serial"), "77\n");
    EXPECT_EQ(done.status, 3) << done.out << done.err;
    const std::string all = done.out + done.err;
    EXPECT_NE(all.find("Unable to raise RTS on " + pty.SlavePath() +
                       " for the board's reset: EscapeCommFunction function failed (win error code: 25)"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("This port cannot drive RTS (a pseudo-terminal"), std::string::npos) << all;
    EXPECT_EQ(all.find("Адрес"), std::string::npos) << "no packet went out";

    // A sequence that is none is a usage error naming its step.
    const Finished bad =
        RunCommand({"--settings", "/dev/null", "-p", pty.SlavePath(), "--reset", "D1|W20000", folder / "image.bin"},
                   folder.Path());
    EXPECT_EQ(bad.status, 64);
    EXPECT_NE(bad.err.find("invalid --reset 'D1|W20000': step 2 \"W20000\": longer than the 10000 ms"),
              std::string::npos)
        << bad.err;
}

}  // namespace
