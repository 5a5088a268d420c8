/*
 * Turns the portable port settings into the two Win32 structures. CommStateFor starts from the DCB
 * the port already holds and overwrites each field the settings decide, mapping each enum through
 * the small switch helpers below. CommTimeoutsFor builds the time-outs from zero. Neither function
 * touches a port: the caller reads the DCB with GetCommState first and applies both results
 * itself.
 */
#include "port/comm_state.h"

namespace {

// Negative times become 0 rather than wrapping to a huge DWORD: -5 gives 0, and 250 gives 250.
DWORD Milliseconds(std::int32_t value) { return value < 0 ? 0 : static_cast<DWORD>(value); }

// The helpers below share one pattern. A value not listed in the switch, and the default value
// itself, falls out to the last return: here that is NOPARITY.
BYTE ParityOf(TParityBits bits) {
    switch (bits) {
        case prOdd: return ODDPARITY;
        case prEven: return EVENPARITY;
        case prMark: return MARKPARITY;
        case prSpace: return SPACEPARITY;
        case prNone: break;
    }
    return NOPARITY;
}

BYTE StopBitsOf(TStopBits bits) {
    switch (bits) {
        case sbOne5StopBits: return ONE5STOPBITS;
        case sbTwoStopBits: return TWOSTOPBITS;
        case sbOneStopBit: break;
    }
    return ONESTOPBIT;
}

DWORD DtrControlOf(TDTRFlowControl control) {
    switch (control) {
        case dtrEnable: return DTR_CONTROL_ENABLE;
        case dtrHandshake: return DTR_CONTROL_HANDSHAKE;
        case dtrDisable: break;
    }
    return DTR_CONTROL_DISABLE;
}

DWORD RtsControlOf(TRTSFlowControl control) {
    switch (control) {
        case rtsEnable: return RTS_CONTROL_ENABLE;
        case rtsHandshake: return RTS_CONTROL_HANDSHAKE;
        case rtsToggle: return RTS_CONTROL_TOGGLE;
        case rtsDisable: break;
    }
    return RTS_CONTROL_DISABLE;
}

}  // namespace

DCB CommStateFor(const PortSettings& settings, const DCB& current) {
    // Copying current keeps the fields the settings do not decide, such as EofChar, as the driver
    // reported them.
    DCB dcb = current;
    // DCBlength is forced to this structure's size, whatever value current carried.
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = static_cast<DWORD>(BitsPerSecond(settings));
    dcb.fBinary = TRUE;  // Windows supports no other mode
    dcb.fParity = settings.Parity.Check ? TRUE : FALSE;
    // Replacement only follows checking: Replace without Check leaves fErrorChar off.
    dcb.fErrorChar = settings.Parity.Check && settings.Parity.Replace ? TRUE : FALSE;
    dcb.ErrorChar = static_cast<char>(settings.Parity.ReplaceChar);
    // The byte size is 5 plus the data-bits value as an integer. For example, a value of 3 gives 8
    // bits.
    dcb.ByteSize = static_cast<BYTE>(5 + static_cast<int>(settings.DataBits));
    dcb.Parity = ParityOf(settings.Parity.Bits);
    dcb.StopBits = StopBitsOf(settings.StopBits);

    const FlowControlSettings& flow = settings.FlowControl;
    // The mask keeps the value inside the two-bit fields. The largest constants,
    // DTR_CONTROL_HANDSHAKE (2) and RTS_CONTROL_TOGGLE (3), fit as they are.
    dcb.fDtrControl = DtrControlOf(flow.ControlDTR) & 3u;
    dcb.fRtsControl = RtsControlOf(flow.ControlRTS) & 3u;
    dcb.fOutxCtsFlow = flow.OutCTSFlow ? TRUE : FALSE;
    dcb.fOutxDsrFlow = flow.OutDSRFlow ? TRUE : FALSE;
    dcb.fDsrSensitivity = flow.DSRSensitivity ? TRUE : FALSE;
    dcb.fTXContinueOnXoff = flow.TxContinueOnXoff ? TRUE : FALSE;
    dcb.fOutX = flow.XonXoffOut ? TRUE : FALSE;
    dcb.fInX = flow.XonXoffIn ? TRUE : FALSE;
    dcb.XonChar = static_cast<char>(flow.XonChar);
    dcb.XoffChar = static_cast<char>(flow.XoffChar);
    // The threshold is a quarter of the input queue, capped because XonLim and XoffLim are WORDs.
    // An input size of 4096 gives 1024, while 1,000,000 gives 250000, which is capped to 65535.
    const WORD threshold = static_cast<WORD>(settings.InputSize / 4 > 0xFFFF ? 0xFFFF : settings.InputSize / 4);
    dcb.XonLim = threshold;
    dcb.XoffLim = threshold;

    dcb.EvtChar = static_cast<char>(settings.EventChar);
    dcb.fNull = settings.DiscardNull ? TRUE : FALSE;
    // A line error must not stop every later read and write until it is cleared.
    dcb.fAbortOnError = FALSE;
    return dcb;
}

COMMTIMEOUTS CommTimeoutsFor(const TimeoutSettings& timeouts) {
    COMMTIMEOUTS result{};
    // Only exactly -1 becomes MAXDWORD. A value of -2 goes through Milliseconds and becomes 0,
    // which Win32 reads as no interval time-out.
    result.ReadIntervalTimeout = timeouts.ReadInterval == -1 ? MAXDWORD : Milliseconds(timeouts.ReadInterval);
    result.ReadTotalTimeoutMultiplier = Milliseconds(timeouts.ReadTotalMultiplier);
    result.ReadTotalTimeoutConstant = Milliseconds(timeouts.ReadTotalConstant);
    result.WriteTotalTimeoutMultiplier = Milliseconds(timeouts.WriteTotalMultiplier);
    result.WriteTotalTimeoutConstant = Milliseconds(timeouts.WriteTotalConstant);
    return result;
}
