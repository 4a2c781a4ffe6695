/*
 * Text goes to standard error only when the kernel's status entry for this process names a tracer,
 * which is looked up afresh for each non-null string.
 */
#include "kernel/Debug.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

BOOL IsDebuggerPresent() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return FALSE;
  char line[256];
  BOOL traced = FALSE;
  while (std::fgets(line, sizeof(line), status)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      // The number is 0 when nobody traces; strtol skips the tab before it.
      traced = std::strtol(line + 10, nullptr, 10) != 0;
      break;
    }
  }
  std::fclose(status);
  return traced;
}

void OutputDebugString(LPCSTR lpOutputString) {
  if (!lpOutputString || !IsDebuggerPresent()) return;
  ssize_t ignored = write(STDERR_FILENO, lpOutputString, std::strlen(lpOutputString));
  (void)ignored;
}
