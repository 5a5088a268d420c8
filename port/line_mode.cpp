#include "port/line_mode.h"

#include <termios.h>

#include <cstdint>

namespace {

unsigned int DataBitsFlag(TDataBits bits) {
    switch (bits) {
        case dbFive: return CS5;
        case dbSix: return CS6;
        case dbSeven: return CS7;
        case dbEight: break;
    }
    return CS8;
}

unsigned int ParityFlags(TParityBits parity) {
    switch (parity) {
        case prNone: break;
        case prOdd: return PARENB | PARODD;
        case prEven: return PARENB;
        case prMark: return PARENB | CMSPAR | PARODD;
        case prSpace: return PARENB | CMSPAR;
    }
    return 0;
}

bool SpeedClose(unsigned int wanted, unsigned int actual) { return RateClose(wanted, actual); }

}  // namespace

LineMode ComposeLineMode(const PortSettings& settings) {
    const FlowControlSettings& flow = settings.FlowControl;
    LineMode mode{};
    mode.iflag = (settings.Parity.Check ? INPCK : 0u) | (flow.XonXoffOut ? IXON : 0u) |
                 (flow.XonXoffIn ? IXOFF : 0u);
    mode.oflag = 0;  // no output processing: bytes go out as given
    mode.lflag = 0;  // no echo, no line editing, no signals
    // termios has no 1.5 stop bits; two is the nearest a receiver still reads.
    const bool twoStopBits = settings.StopBits != sbOneStopBit;
    // Linux ties output CTS flow and input RTS flow together in one flag.
    const bool ctsRts = flow.OutCTSFlow || flow.ControlRTS == rtsHandshake;
    mode.cflag = DataBitsFlag(settings.DataBits) | ParityFlags(settings.Parity.Bits) |
                 (twoStopBits ? CSTOPB : 0u) | (ctsRts ? CRTSCTS : 0u) | CREAD | CLOCAL | HUPCL;
    mode.vmin = 0;  // a read returns at once with what has arrived
    mode.vtime = 0;
    mode.vstart = flow.XonChar;
    mode.vstop = flow.XoffChar;
    mode.ispeed = mode.ospeed = static_cast<unsigned int>(BitsPerSecond(settings));
    return mode;
}

bool LineModeMatches(const LineMode& wanted, const LineMode& actual, bool framingApplies) {
    unsigned int cflagMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CREAD | CLOCAL | HUPCL;
    if (!framingApplies) cflagMask &= ~static_cast<unsigned int>(CSIZE | PARENB);
    return wanted.iflag == actual.iflag && wanted.oflag == actual.oflag &&
           wanted.lflag == actual.lflag && ((wanted.cflag ^ actual.cflag) & cflagMask) == 0 &&
           wanted.vmin == actual.vmin && wanted.vtime == actual.vtime &&
           wanted.vstart == actual.vstart && wanted.vstop == actual.vstop &&
           SpeedClose(wanted.ospeed, actual.ospeed) && SpeedClose(wanted.ispeed, actual.ispeed);
}
