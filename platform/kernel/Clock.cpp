/*
 * Waits are built on nanosleep and sched_yield, while the clock readings come from one monotonic
 * nanosecond count, so setting the system time does not disturb measured intervals.
 */
#include "kernel/Clock.h"

#include <sched.h>

#include <cerrno>
#include <ctime>

namespace {

uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) {
      timespec day{86400, 0};
      nanosleep(&day, nullptr);
    }
  }
  timespec rest{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // A signal that interrupts the sleep leaves the unslept time in rest, so the loop sleeps just
  // the remainder; 1500 ms starts as 1 s and 500000000 ns.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {}
}

DWORD GetTickCount() { return static_cast<DWORD>(MonotonicNanoseconds() / 1000000u); }

DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  // Must match the nanosecond unit that QueryPerformanceCounter stores.
  lpFrequency->QuadPart = 1000000000;
  return TRUE;
}
