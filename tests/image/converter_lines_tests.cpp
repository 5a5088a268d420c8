// How converter output becomes log lines, checked twice from one table: through the pure
// functions chunk by chunk, and through RunConverter with a program that writes each chunk
// in one piece, three passes after the one before, so that each is read in a pass of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/converter_lines.h"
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

}  // namespace
