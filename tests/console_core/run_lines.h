#pragma once
// The lines a run on the fake port leaves in the log, the settings that name that port, and the
// comparison of a log with the lines expected: the core's tests and the Qt window's share them.
#include <string>
#include <vector>

inline const std::string kSettings =
    "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"ttyFAKE0\"\n\"BaudRate\"=\"115200\"\n";
inline const std::string kConnected = "Подключились к ttyFAKE0.";
inline const std::string kLoading = "Загружаю файл: image.bin";
inline const std::string kRead = "Прочитано: 200000 байт";
inline const std::string kCrc = "CRC=0x*";  // a trailing * matches any rest
inline const std::string kDone = "Программирование успешно завершено.";
inline const std::string kStopped = "Программирование прервано";
inline const std::string kOff = "Отключились.";

// Line by line; an expected line that ends in "*" matches any line that begins with the rest.
inline bool LogMatches(const std::vector<std::string>& log, const std::vector<std::string>& expected) {
    if (log.size() != expected.size()) return false;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string& e = expected[i];
        const bool prefix = !e.empty() && e.back() == '*';
        if (prefix ? log[i].rfind(e.substr(0, e.size() - 1), 0) != 0 : log[i] != e) return false;
    }
    return true;
}
