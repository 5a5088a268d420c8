#include "console/win/layout.h"

namespace {

struct Row {
    Control parent;  // the frame it sits in; itself for the window's own controls
    Place place;     // relative to the parent's client area
};

// The designed layout, in the order of Control.
constexpr std::array<Row, ControlCount> Rows{{
    {Control::GroupBox1, {120, 8, 377, 185}},
    {Control::GroupBox1, {8, 16, 361, 41}},   // GroupBox2
    {Control::GroupBox2, {8, 16, 345, 20}},   // ProgressBar1
    {Control::GroupBox1, {8, 64, 361, 113}},  // GroupBox3
    {Control::GroupBox3, {8, 16, 345, 89}},   // Memo1
    {Control::GroupBox4, {8, 8, 105, 81}},
    {Control::GroupBox4, {8, 24, 89, 41}},    // Button3
    {Control::GroupBox5, {8, 96, 105, 97}},
    {Control::GroupBox5, {8, 64, 89, 25}},    // Button2
    {Control::GroupBox5, {8, 24, 89, 25}},    // Button1
    {Control::StatusBar1, {0, 192, 503, 19}},
}};

}  // namespace

Place DesignPlace(Control control) {
    const Row& row = Rows[static_cast<std::size_t>(control)];
    Place place = row.place;
    if (row.parent != control) {
        const Place parent = DesignPlace(row.parent);
        place.left += parent.left;
        place.top += parent.top;
    }
    return place;
}

int Scaled(int length, unsigned dpi) {
    const long long scaled = static_cast<long long>(length) * dpi;
    const long long half = DesignDpi / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / DesignDpi : -((-scaled + half) / DesignDpi));
}

Place Scaled(const Place& place, unsigned dpi) {
    const int left = Scaled(place.left, dpi);
    const int top = Scaled(place.top, dpi);
    return {left, top, Scaled(place.left + place.width, dpi) - left, Scaled(place.top + place.height, dpi) - top};
}
