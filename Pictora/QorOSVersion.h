// CQorOSVersion: which family and version of the operating system the engine
// runs on, and the free resource heaps of the old family.
//
// This build always reports the NT family (version 5.1), so the resource
// watch of the old family never runs and no resource-meter library is ever
// loaded.
#pragma once

#include "base/Types.h"

class CQorOSVersion {
 public:
  // The basic version record.
  struct VERSIONRECORD {
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;  // 1 the old (9x) family, 2 the NT family
  };
  enum { PLATFORM_WIN9X = 1, PLATFORM_NT = 2 };

  static CQorOSVersion& Get();

  static BOOL IsWindows9xPlatform();
  static BOOL IsWindowsNTPlatform();
  static BOOL IsWindows95();
  static BOOL IsWindows98();
  static BOOL IsWindowsNT40();
  static BOOL IsWindows2000();
  // Free system, GDI and user resources in percent, written through each
  // non-null pointer; 1 when they were read, 0 (nothing written) otherwise.
  static int CheckWindows9xResources(int* pSystem, int* pGdi, int* pUser);

  static VERSIONRECORD ms_osvi;

 private:
  // Reads free resources: 0 system, 1 GDI, 2 user. Never available here.
  typedef int (*FREERESOURCES)(int nKind);
  static FREERESOURCES ms_pfnGetFreeResources;
};
