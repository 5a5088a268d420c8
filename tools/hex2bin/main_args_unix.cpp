#include "tools/hex2bin/program.h"

const char* const kPathSeparators = "/";

int main(int argc, char** argv) {
  return ConvertMain(std::vector<std::string>(argv + 1, argv + argc));
}
