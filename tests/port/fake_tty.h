#pragma once
// A stand-in kernel for one tty: records the calls that shape the line, keeps a clock that
// only moves when the port waits, and lets a test choose each result.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "port/tty_ops.h"

class FakeTty final : public TtyOps {
public:
    static constexpr int kFd = 7;

    // Results a test may change before the call.
    int openResult = kFd;
    int lockResult = 0;
    int modemResult = 0;      // -ENOTTY: no modem lines, as on a pty
    int writeModeResult = 0;
    std::function<void(LineMode&)> alterReadBack;  // unset: the mode reads back as written
    long writeResult = 0;     // 0: every byte is taken
    int outputQueued = 0;     // stays this way: the line never drains
    int inputQueued = 0;
    int flushResult = 0;
    int hungUp = 0;
    int serialReadResult = -ENOTTY;  // as on a pty; 0: the driver has serial flags
    int serialWriteResult = 0;
    int serialFlags = 0;
    // A driver that raises DTR and RTS when the mode moves the speed away from B0.
    bool modeRaisesLines = false;

    std::vector<std::string> calls;  // "open", "lock", "excl on", "lines off DTR RTS", ...
    std::vector<std::uint8_t> written;
    LineMode mode{};
    unsigned int lines = kLineDtr | kLineRts;  // the modem lines as they stand; open() raises both
    std::uint64_t now = 1000;
    int closes = 0;

    int Open(const std::string& path) override {
        calls.push_back("open " + path);
        return openResult;
    }
    void Close(int) override {
        calls.push_back("close");
        ++closes;
    }
    int Lock(int) override {
        calls.push_back("lock");
        return lockResult;
    }
    int SetExclusive(int, bool on) override {
        calls.push_back(on ? "excl on" : "excl off");
        return 0;
    }
    int SetModemLines(int, unsigned int which, bool on) override {
        std::string call = on ? "lines on" : "lines off";
        if (which & kLineDtr) call += " DTR";
        if (which & kLineRts) call += " RTS";
        calls.push_back(call);
        if (modemResult < 0) return modemResult;
        lines = on ? (lines | which) : (lines & ~which);
        return modemResult;
    }
    int EnableRtsOnSend(int) override {
        calls.push_back("rs485");
        return 0;
    }
    int ReadSerialFlags(int, int& flags) override {
        flags = serialFlags;
        return serialReadResult;
    }
    int WriteSerialFlags(int, int flags) override {
        char call[32];
        std::snprintf(call, sizeof call, "serial flags 0x%x", static_cast<unsigned int>(flags));
        calls.push_back(call);
        if (serialWriteResult < 0) return serialWriteResult;
        serialFlags = flags;
        return 0;
    }
    int ReadMode(int, LineMode& out) override {
        out = mode;
        if (alterReadBack) alterReadBack(out);
        return 0;
    }
    int WriteMode(int, const LineMode& in) override {
        calls.push_back("mode");
        if (writeModeResult < 0) return writeModeResult;
        mode = in;
        if (modeRaisesLines) lines |= kLineDtr | kLineRts;
        return 0;
    }
    long Read(int, std::uint8_t*, std::size_t) override { return 0; }
    long Write(int, const std::uint8_t* bytes, std::size_t count) override {
        if (writeResult < 0) return writeResult;
        written.insert(written.end(), bytes, bytes + count);
        return static_cast<long>(count);
    }
    int WaitWritable(int, int timeoutMs) override {
        now += static_cast<std::uint64_t>(timeoutMs);
        return 0;
    }
    void WaitReadable(int, std::uint64_t microseconds) override { now += microseconds / 1000; }
    int HungUp(int) override { return hungUp; }
    int InputQueued(int) override { return inputQueued; }
    int OutputQueued(int) override { return outputQueued; }
    int FlushInput(int) override {
        calls.push_back("flush in");
        return flushResult;
    }
    int FlushBoth(int) override {
        calls.push_back("flush both");
        return flushResult;
    }
    std::uint64_t NowMs() override { return now; }
    void SleepMs(int ms) override { now += static_cast<std::uint64_t>(ms); }
};
