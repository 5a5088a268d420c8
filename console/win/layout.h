#pragma once
// Where the window's controls stand, designed at 96 pixels per inch, and how a place grows
// with the screen's pixel density. No toolkit here, so tests outside Windows can read it too.
#include <array>
#include <cstddef>

enum class Control : std::size_t {
    GroupBox1,     // "Статус"
    GroupBox2,     // "Прогресс программирования"
    ProgressBar1,  // the gauge
    GroupBox3,     // "Служебные сообщения"
    Memo1,         // the log
    GroupBox4,     // "Управление"
    Button3,       // "Прошить" / "Остановить"
    GroupBox5,     // "COM порт"
    Button2,       // "Настройки"
    Button1,       // "Подключение" / "Отключение"
    StatusBar1,    // "Адрес:"
};
inline constexpr std::size_t ControlCount = 11;

struct Place {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Place&) const = default;
};

inline constexpr int DesignDpi = 96;
inline constexpr int ClientWidth = 503;
inline constexpr int ClientHeight = 211;

// The control's place in the window's client area at 96 DPI: every control is the window's
// own child, so a control inside a frame stands at the frame's place plus its offset.
Place DesignPlace(Control control);

// A length at `dpi`, rounded to the nearest pixel.
int Scaled(int length, unsigned dpi);
// A place at `dpi`. Edges are scaled, not sizes, so that controls which touch at 96 DPI
// still touch.
Place Scaled(const Place& place, unsigned dpi);
