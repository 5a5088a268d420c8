#include <unistd.h>

#include <cerrno>

#include "tools/hex2bin/program.h"

const char* const kPathSeparators = "/";

// Each message goes out whole in one write of its own: a buffer would cost a look at
// standard output and a fresh page, for the one or two lines the converter says.
void WriteOut(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

int main(int argc, char** argv) {
  return ConvertMain(std::vector<std::string>(argv + 1, argv + argc));
}
