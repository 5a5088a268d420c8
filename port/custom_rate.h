#pragma once
// The line mode through the kernel's termios2 interface, which takes any speed in bits per
// second. Its header cannot share a source file with <termios.h>, so this header carries only
// plain types: the flag values are the same numbers in both.

#ifdef __cplusplus
extern "C" {
#endif

struct LineMode {
    unsigned int iflag;
    unsigned int oflag;
    unsigned int cflag;  // without the speed bits: the speeds below are the only ones
    unsigned int lflag;
    unsigned char vmin;
    unsigned char vtime;
    unsigned char vstart;  // XON
    unsigned char vstop;   // XOFF
    unsigned int ispeed;   // bits per second
    unsigned int ospeed;
};

// Both return 0, or the negated errno of the failed ioctl.
int ReadLineMode(int fd, struct LineMode* mode);
// Sets the flags, the four control characters and both speeds; the rest of the line's
// settings (line discipline, other control characters) stay as they were.
int WriteLineMode(int fd, const struct LineMode* mode);

#ifdef __cplusplus
}
#endif
