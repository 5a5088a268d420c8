// The window's layout: the designed places and how they grow with the pixel density.
#include <gtest/gtest.h>

#include "console/win/layout.h"

namespace {

TEST(LayoutTest, ControlsInFramesStandAtTheFramesPlacePlusTheirOffset) {
    const struct {
        Control control;
        Place place;
    } cases[] = {
        {Control::GroupBox1, {120, 8, 377, 185}},  {Control::GroupBox2, {128, 24, 361, 41}},
        {Control::ProgressBar1, {136, 40, 345, 20}}, {Control::GroupBox3, {128, 72, 361, 113}},
        {Control::Memo1, {136, 88, 345, 89}},      {Control::GroupBox4, {8, 8, 105, 81}},
        {Control::Button3, {16, 32, 89, 41}},      {Control::GroupBox5, {8, 96, 105, 97}},
        {Control::Button2, {16, 160, 89, 25}},     {Control::Button1, {16, 120, 89, 25}},
        {Control::StatusBar1, {0, 192, 503, 19}},
    };
    for (const auto& c : cases) EXPECT_EQ(DesignPlace(c.control), c.place) << static_cast<int>(c.control);
}

TEST(LayoutTest, EdgesScaleSoThatTheStatusBarFillsTheClientArea) {
    for (const unsigned dpi : {96u, 120u, 144u, 168u, 192u}) {
        const Place bar = Scaled(DesignPlace(Control::StatusBar1), dpi);
        EXPECT_EQ(bar.left, 0) << dpi;
        EXPECT_EQ(bar.width, Scaled(ClientWidth, dpi)) << dpi;
        EXPECT_EQ(bar.top + bar.height, Scaled(ClientHeight, dpi)) << dpi;
        // Button2 and its frame keep their 8 pixels (at 96 DPI) between their right edges.
        const Place frame = Scaled(DesignPlace(Control::GroupBox5), dpi);
        const Place button = Scaled(DesignPlace(Control::Button2), dpi);
        EXPECT_EQ(frame.left + frame.width - (button.left + button.width), Scaled(8, dpi)) << dpi;
    }
    EXPECT_EQ(Scaled(DesignPlace(Control::Memo1), 144), (Place{204, 132, 518, 134}));
    EXPECT_EQ(Scaled(11, 120), 14);  // the font's 11 pixels, rounded to the nearest
}

}  // namespace
