/*
 * Reads and writes the line mode through the TCGETS2 and TCSETS2 ioctls, so the speed travels as a
 * plain number in c_ispeed and c_ospeed rather than as a speed code. Both calls first read the
 * current termios2, so the fields LineMode does not carry keep their values.
 */
#include "port/custom_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace {

// This masks the output speed code (CBAUD) and the input one shifted by IBSHIFT; clearing it
// leaves cflag without any speed code.
constexpr unsigned int kSpeedBits = CBAUD | (CBAUD << IBSHIFT);

int GetTermios2(int fd, termios2& tio) {
    // errno is read right after the failed ioctl, before anything else can change it.
    return ioctl(fd, TCGETS2, &tio) == 0 ? 0 : -errno;
}

}  // namespace

extern "C" int ReadLineMode(int fd, LineMode* mode) {
    termios2 tio{};
    // On a failed read, mode is left untouched.
    if (int r = GetTermios2(fd, tio); r != 0) return r;
    mode->iflag = tio.c_iflag;
    mode->oflag = tio.c_oflag;
    mode->cflag = tio.c_cflag & ~kSpeedBits;
    mode->lflag = tio.c_lflag;
    mode->vmin = tio.c_cc[VMIN];
    mode->vtime = tio.c_cc[VTIME];
    mode->vstart = tio.c_cc[VSTART];
    mode->vstop = tio.c_cc[VSTOP];
    mode->ispeed = tio.c_ispeed;
    mode->ospeed = tio.c_ospeed;
    return 0;
}

extern "C" int WriteLineMode(int fd, const LineMode* mode) {
    termios2 tio{};
    // If the read fails, nothing is written to the line.
    if (int r = GetTermios2(fd, tio); r != 0) return r;
    tio.c_iflag = mode->iflag;
    tio.c_oflag = mode->oflag;
    // BOTHER in both speed fields: the kernel takes c_ispeed and c_ospeed as they are.
    tio.c_cflag = (mode->cflag & ~kSpeedBits) | BOTHER | (BOTHER << IBSHIFT);
    tio.c_lflag = mode->lflag;
    tio.c_cc[VMIN] = mode->vmin;
    tio.c_cc[VTIME] = mode->vtime;
    tio.c_cc[VSTART] = mode->vstart;
    tio.c_cc[VSTOP] = mode->vstop;
    tio.c_ispeed = mode->ispeed;
    tio.c_ospeed = mode->ospeed;
    return ioctl(fd, TCSETS2, &tio) == 0 ? 0 : -errno;
}
