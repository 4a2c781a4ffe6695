/*
 * Answers queries for the host name, the effective user's name and memory use from POSIX calls and
 * Linux /proc files. The two name functions share one buffer protocol: they build the whole name
 * first, then either copy it with its terminator or write back the size needed and fail, so a
 * caller can ask with a null buffer and call again. The memory figures come through ProcFigure,
 * which reads its file anew on each call, and GlobalMemoryStatus passes on what
 * GlobalMemoryStatusEx computes.
 */
#include "kernel/SystemInfo.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A "Name: value kB" figure of a /proc file, in bytes; -1 when missing.
long long ProcFigure(const char* file, const char* name) {
  std::ifstream in(file);
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(in, line)) {
    // The colon test keeps a longer name with the same beginning from matching; the size test
    // before it keeps the index inside the line. "MemTotal: 2048 kB" gives 2048 * 1024 = 2097152.
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      std::istringstream fields(line.substr(length + 1));
      long long value = 0;
      std::string unit;
      if (!(fields >> value)) return -1;
      fields >> unit;
      return unit == "kB" ? value * 1024 : value;
    }
  }
  return -1;
}

std::string UserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to report, hence the default size. The strings of
  // entry point into this buffer, so it must live until the name has been copied into the result.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  // Reached when the user database has no usable entry; a variable that is set but empty counts as
  // missing.
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return {};
}

}  // namespace

BOOL GetComputerName(LPSTR lpBuffer, LPDWORD nSize) {
  if (!nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256] = {};
  // The last byte is held back and stays zero, so the name is terminated even if gethostname cuts
  // it.
  if (::gethostname(host, sizeof(host) - 1) != 0) {
    qor::kernel::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  std::string name = host;
  // "node7.lan" becomes "node7", which needs a buffer of 6 and is reported as length 5. Without a
  // dot, find gives npos and the whole name stays.
  name = name.substr(0, name.find('.'));
  if (!lpBuffer || name.size() + 1 > *nSize) {
    *nSize = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(lpBuffer, name.c_str(), name.size() + 1);
  *nSize = static_cast<DWORD>(name.size());
  return TRUE;
}

BOOL GetUserName(LPSTR lpBuffer, LPDWORD pcbBuffer) {
  if (!pcbBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string name = UserName();
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!lpBuffer || name.size() + 1 > *pcbBuffer) {
    *pcbBuffer = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The terminator is counted on success too, unlike in GetComputerName: "guest" reports 6.
  std::memcpy(lpBuffer, name.c_str(), name.size() + 1);
  *pcbBuffer = static_cast<DWORD>(name.size() + 1);
  return TRUE;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const long long total = std::max(0LL, ProcFigure("/proc/meminfo", "MemTotal"));
  long long available = ProcFigure("/proc/meminfo", "MemAvailable");
  // A kernel that does not report MemAvailable gets an estimate: free memory plus buffers and page
  // cache, each counted as 0 when missing.
  if (available < 0) {
    available = std::max(0LL, ProcFigure("/proc/meminfo", "MemFree")) +
                std::max(0LL, ProcFigure("/proc/meminfo", "Buffers")) +
                std::max(0LL, ProcFigure("/proc/meminfo", "Cached"));
  }
  // Each figure comes from a separate read, so they may disagree; the cap keeps total - available
  // below from going negative.
  available = std::min(available, total);
  const long long swapTotal = std::max(0LL, ProcFigure("/proc/meminfo", "SwapTotal"));
  const long long swapFree = std::max(0LL, ProcFigure("/proc/meminfo", "SwapFree"));

  // The user part of a 47-bit address space, unless the process is limited.
  DWORDLONG addressSpace = 0x7FFFFFFF0000ULL;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < addressSpace)
    addressSpace = limit.rlim_cur;
  const long long used = std::max(0LL, ProcFigure("/proc/self/status", "VmSize"));

  // Whole percent, rounded down: 8000 total with 3000 available gives 5000 * 100 / 8000 = 62. A
  // total of 0 (figure missing) must not reach the division.
  lpBuffer->dwMemoryLoad = total > 0 ? static_cast<DWORD>((total - available) * 100 / total) : 0;
  lpBuffer->ullTotalPhys = static_cast<DWORDLONG>(total);
  lpBuffer->ullAvailPhys = static_cast<DWORDLONG>(available);
  lpBuffer->ullTotalPageFile = static_cast<DWORDLONG>(total + swapTotal);
  lpBuffer->ullAvailPageFile = static_cast<DWORDLONG>(available + swapFree);
  lpBuffer->ullTotalVirtual = addressSpace;
  // The subtraction is unsigned and would wrap to a huge value if more is mapped than the limit
  // allows.
  lpBuffer->ullAvailVirtual = static_cast<DWORDLONG>(used) < addressSpace ? addressSpace - used : 0;
  lpBuffer->ullAvailExtendedVirtual = 0;
  return TRUE;
}

void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
  if (!lpBuffer) return;
  MEMORYSTATUSEX status = {};
  // Must be set before the call, which otherwise refuses the structure; with it set the call
  // cannot fail, so its result is not looked at.
  status.dwLength = sizeof(status);
  GlobalMemoryStatusEx(&status);
  lpBuffer->dwLength = sizeof(MEMORYSTATUS);
  lpBuffer->dwMemoryLoad = status.dwMemoryLoad;
  lpBuffer->dwTotalPhys = status.ullTotalPhys;
  lpBuffer->dwAvailPhys = status.ullAvailPhys;
  lpBuffer->dwTotalPageFile = status.ullTotalPageFile;
  lpBuffer->dwAvailPageFile = status.ullAvailPageFile;
  lpBuffer->dwTotalVirtual = status.ullTotalVirtual;
  lpBuffer->dwAvailVirtual = status.ullAvailVirtual;
}
