/*
 * Answers questions about the operating system from one static version record that is set at
 * start-up and not queried from the system here. Each version test first checks the platform
 * family, then compares version numbers. The resource reading depends on the same record and also
 * needs a reader function to be set.
 */
#include "QorOSVersion.h"

CQorOSVersion::VERSIONRECORD CQorOSVersion::ms_osvi = {5, 1, 2600, CQorOSVersion::PLATFORM_NT};
CQorOSVersion::FREERESOURCES CQorOSVersion::ms_pfnGetFreeResources = nullptr;

CQorOSVersion& CQorOSVersion::Get() {
  static CQorOSVersion s_version;
  return s_version;
}

BOOL CQorOSVersion::IsWindows9xPlatform() { return ms_osvi.dwPlatformId == PLATFORM_WIN9X; }

BOOL CQorOSVersion::IsWindowsNTPlatform() { return ms_osvi.dwPlatformId == PLATFORM_NT; }

BOOL CQorOSVersion::IsWindows95() { return IsWindows9xPlatform() && ms_osvi.dwMinorVersion == 0; }

BOOL CQorOSVersion::IsWindows98() {
  // Major 4 with minor 10 passes and 4.0 does not; a major above 4 passes whatever its minor.
  return IsWindows9xPlatform() &&
         (ms_osvi.dwMajorVersion > 4 || (ms_osvi.dwMajorVersion == 4 && ms_osvi.dwMinorVersion != 0));
}

BOOL CQorOSVersion::IsWindowsNT40() { return IsWindowsNTPlatform() && ms_osvi.dwMajorVersion <= 4; }

BOOL CQorOSVersion::IsWindows2000() { return IsWindowsNTPlatform() && ms_osvi.dwMajorVersion == 5; }

int CQorOSVersion::CheckWindows9xResources(int* pSystem, int* pGdi, int* pUser) {
  if (!IsWindows9xPlatform() || !ms_pfnGetFreeResources) return 0;
  if (pSystem) *pSystem = ms_pfnGetFreeResources(0);
  if (pGdi) *pGdi = ms_pfnGetFreeResources(1);
  if (pUser) *pUser = ms_pfnGetFreeResources(2);
  return 1;
}
