#pragma once
#include <cstdint>
#include <span>

namespace devsim {

// CRC-16/MODBUS (polynomial 0xA001 reflected, initial value 0xFFFF, no final XOR), computed
// bit by bit. The device keeps its own implementation so that it checks the tool's CRC
// instead of sharing its mistakes.
std::uint16_t Crc16Modbus(std::span<const std::uint8_t> bytes);

}  // namespace devsim
