#include "console/win/mnemonics.h"

#include <array>
#include <string_view>

namespace {

struct Marked {
    std::string_view caption;
    std::string_view shown;
};

// Connect and Disconnect take their first letter, Settings its first; Program and Stop share
// a first letter with Connect and Disconnect, so they take another.
constexpr std::array<Marked, 5> Captions{{
    {"Подключение", "&Подключение"},
    {"Отключение", "&Отключение"},
    {"Настройки", "&Настройки"},
    {"Прошить", "Про&шить"},
    {"Остановить", "О&становить"},
}};

}  // namespace

std::string WithMnemonic(const std::string& caption) {
    for (const Marked& marked : Captions)
        if (marked.caption == caption) return std::string(marked.shown);
    std::string shown;
    for (const char c : caption) {
        if (c == '&') shown += '&';
        shown += c;
    }
    return shown;
}
