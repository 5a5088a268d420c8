#include "image/windows_command_line.h"

std::string QuotedArgument(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes mean themselves unless a quote follows them.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::string CommandLineOf(const std::string& program, const std::vector<std::string>& words) {
    // Appended piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) on "\"" + text.
    std::string line(1, '"');
    line += program;
    line += '"';
    for (const std::string& word : words) {
        line += ' ';
        line += QuotedArgument(word);
    }
    return line;
}
