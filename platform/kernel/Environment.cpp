/*
 * Reads and writes of the environment go through getenv, setenv and unsetenv under one
 * process-wide mutex, once the name has been checked; failures are left in the thread's last
 * error.
 */
#include "kernel/Environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex& EnvironmentLock() {
  static std::mutex lock;
  return lock;
}

bool ValidName(LPCSTR name) { return name && *name && !std::strchr(name, '='); }
}  // namespace

DWORD GetEnvironmentVariable(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  if (!ValidName(lpName)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::lock_guard<std::mutex> guard(EnvironmentLock());
  // The pointer leads into the environment itself, so the lock is held until the value has been
  // copied out.
  const char* value = std::getenv(lpName);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const size_t length = std::strlen(value);
  // For a 5-character value, nSize 5 returns 6 and copies nothing, while nSize 6 copies it and
  // returns 5.
  if (!lpBuffer || length + 1 > nSize) return static_cast<DWORD>(length + 1);
  std::memcpy(lpBuffer, value, length + 1);
  return static_cast<DWORD>(length);
}

BOOL SetEnvironmentVariable(LPCSTR lpName, LPCSTR lpValue) {
  if (!ValidName(lpName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(EnvironmentLock());
  int rc = lpValue ? ::setenv(lpName, lpValue, 1) : ::unsetenv(lpName);
  if (rc != 0) {
    qor::kernel::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
