// The log over a text box that holds its lines separated by CR LF, as the Edit control does.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/win/memo_lines.h"

namespace {

constexpr const char* Replacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence starting at `i`, 0 when it is no UTF-8.
std::size_t SequenceAt(const std::string& bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2) return 0;
    return length;
}

// The Edit control as the log sees it: its text, what it makes of bytes that are no UTF-8
// (one replacement character each), and the flag the operator's typing sets.
class FakeBox final : public MemoText {
public:
    std::string Text() const override { return text; }
    void SetText(const std::string& value) override { text = value; }
    void AppendText(const std::string& value) override { text += value; }
    std::string Shown(const std::string& bytes) const override {
        std::string shown;
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t length = SequenceAt(bytes, i);
            if (length == 0) {
                shown += Replacement;
                ++i;
            } else {
                shown += bytes.substr(i, length);
                i += length;
            }
        }
        return shown;
    }
    bool Modified() const override { return modified; }
    void ClearModified() override { modified = false; }

    void OperatorTypes(const std::string& value) {
        text = value;
        modified = true;
    }

    std::string text;
    bool modified = false;
};

std::vector<std::string> LinesOf(const Log& log) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < log.LineCount(); ++i) lines.push_back(log.LineAt(i));
    return lines;
}

class MemoLinesTest : public ::testing::Test {
protected:
    FakeBox box;
    MemoLines memo{box};
};

TEST_F(MemoLinesTest, LinesAreSeparatedByCrLfInTheBox) {
    EXPECT_EQ(memo.LineCount(), 0u);
    memo.AppendLine("Подключились к COM5.");
    memo.AppendLines({"", "Отключились."});
    EXPECT_EQ(box.text, "Подключились к COM5.\r\n\r\nОтключились.");
    EXPECT_EQ(LinesOf(memo), (std::vector<std::string>{"Подключились к COM5.", "", "Отключились."}));
    EXPECT_THROW((void)memo.LineAt(3), std::out_of_range);
    EXPECT_THROW(memo.DeleteLine(3), std::out_of_range);
}

TEST_F(MemoLinesTest, ACharacterCutBetweenTwoReadsIsJoinedByteByByte) {
    // "Пуск" read as "П" plus the first byte of "у", then the rest: the runner takes the last
    // line back, deletes it and appends the two pieces as one.
    memo.AppendLine("Загружаю файл: a.hex");
    memo.AppendLine("\xD0\x9F\xD1");
    EXPECT_EQ(box.text, std::string("Загружаю файл: a.hex\r\nП") + Replacement);
    const std::string piece = memo.LineAt(1);
    EXPECT_EQ(piece, "\xD0\x9F\xD1");
    memo.DeleteLine(1);
    memo.AppendLine(piece + "\x83ск");
    EXPECT_EQ(LinesOf(memo), (std::vector<std::string>{"Загружаю файл: a.hex", "Пуск"}));
    EXPECT_EQ(box.text, "Загружаю файл: a.hex\r\nПуск");
}

TEST_F(MemoLinesTest, DeletingALineKeepsTheOtherLinesBytes) {
    for (const char* line : {"\xFF" "a", "b", "c\xD1"}) memo.AppendLine(line);
    for (const std::size_t index : {1u, 0u}) {
        FakeBox fresh;
        MemoLines other(fresh);
        for (const char* line : {"\xFF" "a", "b", "c\xD1"}) other.AppendLine(line);
        other.DeleteLine(index);
        const std::vector<std::string> expected =
            index == 1 ? std::vector<std::string>{"\xFF" "a", "c\xD1"} : std::vector<std::string>{"b", "c\xD1"};
        EXPECT_EQ(LinesOf(other), expected) << index;
    }
    memo.DeleteLine(2);
    memo.DeleteLine(0);
    memo.DeleteLine(0);
    EXPECT_EQ(box.text, "");
    EXPECT_EQ(memo.LineCount(), 0u);
}

TEST_F(MemoLinesTest, OnceTheOperatorEditsTheBoxItsTextCounts) {
    memo.AppendLine("\xFF" "a");
    memo.AppendLine("b");
    // The operator changes the second line and adds a third; the first still reads as it was
    // shown, so it keeps its bytes.
    box.OperatorTypes(std::string(Replacement) + "a\r\nb, typed\r\nnew");
    EXPECT_EQ(LinesOf(memo), (std::vector<std::string>{"\xFF" "a", "b, typed", "new"}));
    EXPECT_FALSE(box.modified);
    memo.AppendLine("Отключились.");
    EXPECT_EQ(box.text, std::string(Replacement) + "a\r\nb, typed\r\nnew\r\nОтключились.");

    // Typing over the replacement character makes the line the text typed.
    box.OperatorTypes("x\r\nb");
    EXPECT_EQ(LinesOf(memo), (std::vector<std::string>{"x", "b"}));
    // A box emptied by hand has no line.
    box.OperatorTypes("");
    EXPECT_EQ(memo.LineCount(), 0u);
    memo.AppendLine("first");
    EXPECT_EQ(box.text, "first");
}

TEST_F(MemoLinesTest, ClearEmptiesTheBox) {
    memo.AppendLines({"a", "b"});
    memo.Clear();
    EXPECT_EQ(box.text, "");
    EXPECT_EQ(memo.LineCount(), 0u);
    memo.AppendLine("c");
    EXPECT_EQ(box.text, "c");
}

}  // namespace
