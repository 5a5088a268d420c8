#pragma once
// Milliseconds that are milliseconds on Windows. GetTickCount steps by about 16 ms (2 to 18 ms
// under Wine), so a 10 ms quiet gap timed with it ends after anything from 0 to 16 ms and
// splits replies; Sleep(1) lasts a whole timer period unless the process asks for 1 ms
// periods. Windows only.
#include <cstdint>

// Milliseconds since an arbitrary start, from QueryPerformanceCounter.
std::uint64_t PreciseMilliseconds();
// Microseconds on the same count: PreciseMilliseconds() is this divided by 1000.
std::uint64_t PreciseMicroseconds();

// Sleep() with the system timer at 1 ms periods for the rest of the process, so that a short
// sleep lasts about as long as asked.
void FineSleep(std::uint32_t milliseconds);

// The same for a part of a millisecond: under Wine it lasts about as long as asked (a 250 us
// sleep about 300 us), where Sleep(1) lasts 1.09 ms; Windows itself ends it at the next tick of
// its timer, as it ends Sleep(1).
void FineSleepMicroseconds(std::uint64_t microseconds);

// Puts the system timer at 1 ms periods for the rest of the process, as the first fine sleep
// does, so that a time-out the system keeps (a read's) ends within about a millisecond too.
void HoldFineTimerPeriod();
