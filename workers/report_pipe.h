#pragma once
// The worker's end of its report pipe, as a C runtime descriptor on both systems.
#include <cstddef>

// Writes all bytes; false when the pipe is gone (the front end has ended).
bool WriteToReportPipe(int fd, const char* bytes, std::size_t count);
