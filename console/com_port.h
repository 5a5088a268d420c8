#pragma once
// The window's serial port: the line operations plus the settings it opens with.
#include "port/port_settings.h"
#include "port/serial_port.h"

class ComPortDevice : public SerialPort {
public:
    virtual const PortSettings& Settings() const = 0;
    // Takes effect at the next PortOpen.
    virtual void SetSettings(const PortSettings& settings) = 0;
};
