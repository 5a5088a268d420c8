#pragma once
// The window's serial port ComPort1: the line operations plus the settings it opens with.
#include "port/line_port.h"

using ComPortDevice = LinePort;
