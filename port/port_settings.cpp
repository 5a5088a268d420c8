/*
 * Turns the rate setting into bits per second, and judges whether an achieved rate is close
 * enough.
 */
#include "port/port_settings.h"

std::int32_t BitsPerSecond(const PortSettings& settings) {
    static constexpr std::int32_t kRates[] = {0,     110,   300,   600,   1200,   2400,   4800,   9600,
                                              14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    if (settings.BaudRate == brCustom) return settings.CustomBaudRate;
    return kRates[settings.BaudRate];
}

bool RateClose(std::uint32_t wanted, std::uint32_t actual) {
    const std::int64_t diff = std::int64_t{actual} - std::int64_t{wanted};
    // Done in 64 bits so that the rate times 100 cannot overflow. For 115200, actual rates within
    // 3456 pass.
    return (diff < 0 ? -diff : diff) * 100 <= std::int64_t{wanted} * 3;
}
