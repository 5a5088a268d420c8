#pragma once
struct Station;

// One whole programming run of the image in ImageBuffer over the open port: checksum,
// 992 blocks from the top down with retries, the 12 s pause, the start byte, the verdict.
// Returns on a stop (StopFlag) or at the end; a port failure passes out as EComPort.
void ProgramDevice(const Station& station);

// Logged once a run, at the first reply that is the packet just sent: a line that returns what
// it is sent is no device, and the operator should look at the adapter or the wiring.
inline constexpr const char* EchoNotice =
    "Линия возвращает посланный пакет (эхо), устройство не отвечает: выключите эхо адаптера "
    "(RS-485) или проверьте подключение (замкнутые TX и RX, не тот порт).";
