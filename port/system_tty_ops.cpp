/*
 * Implements TtyOps over the Linux kernel's terminal calls, each returning a negative errno on
 * failure instead of raising. SystemTtyOps hands out one shared instance, made on first use. Its
 * calls keep no state of their own, so each acts only on the descriptor passed in.
 */
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "port/modem_status.h"
#include "port/tty_ops.h"

namespace {

// Maps the -1 of a failed call to -errno, so callers see such values as -EBUSY while successes
// pass through.
int Result(int r) { return r < 0 ? -errno : r; }

// kLineDtr and kLineRts are treated as bits of a mask, so one call can set both.
int ModemBits(unsigned int lines) {
    return ((lines & kLineDtr) ? TIOCM_DTR : 0) | ((lines & kLineRts) ? TIOCM_RTS : 0);
}

int PollOnce(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    int r = poll(&entry, 1, timeoutMs);
    // An interrupted poll reads as a timeout.
    if (r < 0) return errno == EINTR ? 0 : -errno;
    return r == 0 ? 0 : entry.revents;
}

class KernelTtyOps final : public TtyOps {
public:
    int Open(const std::string& path) override {
        // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_NONBLOCK
        // keeps both the open and later reads from waiting.
        return Result(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    }
    void Close(int fd) override { close(fd); }
    // A port already flocked through another descriptor fails at once with -EWOULDBLOCK instead of
    // waiting.
    int Lock(int fd) override { return Result(flock(fd, LOCK_EX | LOCK_NB)); }
    int SetExclusive(int fd, bool on) override { return Result(ioctl(fd, on ? TIOCEXCL : TIOCNXCL)); }
    int SetModemLines(int fd, unsigned int lines, bool on) override {
        int bits = ModemBits(lines);
        // TIOCMBIS raises and TIOCMBIC drops only the bits given, and other lines stay as they
        // are.
        return Result(ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits));
    }
    int ReadModemStatus(int fd, unsigned int& lines) override {
        int bits = 0;
        if (int r = Result(ioctl(fd, TIOCMGET, &bits)); r < 0) return r;
        lines = ((bits & TIOCM_CTS) ? kStatusCts : 0u) | ((bits & TIOCM_DSR) ? kStatusDsr : 0u) |
                ((bits & TIOCM_RI) ? kStatusRi : 0u) | ((bits & TIOCM_CD) ? kStatusCd : 0u);
        return 0;
    }
    int EnableRtsOnSend(int fd) override {
        serial_rs485 rs485{};
        // Read-modify-write, so RS-485 settings other than these flags stay as the driver had
        // them. RTS is then on while sending and off after.
        if (int r = Result(ioctl(fd, TIOCGRS485, &rs485)); r < 0) return r;
        rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs485.flags &= ~static_cast<unsigned int>(SER_RS485_RTS_AFTER_SEND);
        return Result(ioctl(fd, TIOCSRS485, &rs485));
    }
    int ReadSerialFlags(int fd, int& flags) override {
        serial_struct serial{};
        if (int r = Result(ioctl(fd, TIOCGSERIAL, &serial)); r < 0) return r;
        flags = serial.flags;
        return 0;
    }
    int WriteSerialFlags(int fd, int flags) override {
        // A user may change only the flags of ASYNC_USR_MASK, and only when every other field
        // goes back exactly as read.
        serial_struct serial{};
        if (int r = Result(ioctl(fd, TIOCGSERIAL, &serial)); r < 0) return r;
        serial.flags = flags;
        return Result(ioctl(fd, TIOCSSERIAL, &serial));
    }
    int ReadMode(int fd, LineMode& mode) override { return ReadLineMode(fd, &mode); }
    int WriteMode(int fd, const LineMode& mode) override { return WriteLineMode(fd, &mode); }

    long Read(int fd, std::uint8_t* buffer, std::size_t count) override {
        ssize_t n = read(fd, buffer, count);
        return n < 0 ? -errno : static_cast<long>(n);
    }
    long Write(int fd, const std::uint8_t* bytes, std::size_t count) override {
        ssize_t n = write(fd, bytes, count);
        return n < 0 ? -errno : static_cast<long>(n);
    }
    int WaitWritable(int fd, int timeoutMs) override {
        int revents = PollOnce(fd, POLLOUT, timeoutMs);
        if (revents < 0) return revents;
        if (revents & POLLNVAL) return -EBADF;
        if (revents & (POLLHUP | POLLERR)) return -EIO;
        // 1 when writable, 0 on timeout or interruption, negative on error; a hang-up counts as
        // -EIO.
        return revents != 0 ? 1 : 0;
    }
    void WaitReadable(int fd, std::uint64_t microseconds) override {
        pollfd watched{fd, POLLIN, 0};
        // For example, 1500000 microseconds become 1 s and 500000000 ns.
        const timespec timeout{static_cast<time_t>(microseconds / 1000000),
                               static_cast<long>(microseconds % 1000000) * 1000};
        // EINTR (a stop signal) and POLLHUP (a hang-up) end the wait early, as they should.
        ppoll(&watched, 1, &timeout, nullptr);
    }
    int HungUp(int fd) override {
        // A zero timeout only samples the state and never waits.
        int revents = PollOnce(fd, POLLIN, 0);
        if (revents < 0) return revents;
        return (revents & POLLHUP) ? 1 : 0;
    }
    int InputQueued(int fd) override {
        int count = 0;
        return ioctl(fd, FIONREAD, &count) < 0 ? -errno : count;
    }
    int OutputQueued(int fd) override {
        int count = 0;
        return ioctl(fd, TIOCOUTQ, &count) < 0 ? -errno : count;
    }
    int FlushInput(int fd) override { return Result(tcflush(fd, TCIFLUSH)); }
    // TCIOFLUSH discards both unsent output and unread input.
    int FlushBoth(int fd) override { return Result(tcflush(fd, TCIOFLUSH)); }

    std::uint64_t NowMs() override {
        // The steady clock never goes back, so differences of NowMs measure elapsed time even when
        // the wall clock is set.
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

TtyOps& SystemTtyOps() {
    static KernelTtyOps ops;
    return ops;
}
