// How converter output becomes log lines, checked twice from one table: through the pure
// functions chunk by chunk, and through RunConverter with a program that writes each chunk
// in one piece, three passes after the one before, so that each is read in a pass of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/converter_lines.h"
#include "image/converter_text.h"
#include "image/run_converter.h"
#include "programming/log.h"
#include "tests/image/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

struct ChunksCase {
    const char* name;
    Lines logBefore;
    Lines chunks;
    Lines logAfter;
};

const ChunksCase Cases[] = {
    {"CrLfEndsOneLine", {}, {"a\r\nb\r\n"}, {"a", "b"}},
    {"LfCrIsTwoEnds", {}, {"a\n\rb"}, {"a", "", "b"}},
    {"CrAloneEndsALine", {}, {"a\rb"}, {"a", "b"}},
    {"LastLineWithoutEnd", {}, {"first\nlast"}, {"first", "last"}},
    {"LineEndAtEndAddsNoEmptyLine", {}, {"only\n"}, {"only"}},
    {"NulEndsTheText", {}, {std::string("x\0y", 3)}, {"x"}},
    {"LeadingNulGivesNothing", {"before"}, {std::string("\0abc", 4)}, {"before"}},
    {"LineSplitAcrossPasses", {}, {"Conv", "erting done\r\n"}, {"Converting done"}},
    {"LineSplitAcrossThreePasses", {}, {"ab", "cd", "ef\n"}, {"abcdef"}},
    {"OpenLineThenCrLfStaysAsItWas", {}, {"Conv", "\r\n"}, {"Conv"}},
    {"OpenLineThenCrLfAndMore", {}, {"Conv", "\r\nnext"}, {"Conv", "next"}},
    {"FirstChunkNeverJoinsEarlierLine", {"Загружаю файл: main.hex"}, {"tail\n"},
     {"Загружаю файл: main.hex", "tail"}},
    {"ClosedLineIsNotJoined", {}, {"one\n", "two\n"}, {"one", "two"}},
    // The bytes after a NUL are not logged, yet they leave the line open.
    {"BytesAfterNulKeepLineOpen", {}, {std::string("x\0y", 3), "z\n"}, {"xz"}},
    // A CR LF cut between passes is two line ends: the second chunk starts with an LF.
    {"CrLfCutBetweenPasses", {}, {"a\r", "\nb"}, {"a", "", "b"}},
    {"Utf8CharacterSplitAcrossPasses", {}, {"Го\xD1", "\x82ово\r\n"}, {"Готово"}},
};

std::string NameOf(const testing::TestParamInfo<ChunksCase>& info) { return info.param.name; }

MemoryLog LogWith(const Lines& lines) {
    MemoryLog log;
    for (const std::string& l : lines) log.AppendLine(l);
    return log;
}

class ChunksIntoLog : public testing::TestWithParam<ChunksCase> {};

TEST_P(ChunksIntoLog, JoinedChunkByChunk) {
    const ChunksCase& c = GetParam();
    MemoryLog log = LogWith(c.logBefore);
    std::string previous;
    for (const std::string& chunk : c.chunks) {
        JoinChunkIntoLog(previous, chunk, log);
        previous = chunk;
    }
    EXPECT_EQ(log.Lines(), c.logAfter);
}

TEST_P(ChunksIntoLog, ThroughTheConverterPipe) {
    const ChunksCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> script;
    for (const std::string& chunk : c.chunks) {
        if (!script.empty()) script.push_back("pause 300");
        script.push_back(Out(chunk));
    }
    WriteScript(dir.Path("script.hex"), script);
    MemoryLog log = LogWith(c.logBefore);
    RunConverter(FAKE_CONVERTER, dir.Path("script.hex"), dir.Path("script.bin"), log);
    EXPECT_EQ(log.Lines(), c.logAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunksIntoLog, testing::ValuesIn(Cases), NameOf);

// Chunk by chunk, what the log gets: UTF-8 as it came (a character cut between chunks put
// together), anything else through the code page, marked here as "cp[...]".
TEST(ConverterText, Utf8PassesAndOtherTextGoesThroughTheCodePage) {
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        std::string logged;
    } cases[] = {
        {"ASCII", {"wrote 100 bytes\r\n"}, "wrote 100 bytes\r\n"},
        {"UTF-8", {"Прочитано\n"}, "Прочитано\n"},
        {"a character cut between chunks", {"\xD0", "\x9F\xD1", "\x80\n"}, "Пр\n"},
        {"Windows-1251", {"\xCF\xF0\xE8\n"}, "cp[\xCF\xF0\xE8\n]"},
        {"a lone continuation byte", {"a\x80"}, "cp[a\x80]"},
        {"an overlong form", {"\xC0\xAF"}, "cp[\xC0\xAF]"},
        {"a surrogate", {"\xED\xA0\x80"}, "cp[\xED\xA0\x80]"},
        {"a cut character that never ends", {"ok \xE2\x82"}, "ok cp[\xE2\x82]"},
        {"a cut character that goes on as no UTF-8", {"\xD0", "x\n"}, "cp[\xD0x\n]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConverterText text([](std::string_view bytes) { return "cp[" + std::string(bytes) + "]"; });
        std::string logged;
        for (const std::string& chunk : c.chunks) logged += text.Next(chunk);
        logged += text.Rest();
        EXPECT_EQ(logged, c.logged);
    }
}

}  // namespace
