#include "station/input_read.h"

#include <unistd.h>

#include <cerrno>

long ReadStandardInput(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n < 0 && errno == EINTR) continue;  // a stop signal: the station looks at it itself
        return static_cast<long>(n);
    }
}
