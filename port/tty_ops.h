#pragma once
// The system calls a serial line is driven by. Each returns a result >= 0 or the negated
// errno, so the port logic never reads errno and a test can stand in for the kernel where a
// pseudo-terminal behaves unlike a real port (modem lines, the output queue).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "port/custom_rate.h"
#include "port/modem_line.h"
#include "system/unique_fd.h"

// An FdCloser, so that a UniqueFd closes the line's descriptor through these calls too.
class TtyOps : public FdCloser {
public:
    virtual ~TtyOps() = default;

    // open(O_RDWR | O_NOCTTY | O_NONBLOCK): the descriptor, or -errno.
    virtual int Open(const std::string& path) = 0;
    void Close(int fd) override = 0;
    // flock(LOCK_EX | LOCK_NB): binds root too, unlike TIOCEXCL.
    virtual int Lock(int fd) = 0;
    // TIOCEXCL / TIOCNXCL.
    virtual int SetExclusive(int fd, bool on) = 0;
    // TIOCMBIS / TIOCMBIC for a set of ModemLine bits.
    virtual int SetModemLines(int fd, unsigned int lines, bool on) = 0;
    // TIOCMGET: the input modem lines on now, as port/modem_status.h bits. A pseudo-terminal
    // answers -ENOTTY, which is also what a stand-in that has no such lines answers.
    virtual int ReadModemStatus(int fd, unsigned int& lines) {
        (void)fd;
        lines = 0;
        return -ENOTTY;
    }
    // The driver's RS-485 mode: RTS raised while sending, dropped after (TIOCSRS485).
    virtual int EnableRtsOnSend(int fd) = 0;
    // The flags of the driver's serial_struct (TIOCGSERIAL), and a write of new flags that
    // keeps every other field as the driver reported it (TIOCSSERIAL). A pseudo-terminal, and
    // some drivers, answer -ENOTTY; a driver may refuse a change with -EPERM or -EINVAL.
    virtual int ReadSerialFlags(int fd, int& flags) = 0;
    virtual int WriteSerialFlags(int fd, int flags) = 0;
    virtual int ReadMode(int fd, LineMode& mode) = 0;
    virtual int WriteMode(int fd, const LineMode& mode) = 0;

    virtual long Read(int fd, std::uint8_t* buffer, std::size_t count) = 0;
    virtual long Write(int fd, const std::uint8_t* bytes, std::size_t count) = 0;
    // Waits up to timeoutMs for room to write: 1 when there is, 0 on time-out, -EIO when the
    // line has hung up.
    virtual int WaitWritable(int fd, int timeoutMs) = 0;
    // Waits up to `microseconds` for input to read. A signal or a hang-up may end it early;
    // the reader looks again either way.
    virtual void WaitReadable(int fd, std::uint64_t microseconds) = 0;
    // 1 when the line has hung up, else 0; does not wait.
    virtual int HungUp(int fd) = 0;
    // Bytes received and not yet read (FIONREAD).
    virtual int InputQueued(int fd) = 0;
    // Bytes written and not yet sent (TIOCOUTQ).
    virtual int OutputQueued(int fd) = 0;
    // tcflush: the input side only, or both directions.
    virtual int FlushInput(int fd) = 0;
    virtual int FlushBoth(int fd) = 0;

    // Milliseconds on a clock that never goes back, and a pause on it.
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(int ms) = 0;
};

// The kernel.
TtyOps& SystemTtyOps();
