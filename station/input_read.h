#pragma once
// Standard input read as the system gives it, past the C library's buffered streams: a
// reader blocked in those holds their lock, which the flush of every stream before a worker
// process starts would wait for.
#include <cstddef>

// Up to `size` bytes as they come; 0 at the end of input, below 0 on a failure.
long ReadStandardInput(char* buffer, std::size_t size);
