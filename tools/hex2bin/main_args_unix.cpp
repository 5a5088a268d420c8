#include <cstdio>

#include "tools/hex2bin/program.h"

const char* const kPathSeparators = "/";

int main(int argc, char** argv) {
  // Each message goes out whole in one write of its own: a buffer would cost a look at
  // standard output and a fresh page, for the one or two lines the converter says.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return ConvertMain(std::vector<std::string>(argv + 1, argv + argc));
}
