#pragma once
// Where a station's serial numbers come from: a file beside the station (serial_file.h) or
// another store. Every slot, process and station that shares a counter gets each number once.
#include <cstdint>

#include "station/lock_wait.h"

class SerialCounter {
public:
    virtual ~SerialCounter() = default;

    // The number the next board would take; nothing is taken. Raises FileError (the store's
    // error, naming it) or LockWaitAbandoned.
    virtual std::uint64_t Next(const LockWait& wait) = 0;

    // Takes the next number. Once it returns, the number is used up, whatever happens to the
    // board. Raises as Next does; then nothing was taken.
    virtual std::uint64_t Take(const LockWait& wait) = 0;
};
