#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Station;

// One whole programming run of the image in ImageBuffer over the open port: checksum,
// 992 blocks from the top down with retries, the 12 s pause, the start byte, the verdict.
// Returns on a stop (StopFlag) or at the end; a port failure passes out as EComPort. A stop in
// the pause ends the run there, the start byte unsent, and logs StoppedInPauseLine.
void ProgramDevice(const Station& station);

// Logged once a run, at the first reply that is the packet just sent: a line that returns what
// it is sent is no device, and the operator should look at the adapter or the wiring.
inline constexpr const char* EchoNotice =
    "Линия возвращает посланный пакет (эхо), устройство не отвечает: выключите эхо адаптера "
    "(RS-485) или проверьте подключение (замкнутые TX и RX, не тот порт).";

// Logged once a run, at the first collection that holds the packet and then the device's reply.
inline constexpr const char* EchoBehindNotice =
    "Линия возвращает посланный пакет (эхо адаптера RS-485): ответ устройства читается после эха.";

// The line for a reply that fails its CRC (`reply` after any echo): the block and what was
// wrong with it.
std::string DamagedReplyLine(std::uint32_t address, const std::uint8_t* reply, std::size_t length);

// Logged when a stop or a limit ends the device's pause: the image is in the device's flash,
// and the device waits for a start byte that never came.
inline constexpr const char* StoppedInPauseLine =
    "Остановлено в паузе: образ записан, устройство не запущено (стартовый байт не послан).";
