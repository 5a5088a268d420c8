/*
 * Opens the pair with openpty, puts the slave into raw mode so the tool's bytes pass unaltered,
 * and makes the master non-blocking.
 */
#include "tools/devsim/pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

PtyPair::PtyPair() {
    char name[128] = {};
    int master = -1;
    if (openpty(&master, &slaveKeeper_, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
    master_ = master;
    slavePath_ = name;
    termios raw{};
    tcgetattr(slaveKeeper_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slaveKeeper_, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    CloseMaster();
    if (slaveKeeper_ >= 0) close(slaveKeeper_);
}

void PtyPair::CloseMaster() {
    // exchange() lets only one caller, on any thread, get the descriptor and close it.
    const int master = master_.exchange(-1);
    if (master >= 0) close(master);
}
