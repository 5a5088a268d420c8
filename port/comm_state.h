#pragma once
// The Win32 form of the port settings: the DCB that SetCommState takes and the time-outs of
// SetCommTimeouts. Pure functions, so every setting can be checked without a port. Windows only.
#include <windows.h>

#include "port/port_settings.h"

// `current` as GetCommState read it, with every field the settings decide replaced: the
// speed (any rate, custom ones included), data bits, parity and its checking and replacement,
// stop bits, binary mode, DTR and RTS as ControlDTR and ControlRTS say (the DCB drives them:
// EscapeCommFunction is not needed and fails on some drivers), CTS/DSR output flow, XON/XOFF
// in both directions with their characters and both thresholds at a quarter of the input
// queue, the event character, and the discarding of zero bytes. The caller has checked that
// BitsPerSecond(settings) is positive.
DCB CommStateFor(const PortSettings& settings, const DCB& current);

// ReadInterval -1 becomes MAXDWORD, which with both read totals 0 makes ReadFile return at
// once with what has arrived; the write may take WriteTotalMultiplier ms per byte plus
// WriteTotalConstant. A negative time other than that -1 counts as 0.
COMMTIMEOUTS CommTimeoutsFor(const TimeoutSettings& timeouts);
