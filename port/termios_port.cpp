/*
 * Every operation forwards unchanged to line_, a line built from the given settings and the
 * kernel's system calls (SystemTtyOps). Opening, closing, reads, writes, purging and modem-line
 * control therefore follow that line's rules, and nothing is stored here besides it.
 */
#include "port/termios_port.h"

#include <utility>

// The settings are moved into the line, and SystemTtyOps() supplies the calls it makes.
TermiosPort::TermiosPort(PortSettings settings) : line_(std::move(settings), SystemTtyOps()) {}
TermiosPort::~TermiosPort() = default;

const PortSettings& TermiosPort::Settings() const { return line_.Settings(); }
void TermiosPort::SetSettings(const PortSettings& settings) { line_.SetSettings(settings); }

void TermiosPort::PortOpen() { line_.PortOpen(); }
void TermiosPort::PortClose() { line_.PortClose(); }
bool TermiosPort::Connected() const { return line_.Connected(); }
std::string TermiosPort::Port() const { return line_.Port(); }
std::size_t TermiosPort::PortWrite(const std::uint8_t* bytes, std::size_t count) {
    return line_.PortWrite(bytes, count);
}
std::size_t TermiosPort::PortRead(std::uint8_t* buffer, std::size_t count) {
    return line_.PortRead(buffer, count);
}
std::size_t TermiosPort::PortPendingBytes() { return line_.PortPendingBytes(); }
void TermiosPort::PortPurgeInput() { line_.PortPurgeInput(); }
void TermiosPort::PortSendImmediate(std::uint8_t byte) { line_.PortSendImmediate(byte); }
void TermiosPort::PortSetModemLine(ModemLine line, bool on) { line_.PortSetModemLine(line, on); }
