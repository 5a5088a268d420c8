/*
 * Adds this process's kernel and user times from GetProcessTimes, in seconds; a failed call gives
 * 0.
 */
#include "system/cpu_time.h"

#include <windows.h>

double ProcessCpuSeconds() {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    // FILETIME counts 100 ns steps.
    const auto seconds = [](const FILETIME& t) {
        // The two 32-bit halves are joined into one count before the division.
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}
