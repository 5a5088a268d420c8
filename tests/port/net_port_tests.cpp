// Network ports: the Telnet decoder on its own, the names, and the port against a serial
// server played in the test for what a real one cannot be made to do (refuse a rate, stall,
// split its Telnet sequences, drop the connection).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "error_of.h"
#include "fake_serial_server.h"
#include "port/line_port.h"
#include "port/net_connect.h"
#include "port/net_port.h"
#include "port/net_line_key.h"
#include "port/net_port_name.h"
#include "port/port_list.h"
#include "port/telnet_codec.h"

namespace {

using namespace net_test;
using namespace telnet;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The data bytes and commands that one decoder has put out over all of its Feed calls.
struct Decoded {
    Bytes data;
    std::vector<Command> commands;
};

// Feeds the wire to a single Decoder in slices that end at each cut, then feeds the rest. For
// example, a 5-byte wire with cuts {2} is fed as bytes [0,2) and then [2,5). With no cuts it is
// fed whole. The cuts must rise and stay within the wire, and the decoder has to carry a half-read
// sequence from one call to the next.
Decoded DecodeInPieces(const Bytes& wire, const std::vector<std::size_t>& cuts) {
    Decoder decoder;
    Decoded out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        decoder.Feed(wire.data() + from, cut - from, out.data, out.commands);
        from = cut;
    }
    decoder.Feed(wire.data() + from, wire.size() - from, out.data, out.commands);
    return out;
}

TEST(TelnetDecoder, SplitsDataFromCommandsWhereverTheReadsEnd) {
    // A command with no option and no parameters, as the "two-byte command" row shows it on the
    // wire.
    const Command nop{241, 0, {}};
    struct Case {
        const char* what;
        Bytes wire;
        Bytes data;
        std::vector<Command> commands;
    } cases[] = {
        {"plain bytes", {1, 2, 3}, {1, 2, 3}, {}},
        {"a doubled 0xFF is one data byte", {0xAA, kIac, kIac, 0x55}, {0xAA, 0xFF, 0x55}, {}},
        {"option verbs", {7, kIac, kDo, 44, kIac, kWill, 0, 8}, {7, 8}, {{kDo, 44, {}}, {kWill, 0, {}}}},
        {"a subnegotiation with a doubled 0xFF in it",
         {kIac, kSb, 44, 101, 0, kIac, kIac, 0, 1, kIac, kSe, 9},
         {9},
         {{kSb, 44, {101, 0, 0xFF, 0, 1}}}},
        {"a two-byte command", {1, kIac, 241, 2}, {1, 2}, {nop}},
        {"a subnegotiation cut short by another command", {kIac, kSb, 44, 107, 3, kIac, 241, 5},
         {5}, {{kSb, 44, {107, 3}}, nop}},
        {"a lone 0xFF at the end waits for its second half", {4, kIac}, {4}, {}},
    };
    for (const Case& c : cases) {
        // Whole, then cut in two at every point, then a byte at a time.
        std::vector<std::vector<std::size_t>> splits{{}};
        // One split for each single cut point. The next split cuts at every point, so the wire is
        // fed a byte at a time. A 4-byte wire gives {}, {1}, {2}, {3} and {1,2,3}: five decodes.
        for (std::size_t at = 1; at < c.wire.size(); ++at) splits.push_back({at});
        std::vector<std::size_t> every;
        for (std::size_t at = 1; at < c.wire.size(); ++at) every.push_back(at);
        splits.push_back(every);
        for (const auto& cuts : splits) {
            const Decoded out = DecodeInPieces(c.wire, cuts);
            // cuts.size() + 1 is the number of pieces the wire was fed in, which tells a failure's
            // split apart.
            EXPECT_EQ(out.data, c.data) << c.what << ", cut in " << cuts.size() + 1;
            EXPECT_EQ(out.commands, c.commands) << c.what << ", cut in " << cuts.size() + 1;
        }
    }
}

// A subnegotiation of 10000 parameter bytes is cut down to kMaxSubnegotiation. The bytes past that
// limit are dropped, yet IAC SE still ends the subnegotiation, and the 0x42 that follows is read
// as data.
TEST(TelnetDecoder, AnOverlongSubnegotiationIsCutAndTheStreamGoesOn) {
    Bytes wire{kIac, kSb, 44};
    wire.insert(wire.end(), 10000, 0x41);
    wire.insert(wire.end(), {kIac, kSe, 0x42});
    const Decoded out = DecodeInPieces(wire, {});
    ASSERT_EQ(out.commands.size(), 1u);
    EXPECT_EQ(out.commands[0].parameters.size(), kMaxSubnegotiation);
    EXPECT_EQ(out.data, Bytes{0x42});
}

// The scheme is matched without regard to case, a bracketed IPv6 host loses its brackets, and a
// missing port, port 0, port 65536, an empty host and an unbracketed IPv6 host are all invalid.
// IsNetPortName is true even for names that do not parse, so a bad network name is not taken for a
// local device.
TEST(NetPortName, TellsNetworkPortsFromLocalOnes) {
    struct Case {
        const char* name;
        bool net;
        bool valid;
        NetPortKind kind;
        const char* host;
        const char* service;
    } cases[] = {
        {"rfc2217://10.0.0.5:4001", true, true, NetPortKind::Rfc2217, "10.0.0.5", "4001"},
        {"socket://station-7.plant:2000", true, true, NetPortKind::RawSocket, "station-7.plant", "2000"},
        {"RFC2217://[::1]:7000", true, true, NetPortKind::Rfc2217, "::1", "7000"},
        {"rfc2217://host", true, false, {}, "", ""},
        {"rfc2217://host:0", true, false, {}, "", ""},
        {"rfc2217://host:65536", true, false, {}, "", ""},
        {"socket://:4000", true, false, {}, "", ""},
        {"socket://::1:4000", true, false, {}, "", ""},
        {"/dev/ttyUSB0", false, false, {}, "", ""},
        {"ttyUSB0", false, false, {}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNetPortName(c.name), c.net) << c.name;
        const auto parsed = ParseNetPortName(c.name);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.name;
        // A name that does not parse has no fields to check.
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, c.kind) << c.name;
        EXPECT_EQ(parsed->host, c.host) << c.name;
        EXPECT_EQ(parsed->service, c.service) << c.name;
    }
}

// Settings that name only the port and 115200 baud; everything else stays at its default.
PortSettings SettingsFor(const std::string& port) {
    PortSettings settings;
    settings.Port = port;
    settings.BaudRate = br115200;
    return settings;
}

// Waits on the port until it has `count` bytes decoded, or a second has passed.
std::size_t PendingAfterWait(LinePort& port, std::size_t count) {
    // Polls in waits of 50 ms. The last count is returned, so it may fall short of count once the
    // second has passed.
    const auto deadline = steady_clock::now() + milliseconds(1000);
    std::size_t pending = 0;
    while ((pending = port.PortPendingBytes()) < count && steady_clock::now() < deadline) port.WaitReadable(50);
    return pending;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The service loses its leading zeros. A dotted IPv4-mapped IPv6 address becomes plain IPv4,
// however its prefix is cased or spelled out. Any other IPv6 address is bracketed as it was
// written, and host names are lower-cased.
TEST(NetLineKey, OneLineHoweverItsAddressIsSpelt) {
    const struct {
        const char* address;
        const char* service;
        const char* key;
    } cases[] = {
        {"127.0.0.1", "80", "127.0.0.1:80"},
        {"127.0.0.1", "0080", "127.0.0.1:80"},
        {"::ffff:127.0.0.1", "80", "127.0.0.1:80"},
        {"::FFFF:127.0.0.1", "00080", "127.0.0.1:80"},
        {"0:0:0:0:0:ffff:127.0.0.1", "80", "127.0.0.1:80"},
        {"::1", "4000", "[::1]:4000"},
        {"::ffff:7f00:1", "4000", "[::ffff:7f00:1]:4000"},  // not dotted: left as the resolver wrote it
        {"::ffff:1.2.3", "4000", "[::ffff:1.2.3]:4000"},
        {"Bench-Server", "0", "bench-server:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(NetLineKey(c.address, c.service), c.key) << c.address << " " << c.service;
}

TEST(Rfc2217Port, OpensWithoutControlAnswersAndCarriesLineBytesBothWays) {
    std::atomic<bool> checked{false};
    Bytes wire;
    FakeServer server([&](int fd) {
        RfcLine line(fd, {});
        line.Until([&] { return line.settingsDone; });
        ASSERT_TRUE(line.UntilData(4));
        // An 0xFF sequence split across reads, and a lone 0xFF at the end of a read.
        SendBytes(fd, {0x41, kIac});
        std::this_thread::sleep_for(milliseconds(30));
        // This piece ends the doubled 0xFF and then opens a subnegotiation. The sleeps make it
        // likely that each piece reaches the port as a read of its own.
        SendBytes(fd, {kIac, 0x42, kIac, kSb, 44, 107});
        std::this_thread::sleep_for(milliseconds(30));
        // The subnegotiation's parameters and its closing IAC SE are spread over reads. After C
        // comes a lone IAC, whose second half arrives in the next send and decodes to 0xFF.
        SendBytes(fd, {0x30, kIac});
        std::this_thread::sleep_for(milliseconds(30));
        SendBytes(fd, {kSe, 0x43, kIac});
        std::this_thread::sleep_for(milliseconds(30));
        SendBytes(fd, {kIac});
        line.Until([&] { return checked.load(); });
        line.Until([] { return false; }, 200);  // the purge
        wire = line.wire;
        // The 0xFF written by the port was doubled on the wire, yet it reaches the server's
        // decoded data as a single byte.
        EXPECT_EQ(line.data, (Bytes{0x01, 0xFF, 0x02, 0xAA}));
    });
    const auto port = MakeNetPort(SettingsFor(server.Url("rfc2217")));
    const auto began = steady_clock::now();
    port->PortOpen();
    // Unanswered control settings cost a short wait, not the open.
    EXPECT_LT(steady_clock::now() - began, milliseconds(1000));
    ASSERT_TRUE(port->Connected());
    const std::uint8_t out[] = {0x01, 0xFF, 0x02};
    // The count is in line bytes: 3, although 4 bytes go out once the 0xFF is doubled.
    EXPECT_EQ(port->PortWrite(out, 3), 3u) << "counted in line bytes";
    port->PortSendImmediate(0xAA);

    // Pending counts decoded line bytes only: A, 0xFF, B, C, 0xFF.
    EXPECT_EQ(PendingAfterWait(*port, 5), 5u);
    std::uint8_t in[16] = {};
    ASSERT_EQ(port->PortRead(in, sizeof in), 5u);
    EXPECT_EQ(Bytes(in, in + 5), (Bytes{0x41, 0xFF, 0x42, 0x43, 0xFF}));
    port->PortPurgeInput();
    // Setting the flag lets the server thread catch the purge and copy the wire. The loop then
    // waits for that thread to finish before the wire is read here.
    checked = true;
    while (!server.Done()) std::this_thread::sleep_for(milliseconds(10));
    port->PortClose();

    // The wire is searched for each negotiation and setting sequence the port must send.
    EXPECT_TRUE(Contains(wire, {kIac, kWill, kOptionComPort}));
    EXPECT_TRUE(Contains(wire, {kIac, kDo, kOptionBinary}));
    EXPECT_TRUE(Contains(wire, {kIac, kWill, kOptionBinary}));
    EXPECT_TRUE(Contains(wire, {kIac, kSb, 44, 1, 0x00, 0x01, 0xC2, 0x00, kIac, kSe})) << "115200 baud";
    EXPECT_TRUE(Contains(wire, {kIac, kSb, 44, 2, 8, kIac, kSe}));
    EXPECT_TRUE(Contains(wire, {kIac, kSb, 44, 5, 1, kIac, kSe})) << "no flow control";
    EXPECT_TRUE(Contains(wire, {0x01, 0xFF, 0xFF, 0x02})) << "0xFF doubled on the wire";
    EXPECT_TRUE(Contains(wire, {kIac, kSb, 44, 12, 1, kIac, kSe})) << "the server's receive buffer purged";
}

// Each setting the server will not take is named with its value; a refusal is said at once,
// a setting left unanswered after its wait. A rate within 3 % of the one asked for is taken.
TEST(Rfc2217Port, OpenFailuresEndWithinTheirWaitsAndSayWhy) {
    RfcLine::Behaviour refusesComPort;
    refusesComPort.refuseComPort = true;
    RfcLine::Behaviour refusesBinary;
    refusesBinary.refuseBinary = true;
    const RfcLine::Behaviour silent = Unanswering();
    RfcLine::Behaviour slowRate;
    slowRate.rateAnswer = 9600u;
    RfcLine::Behaviour eightBits;
    eightBits.dataSizeAnswer = 8;
    RfcLine::Behaviour noStopSize;
    noStopSize.answerStopSize = false;
    RfcLine::Behaviour nearRate;
    // 115430 is 230 above 115200, about 0.2 %, well inside 3 %. 9600 is far outside it.
    nearRate.rateAnswer = 115430u;
    struct Case {
        const char* what;
        RfcLine::Behaviour behaviour;
        TDataBits dataBits;
        TStopBits stopBits;
        const char* text;    // "" when the open succeeds
        const char* advice;  // a part of it
        // A true value bounds the case at 700 ms; a false one allows 2500 ms.
        bool atOnce;  // well before the answer's wait of 1 s has passed
    } cases[] = {
        {"a rate the server does not take", slowRate, dbEight, sbOneStopBit,
         "SetCommState function failed: the server does not take 115200 baud (it runs the line at 9600 baud) (win "
         "error code: 22)",
         "", true},
        {"a rate within 3 %", nearRate, dbEight, sbOneStopBit, "", "", true},
        {"a data size answered with another", eightBits, dbSeven, sbOneStopBit,
         "SetCommState function failed: the server does not take 7 data bits (it answered 8 data bits) (win error "
         "code: 22)",
         "", true},
        {"a stop size never answered", noStopSize, dbEight, sbOne5StopBits,
         "SetCommState function failed: the server did not answer the stop size (1.5 stop bits) within 1 s (win "
         "error code: 110)",
         "did not answer that setting", false},
        {"a server that never answers the negotiation", silent, dbEight, sbOneStopBit,
         "Unable to open com port (win error code: 71)", "did not take up RFC 2217", false},
        {"a server without line control", refusesComPort, dbEight, sbOneStopBit,
         "Unable to open com port (win error code: 93)", "does not offer RFC 2217 line control", true},
        {"a server without binary mode", refusesBinary, dbEight, sbOneStopBit,
         "Unable to open com port (win error code: 93)", "socket://127.0.0.1:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server([&](int fd) {
            RfcLine line(fd, c.behaviour);
            line.Until([] { return false; }, 1500);
        });
        const std::string url = server.Url("rfc2217");
        PortSettings settings = SettingsFor(url);
        settings.DataBits = c.dataBits;
        settings.StopBits = c.stopBits;
        const auto port = MakeNetPort(settings, NetPortTimes{1000, 1000, 100});
        const auto began = steady_clock::now();
        std::string advice;
        const std::string text = ErrorOf([&] {
            try {
                port->PortOpen();
            } catch (const EComPort& e) {
                // The advice is taken from the exception and the exception is thrown again, so
                // that ErrorOf still sees it.
                advice = PortOpenAdviceFor(url, e);
                throw;
            }
        });
        // An empty expected text means the open must succeed, which ErrorOf reports as "(no
        // EComPort)".
        EXPECT_EQ(text, *c.text == '\0' ? "(no EComPort)" : c.text);
        EXPECT_NE(advice.find(c.advice), std::string::npos) << advice;
        EXPECT_LT(steady_clock::now() - began, milliseconds(c.atOnce ? 700 : 2500));
        // A failed open leaves the port disconnected, and PortClose is called on it all the same.
        EXPECT_EQ(port->Connected(), *c.text == '\0');
        port->PortClose();
    }
}

TEST(NetPort, NoServerThereIsAnOpenErrorWithAdvice) {
    // A port that was free a moment ago: nothing listens there.
    int freePort = 0;
    { FakeServer probe([](int) {}); freePort = std::stoi(probe.Url("x").substr(std::string("x://127.0.0.1:").size())); }
    struct Case {
        std::string url;
        const char* text;
        const char* advice;
    } cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(freePort), "Unable to open com port (win error code: 111)",
         "127.0.0.1:" },
        {"socket://no-such-host.invalid:4000", "Unable to open com port (win error code: 2)",
         "The name \"no-such-host.invalid\" could not be resolved"},
        {"socket://localhost", "Unable to open com port (win error code: 22)", "socket://HOST:PORT"},
    };
    for (const Case& c : cases) {
        const auto port = MakeLinePort(SettingsFor(c.url));
        std::string advice;
        EXPECT_EQ(ErrorOf([&] {
                      try {
                          port->PortOpen();
                      } catch (const EComPort& e) {
                          advice = PortOpenAdviceFor(c.url, e);
                          throw;
                      }
                  }),
                  c.text)
            << c.url;
        EXPECT_NE(advice.find(c.advice), std::string::npos) << c.url << ": " << advice;
    }
    // PortOpenAdviceFor also takes a bare errno value.
    EXPECT_NE(PortOpenAdviceFor(cases[0].url, ECONNREFUSED).find("refused the connection: is the serial server running"),
              std::string::npos);
}

// A stop (the open's cut) ends an open that waits on the far side within a look or two,
// and the resolver's time counts in the connection's: a name server that never answers is
// told from a name that does not exist.
TEST(NetPort, AStopOrTheTimeEndsAnOpenThatWaitsOnTheFarSide) {
    // A listener whose queue is full takes no more connections: a connect there goes unanswered.
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0, the three non-blocking connects below fill the queue. The 50 ms sleep
    // gives them time to settle.
    ASSERT_EQ(::listen(full, 0), 0);
    ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, so connect returns at once instead of waiting on the full queue.
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(milliseconds(50));
    const std::string unanswered = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    FakeServer silent([](int fd) {
        RfcLine line(fd, Unanswering());
        line.Until([] { return false; }, 2000);
    });

    const struct {
        const char* what;
        std::string url;
    } cases[] = {{"an unanswered connect", unanswered}, {"an unanswered negotiation", silent.Url("rfc2217")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto port = MakeNetPort(SettingsFor(c.url));
        const auto began = steady_clock::now();
        // The cut turns true after 200 ms. Whether the open waits on the connect or on the
        // negotiation, it must end within a second with the cut's error and leave the port
        // disconnected.
        port->SetOpenCut([&] { return steady_clock::now() - began > milliseconds(200); });
        EXPECT_EQ(ErrorOf([&] { port->PortOpen(); }), "Unable to open com port (win error code: 125)");
        EXPECT_LT(steady_clock::now() - began, milliseconds(1000));
        EXPECT_FALSE(port->Connected());
    }
    // Without a cut, the open ends by its own timing, with a different error from the cut's, in
    // under 1.5 s.
    const auto port = MakeNetPort(SettingsFor(unanswered), NetPortTimes{500, 3000, 100});
    const auto began = steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { port->PortOpen(); }), "Unable to open com port (win error code: 110)");
    EXPECT_LT(steady_clock::now() - began, milliseconds(1500));
    for (int fd : queued) ::close(fd);
    ::close(full);

    // A resolver that takes 3 s: given up at the deadline as unanswered, or at once when cut.
    const NetResolver slow = [](const std::string&, const std::string&, std::vector<NetAddress>&) {
        std::this_thread::sleep_for(milliseconds(3000));
        return -ENOENT;
    };
    std::vector<NetAddress> found;
    auto start = steady_clock::now();
    EXPECT_EQ(ResolveWithin("slow.example", "4000", start + milliseconds(300), {}, found, slow), -EAGAIN);
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
    start = steady_clock::now();
    EXPECT_EQ(ResolveWithin("slow.example", "4000", start + milliseconds(5000), [] { return true; }, found, slow),
              -ECANCELED);
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
    EXPECT_EQ(ResolveWithin("localhost", "4000", steady_clock::now() + milliseconds(5000), {}, found), 0);
    EXPECT_FALSE(found.empty());

    // The advice tells a name server that did not answer (EAGAIN) apart from a name that does not
    // exist (ENOENT).
    EXPECT_NE(PortOpenAdviceFor("socket://plant.example:4000", EAGAIN).find("The name server did not answer"),
              std::string::npos);
    EXPECT_NE(PortOpenAdviceFor("socket://plant.example:4000", ENOENT).find("could not be resolved"),
              std::string::npos);
}

// Both schemes are checked. The server sends two bytes after the open's wait and then finishes.
// The two bytes can still be read; only the read after them fails, and its advice speaks of the
// drop.
TEST(NetPort, AConnectionThatDropsEndsLikeAHangUpAfterWhatHadArrived) {
    for (const char* scheme : {"rfc2217", "socket"}) {
        FakeServer server([&](int fd) {
            RfcLine line(fd, {});
            // Only the rfc2217 server waits for the line settings; a raw socket sends none.
            if (std::string(scheme) == "rfc2217") line.Until([&] { return line.settingsDone; });
            line.Until([] { return false; }, 300);  // past the open's wait for control answers
            SendBytes(fd, {0x11, 0x22});
        });
        const std::string url = server.Url(scheme);
        const auto port = MakeNetPort(SettingsFor(url));
        port->PortOpen();
        while (!server.Done()) std::this_thread::sleep_for(milliseconds(10));
        EXPECT_EQ(PendingAfterWait(*port, 2), 2u) << scheme;
        std::uint8_t in[8];
        EXPECT_EQ(port->PortRead(in, sizeof in), 2u) << scheme;
        std::string advice;
        EXPECT_EQ(ErrorOf([&] {
                      try {
                          port->PortRead(in, sizeof in);
                      } catch (const EComPort& e) {
                          advice = PortOpenAdviceFor(url, e);
                          throw;
                      }
                  }),
                  "ReadFile function failed (win error code: 104)")
            << scheme;
        EXPECT_NE(advice.find("dropped"), std::string::npos) << advice;
        port->PortClose();
    }
}

TEST(SocketPort, CarriesRawBytesBothWays) {
    Bytes received;
    FakeServer server([&](int fd) {
        RfcLine line(fd, {});
        // A raw socket does no Telnet decoding, so these four bytes, IAC sequence included, count
        // as four pending data bytes.
        SendBytes(fd, {0xFF, kIac, kWill, 0x00});
        line.Until([&] { return line.wire.size() >= 4; });
        received = line.wire;
    });
    const auto port = MakeNetPort(SettingsFor(server.Url("socket")));
    port->PortOpen();
    const std::uint8_t out[] = {0xFF, 0x01, 0xFF, 0xFE};
    EXPECT_EQ(port->PortWrite(out, 4), 4u);
    EXPECT_EQ(PendingAfterWait(*port, 4), 4u);
    while (!server.Done()) std::this_thread::sleep_for(milliseconds(10));
    // The 0xFF bytes the port wrote reach the server undoubled, exactly four bytes.
    EXPECT_EQ(received, (Bytes{0xFF, 0x01, 0xFF, 0xFE}));
}

// The port object takes its line from the settings at each open. A local path that does not exist
// fails to open; after SetSettings points it at a socket URL, the same object connects, reports
// the new name, and disconnects on close.
TEST(LinePort, TakesTheLineTheNameLeadsToAtEachOpen) {
    FakeServer server([](int fd) {
        RfcLine line(fd, {});
        line.Until([] { return false; }, 500);
    });
    const auto port = MakeLinePort(SettingsFor("/dev/m256-no-such-port"));
    EXPECT_EQ(ErrorOf([&] { port->PortOpen(); }), "Unable to open com port (win error code: 2)");
    port->SetSettings(SettingsFor(server.Url("socket")));
    port->PortOpen();
    EXPECT_TRUE(port->Connected());
    EXPECT_EQ(port->Port(), server.Url("socket"));
    port->PortClose();
    EXPECT_FALSE(port->Connected());
}

}  // namespace
