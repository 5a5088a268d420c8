#include "port/tty_port.h"

#include <linux/serial.h>

#include <cerrno>
#include <utility>

#include "port/com_port_error.h"
#include "port/line_mode.h"
#include "port/modem_line_seam.h"

namespace {

constexpr const char* kOpenFailed = kPortOpenFailedText;

constexpr int kLowLatency = static_cast<int>(ASYNC_LOW_LATENCY);

// The output queue is watched in steps this long once every byte is handed to the driver.
constexpr int kDrainStepMs = 1;

[[noreturn]] void Fail(const char* text, long negatedErrno) {
    throw EComPort::WithError(text, static_cast<int>(-negatedErrno));
}

// A pseudo-terminal, and a few adapters, have no modem lines at all.
bool NoModemLines(int r) { return r == -ENOTTY || r == -EINVAL; }

}  // namespace

std::string DevicePath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

TtyPort::TtyPort(PortSettings settings, TtyOps& ops) : settings_(std::move(settings)), ops_(ops) {}

TtyPort::~TtyPort() {
    if (!fd_) return;
    ops_.FlushBoth(fd_.Get());
    ReleaseLine();
}

void TtyPort::PortOpen() {
    if (fd_) return;
    const std::string path = DevicePath(settings_.Port);
    if (path.empty()) Fail(kOpenFailed, -ENOENT);
    int opened = ops_.Open(path);
    if (opened < 0) Fail(kOpenFailed, opened);
    UniqueFd fd(ops_, opened);
    // Root passes TIOCEXCL; the lock holds against every other instance of this tool.
    if (int r = ops_.Lock(fd.Get()); r < 0) Fail(kOpenFailed, r);
    if (int r = ops_.SetExclusive(fd.Get(), true); r < 0) Fail(kOpenFailed, r);
    try {
        // open() has raised DTR and RTS; many boards reset on DTR, so they drop at once.
        int r = ops_.SetModemLines(fd.Get(), kLineDtr | kLineRts, false);
        if (r < 0 && !NoModemLines(r)) Fail(kSetCommStateFailed, r);
        modemLines_ = r >= 0;
        ApplyLineSettings(fd.Get());
        DriveModemLines(fd.Get());
        AskForLowLatency(fd.Get());
    } catch (...) {
        ops_.SetExclusive(fd.Get(), false);
        throw;
    }
    fd_ = std::move(fd);
}

void TtyPort::ApplyLineSettings(int fd) {
    if (BitsPerSecond(settings_) <= 0) Fail(kSetCommStateFailed, -EINVAL);
    const LineMode wanted = ComposeLineMode(settings_);
    if (int r = ops_.WriteMode(fd, wanted); r < 0) Fail(kSetCommStateFailed, r);
    // The kernel reports success when any part of the mode was taken: only a read-back
    // shows a refused speed or framing.
    LineMode actual{};
    if (int r = ops_.ReadMode(fd, actual); r < 0) Fail(kSetCommStateFailed, r);
    if (!LineModeMatches(wanted, actual, modemLines_)) Fail(kSetCommStateFailed, -EINVAL);
}

void TtyPort::DriveModemLines(int fd) {
    if (!modemLines_) return;
    const FlowControlSettings& flow = settings_.FlowControl;
    if (flow.ControlRTS == rtsToggle) {
        if (int r = ops_.EnableRtsOnSend(fd); r < 0) Fail(kSetCommStateFailed, r);
    }
    // DTR handshake has no termios form: DTR stays raised, the kernel's input buffer is large.
    unsigned int raised = 0;
    if (flow.ControlDTR == dtrEnable || flow.ControlDTR == dtrHandshake) raised |= kLineDtr;
    // Under CRTSCTS the driver lowers RTS only when its input fills; it starts raised.
    if (flow.ControlRTS == rtsEnable || flow.ControlRTS == rtsHandshake) raised |= kLineRts;
    // The driver raised both lines again if the mode took the port away from B0, where another
    // program may have left it; under toggling RTS belongs to the driver.
    const unsigned int driven = flow.ControlRTS == rtsToggle ? kLineDtr : kLineDtr | kLineRts;
    const unsigned int lowered = driven & ~raised;
    if (lowered != 0) {
        if (int r = ops_.SetModemLines(fd, lowered, false); r < 0) Fail(kSetCommStateFailed, r);
    }
    if (raised != 0) {
        if (int r = ops_.SetModemLines(fd, raised, true); r < 0) Fail(kSetCommStateFailed, r);
    }
}

void TtyPort::AskForLowLatency(int fd) {
    // A USB adapter otherwise holds received bytes up to its latency timer (16 ms on an FTDI
    // chip) before handing them over, and every block waits for its reply. Drivers that lack
    // the request or refuse it run as they did: the line works, only slower.
    int flags = 0;
    if (ops_.ReadSerialFlags(fd, flags) < 0 || (flags & kLowLatency) != 0) return;
    if (ops_.WriteSerialFlags(fd, flags | kLowLatency) < 0) return;
    flagsBeforeLowLatency_ = flags;
}

void TtyPort::PortClose() {
    if (!fd_) return;
    // A hung-up line has nothing left to abort and can only be closed.
    if (int r = ops_.FlushBoth(fd_.Get()); r < 0 && r != -EIO) Fail(kPurgeFailed, r);
    ReleaseLine();
}

void TtyPort::ReleaseLine() noexcept {
    // The driver keeps its flags past the close: the next program finds them as they were.
    // A hung-up adapter has no flags left to restore, and the attempt does no harm.
    if (flagsBeforeLowLatency_) ops_.WriteSerialFlags(fd_.Get(), *flagsBeforeLowLatency_);
    flagsBeforeLowLatency_.reset();
    // Some ttys keep the exclusive flag past the last close. Closing drops the lock.
    ops_.SetExclusive(fd_.Get(), false);
    fd_.Reset();
}

int TtyPort::OpenFd(const char* failureText) const {
    if (!fd_) Fail(failureText, -EBADF);
    return fd_.Get();
}

std::size_t TtyPort::PortWrite(const std::uint8_t* bytes, std::size_t count) {
    return WriteBounded(bytes, count, kWriteFailed).count;
}

TtyPort::Written TtyPort::WriteBounded(const std::uint8_t* bytes, std::size_t count, const char* failureText) {
    int fd = OpenFd(failureText);
    const TimeoutSettings& limits = settings_.Timeouts;
    std::int64_t budget = std::int64_t{limits.WriteTotalMultiplier} * static_cast<std::int64_t>(count) +
                          limits.WriteTotalConstant;
    if (budget < 0) budget = 0;
    const std::uint64_t began = ops_.NowMs();
    const std::uint64_t deadline = began + static_cast<std::uint64_t>(budget);
    auto remainingMs = [&]() -> int {
        const std::uint64_t now = ops_.NowMs();
        if (now >= deadline) return 0;
        const std::uint64_t left = deadline - now;
        return left > 1'000'000'000u ? 1'000'000'000 : static_cast<int>(left);
    };
    // A held write asks whether it is still wanted after each step of waiting. What it asks
    // may run the window's handlers, so the descriptor is taken afresh after a look.
    std::uint64_t lookedAt = began;
    auto givenUp = [&]() {
        if (!giveUp_) return false;
        const std::uint64_t now = ops_.NowMs();
        if (now - lookedAt < static_cast<std::uint64_t>(WriteGiveUpStepMs)) return false;
        lookedAt = now;
        if (giveUp_()) return true;
        fd = OpenFd(failureText);
        return false;
    };
    auto waitStep = [&](int left) { return giveUp_ && left > WriteGiveUpStepMs ? WriteGiveUpStepMs : left; };

    std::size_t written = 0;
    while (written < count) {
        long n = ops_.Write(fd, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n == -EINTR) continue;
        if (n != 0 && n != -EAGAIN) Fail(failureText, n);
        // The driver's buffer is full, or flow control holds the line: wait for room, never
        // past the deadline.
        const int left = remainingMs();
        if (left == 0) return {written, false};
        if (int r = ops_.WaitWritable(fd, waitStep(left)); r < 0) Fail(failureText, r);
        if (givenUp()) return {written, true};
    }
    // tcdrain has no time-out and hangs on some adapters; the queue is watched instead.
    for (;;) {
        int queued = ops_.OutputQueued(fd);
        if (queued < 0) Fail(failureText, queued);
        if (queued == 0) break;
        const int left = remainingMs();
        if (left == 0) break;
        ops_.SleepMs(left < kDrainStepMs ? left : kDrainStepMs);
        if (givenUp()) return {written, true};
    }
    return {written, false};
}

std::size_t TtyPort::PortRead(std::uint8_t* buffer, std::size_t count) {
    const int fd = OpenFd(kReadFailed);
    if (count == 0) return 0;
    long n = ops_.Read(fd, buffer, count);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && n != -EAGAIN && n != -EINTR) Fail(kReadFailed, n);
    // A hung-up tty reads as empty; it must not pass for a silent line.
    int hungUp = ops_.HungUp(fd);
    if (hungUp < 0) Fail(kReadFailed, hungUp);
    if (hungUp > 0) Fail(kReadFailed, -EIO);
    return 0;
}

void TtyPort::WaitReadable(std::uint32_t milliseconds) {
    WaitReadableMicroseconds(std::uint64_t{milliseconds} * 1000);
}

void TtyPort::WaitReadableMicroseconds(std::uint64_t microseconds) {
    if (fd_) ops_.WaitReadable(fd_.Get(), microseconds);
}

std::size_t TtyPort::PortPendingBytes() {
    // FIONREAD itself fails with EIO once the line has hung up, so no poll is needed here.
    int queued = ops_.InputQueued(OpenFd(kCountFailed));
    if (queued < 0) Fail(kCountFailed, queued);
    return static_cast<std::size_t>(queued);
}

void TtyPort::PortPurgeInput() {
    if (int r = ops_.FlushInput(OpenFd(kPurgeFailed)); r < 0) Fail(kPurgeFailed, r);
}

void TtyPort::PortSendImmediate(std::uint8_t byte) {
    // A generic tty has no way to send ahead of queued output; the byte goes out next in line.
    const Written sent = WriteBounded(&byte, 1, kTransmitFailed);
    if (sent.count == 0 && !sent.givenUp) Fail(kTransmitFailed, -ETIMEDOUT);
}

void TtyPort::PortSetModemLine(ModemLine line, bool on) {
    // TIOCMBIS / TIOCMBIC; a pseudo-terminal answers ENOTTY, an adapter without the lines EINVAL.
    if (int r = ops_.SetModemLines(OpenFd(kEscapeFailed), line, on); r < 0) Fail(kEscapeFailed, r);
}

unsigned int TtyPort::PortModemStatus() {
    unsigned int lines = 0;
    const int r = ops_.ReadModemStatus(OpenFd(kModemStatusFailed), lines);
    if (r >= 0) return lines;
    if (NoModemLines(r)) {
        if (const std::optional<unsigned int> played = SeamModemStatus(DevicePath(settings_.Port))) return *played;
        throw EComPort::WithError(std::string(kModemStatusFailed) +
                                      ": the port reports no modem lines (a pseudo-terminal has none)",
                                  static_cast<int>(-r));
    }
    Fail(kModemStatusFailed, r);
}
