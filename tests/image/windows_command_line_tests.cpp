// The quoting of the converter's command line, as a pure function: every word must come back
// whole from the splitting rules a Windows program applies to its command line.
#include "image/windows_command_line.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char* word;
    const char* quoted;
};

TEST(QuotedArgument, QuotesOnlyWhatTheSplitterWouldCut) {
    const QuoteCase cases[] = {
        {"plain.hex", "plain.hex"},
        {R"(C:\dir\a.hex)", R"(C:\dir\a.hex)"},           // backslashes alone mean themselves
        {"", "\"\""},                                      // an empty word must still be a word
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\my dir\)", R"("C:\my dir\\")"},             // a trailing backslash before the closing quote
        {R"(a\"b)", R"("a\\\"b")"},                        // backslash before a quote: doubled, quote escaped
        {R"(a\\ b)", R"("a\\ b")"},                        // backslashes not before a quote stay as they are
        {"C:\\Прошивки\\плата 1.hex", "\"C:\\Прошивки\\плата 1.hex\""},
    };
    for (const QuoteCase& c : cases) EXPECT_EQ(QuotedArgument(c.word), c.quoted) << c.word;
}

TEST(CommandLineOf, ProgramInQuotesThenEachWord) {
    EXPECT_EQ(CommandLineOf(R"(C:\Program Files\m256prog\hex2bin.exe)", {"a b.hex", "x.bin"}),
              R"("C:\Program Files\m256prog\hex2bin.exe" "a b.hex" x.bin)");
}

}  // namespace
