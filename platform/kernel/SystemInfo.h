// Names of this computer and user, and the memory state of the machine.
#pragma once

#include "base/Types.h"
#include "kernel/Errors.h"

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

// The host name up to its first dot. *nSize: in, the buffer's size; out, the
// length stored without the terminator, or the size needed with it when the
// buffer is too small (ERROR_BUFFER_OVERFLOW).
BOOL GetComputerName(LPSTR lpBuffer, LPDWORD nSize);
// The login name of the effective user. *pcbBuffer: in, the buffer's size;
// out, the length stored with the terminator, or the size needed when the
// buffer is too small (ERROR_INSUFFICIENT_BUFFER).
BOOL GetUserName(LPSTR lpBuffer, LPDWORD pcbBuffer);

#define GetComputerNameA GetComputerName
#define GetUserNameA GetUserName

// The machine's memory in bytes (from /proc/meminfo): physical memory, the
// paging file as physical memory plus swap (the commit space), and the
// process's address space (its limit, else the 47-bit user space).
// Figures are 64-bit; dwMemoryLoad is the percentage of physical memory in use.
typedef struct tagMEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

typedef struct tagMEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);
// Fails with ERROR_INVALID_PARAMETER unless dwLength is sizeof(MEMORYSTATUSEX).
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);
