#pragma once
// A Windows program gets one command line, which its runtime splits into words again
// (CommandLineToArgvW's rules). These build the line so that every word arrives whole:
// blanks, quotes, backslashes and letters outside ASCII included.
#include <string>
#include <vector>

// One word after the program's name: left as it is when nothing in it needs quoting, else
// in quotes, with the backslashes before a quote (and before the closing one) doubled and
// each quote escaped.
std::string QuotedArgument(const std::string& word);

// The program's name comes first, in quotes: the runtime takes the first word up to the
// next quote with no escapes at all (a file name holds no quote).
std::string CommandLineOf(const std::string& program, const std::vector<std::string>& words);
