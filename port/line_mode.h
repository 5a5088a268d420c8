#pragma once
// The termios form of the port settings, and the check that a line really took it.
#include "port/custom_rate.h"
#include "port/port_settings.h"

// Raw binary line in the settings' framing and flow control. The speed is BitsPerSecond(),
// which the caller has checked to be positive.
LineMode ComposeLineMode(const PortSettings& settings);

// Whether the mode read back from the line is the one asked for. A pseudo-terminal keeps no
// framing (it forces 8 data bits and no parity), so framingApplies is false for a line
// without modem lines. A speed within 3 % passes: a UART divisor only approaches most rates,
// and asynchronous framing tolerates that.
bool LineModeMatches(const LineMode& wanted, const LineMode& actual, bool framingApplies);
