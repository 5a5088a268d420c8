#include "port/serial_port.h"

#include "port/com_port_error.h"

void SerialPort::PortSetModemLine(ModemLine line, bool on) {
    (void)on;
    throw EComPort(std::string("EscapeCommFunction function failed: the line has no ") + ModemLineName(line));
}
