// m256prog-cli: the programmer without a window, for scripts, build servers and several
// boards at once. See --help.
#include <string>
#include <vector>

#include "cli/programmer.h"

int main(int argc, char** argv) {
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
