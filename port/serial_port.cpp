/*
 * Default for ports without modem lines: every call raises EComPort naming the line.
 */
#include "port/serial_port.h"

#include "port/com_port_error.h"

void SerialPort::PortSetModemLine(ModemLine line, bool on) {
    (void)on;
    throw EComPort(std::string(kEscapeFailed) + ": the line has no " + ModemLineName(line));
}
