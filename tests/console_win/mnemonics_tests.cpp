// The buttons' Alt shortcuts: one marked letter, no clash among the buttons shown together.
#include <gtest/gtest.h>

#include <string>

#include "console/win/mnemonics.h"

namespace {

// The letter after "&", or "" when none is marked.
std::string MarkedLetter(const std::string& shown) {
    const std::size_t amp = shown.find('&');
    if (amp == std::string::npos) return {};
    const std::size_t length = (static_cast<unsigned char>(shown[amp + 1]) & 0x80) != 0 ? 2 : 1;
    return shown.substr(amp + 1, length);
}

std::string WithoutMark(std::string shown) {
    shown.erase(shown.find('&'), 1);
    return shown;
}

TEST(MnemonicsTest, EachCaptionMarksOneLetterAndKeepsItsText) {
    for (const char* caption : {"Подключение", "Отключение", "Настройки", "Прошить", "Остановить"}) {
        const std::string shown = WithMnemonic(caption);
        EXPECT_EQ(WithoutMark(shown), caption);
        EXPECT_FALSE(MarkedLetter(shown).empty()) << caption;
    }
    EXPECT_EQ(WithMnemonic("A & B"), "A && B");
}

TEST(MnemonicsTest, ButtonsShownTogetherHaveDifferentLetters) {
    // Button1, Button2, Button3 in the states Offline/Online and Running/Stopping.
    const char* together[][3] = {{"Подключение", "Настройки", "Прошить"},
                                 {"Отключение", "Настройки", "Прошить"},
                                 {"Отключение", "Настройки", "Остановить"}};
    for (const auto& captions : together) {
        const std::string a = MarkedLetter(WithMnemonic(captions[0]));
        const std::string b = MarkedLetter(WithMnemonic(captions[1]));
        const std::string c = MarkedLetter(WithMnemonic(captions[2]));
        EXPECT_NE(a, b);
        EXPECT_NE(a, c);
        EXPECT_NE(b, c);
    }
}

}  // namespace
