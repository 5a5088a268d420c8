/*
 * Turns the converter's output chunks into log lines: SplitChunk cuts one chunk at its line ends,
 * and JoinChunkIntoLog uses LeavesLineOpen on the previous chunk to glue a line cut between two
 * chunks back onto the log's last line.
 */
#include "image/converter_lines.h"

#include "programming/log.h"

std::vector<std::string> SplitChunk(std::string_view chunk) {
    const std::size_t nul = chunk.find('\0');
    if (nul != std::string_view::npos) chunk = chunk.substr(0, nul);

    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < chunk.size()) {
        const char c = chunk[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(chunk.substr(start, i - start));
            ++i;
            // CR LF is one end, so "a", CR, LF, "b" gives "a" and "b" with no empty line between;
            // a lone CR or LF also ends a line.
            if (c == '\r' && i < chunk.size() && chunk[i] == '\n') ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < chunk.size()) lines.emplace_back(chunk.substr(start));
    return lines;
}

bool LeavesLineOpen(std::string_view chunk) {
    return !chunk.empty() && chunk.back() != '\n' && chunk.back() != '\r';
}

void JoinChunkIntoLog(std::string_view previousChunk, std::string_view chunk, Log& log) {
    std::vector<std::string> lines = SplitChunk(chunk);
    // Needs the log's last line to be the previous chunk's open line, so chunks must come in
    // order.
    if (!lines.empty() && log.LineCount() > 0 && LeavesLineOpen(previousChunk)) {
        const std::size_t last = log.LineCount() - 1;
        lines.front() = log.LineAt(last) + lines.front();
        log.DeleteLine(last);
    }
    log.AppendLines(lines);
}
