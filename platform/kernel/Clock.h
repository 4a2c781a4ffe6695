// Sleeping and clocks.
//
// GetTickCount and timeGetTime count milliseconds of the monotonic clock
// (wrapping at 2^32); the performance counter counts nanoseconds of the same
// clock. __rdtsc reads the processor's time-stamp counter.
#pragma once

#include "base/Types.h"

#include <x86intrin.h>

void Sleep(DWORD dwMilliseconds);  // 0 yields the processor
DWORD GetTickCount();
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
