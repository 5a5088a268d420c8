/*
 * Adds this process's user and system time from getrusage, each timeval as seconds plus
 * microseconds over a million.
 */
#include "system/cpu_time.h"

#include <sys/resource.h>

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
