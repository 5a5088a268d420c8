#pragma once
#include <string>
#include <string_view>
#include <vector>

class Log;

// The converter's output arrives in chunks, one per pass over the pipe. Lines are kept as
// raw bytes: a UTF-8 character cut between two chunks is put back together byte by byte.

// Splits one chunk into lines. A line ends at CR, at LF, or at CR LF (one end); LF CR is
// two ends. The text stops at the first NUL. A final line without an end is still a line;
// an end at the very end of the chunk adds no empty line.
std::vector<std::string> SplitChunk(std::string_view chunk);

// True when the chunk's last byte is neither CR nor LF, so its last line may go on in the
// next chunk. Looks at the raw last byte, even past a NUL.
bool LeavesLineOpen(std::string_view chunk);

// Appends the lines of `chunk` to the log. When `previousChunk` left its last line open,
// that line is the log's last one: it is taken out and the first new line is joined onto it.
void JoinChunkIntoLog(std::string_view previousChunk, std::string_view chunk, Log& log);
