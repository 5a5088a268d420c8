#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "system/wide_text.h"
#include "tools/hex2bin/program.h"

const char* const kPathSeparators = "\\/";

void WriteOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int wmain(int argc, wchar_t** argv) {
  // The messages go out as the same bytes as on Linux: UTF-8, LF ends (the programmer
  // reading them joins lines either way, but an operator's log should not differ).
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Narrow(argv[i]));
  return ConvertMain(arguments);
}
