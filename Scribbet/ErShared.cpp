#include "ErShared.h"

#include "ScribbetPlatform.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qor::scribbet {

std::string ProgramFileName() {
  char szPath[MAX_PATH * 4] = {};
  GetModuleFileName(nullptr, szPath, sizeof szPath);
  return szPath;
}

size_t ExtensionDot(const std::string& strPath) {
  const size_t nDot = strPath.rfind('.');
  if (nDot == std::string::npos) return nDot;
  const size_t nSep = strPath.find_last_of("\\/");
  if (nSep != std::string::npos && nSep > nDot) return std::string::npos;
  return nDot;
}

std::string FormatMessageText(const char* pszFormat, va_list args) {
  char szBuffer[1024];
  std::vsnprintf(szBuffer, sizeof szBuffer, pszFormat ? pszFormat : "", args);
  return szBuffer;
}

std::string EntryPrefix(const char* pszFile, int nLine) {
  const char* pszName = "";
  if (pszFile) {
    pszName = pszFile;
    for (const char* p = pszFile; *p; ++p)
      if (*p == '\\' || *p == '/') pszName = p + 1;
  }
  const int nLength = std::snprintf(nullptr, 0, "\n%20s(%4d) %04X: ", pszName, nLine, 0u) + 16;
  std::string strPrefix(static_cast<size_t>(nLength), '\0');
  strPrefix.resize(static_cast<size_t>(std::snprintf(strPrefix.data(), strPrefix.size(), "\n%20s(%4d) %04X: ", pszName,
                                                     nLine, static_cast<unsigned>(GetCurrentThreadId()))));
  return strPrefix;
}

const char* HeapCheckText(int& nLine) {
  // The C library offers no consistency check of a running heap, so the
  // closing line says that none was made.
  nLine = 105;
  return "Heap check is not available on this platform";
}

bool IsWritableMemory(const void* pData, size_t nSize) {
  if (nSize == 0) return true;
  if (!pData) return false;
  uintptr_t uStart = reinterpret_cast<uintptr_t>(pData);
  const uintptr_t uEnd = uStart + nSize;
  if (uEnd < uStart) return false;
  std::ifstream maps("/proc/self/maps");
  std::string strLine;
  // The mappings are listed in address order; walk them until the range is covered.
  while (uStart < uEnd && std::getline(maps, strLine)) {
    unsigned long long ullLow = 0, ullHigh = 0;
    char szPerms[8] = {};
    if (std::sscanf(strLine.c_str(), "%llx-%llx %7s", &ullLow, &ullHigh, szPerms) != 3) continue;
    if (ullHigh <= uStart) continue;
    if (ullLow > uStart || szPerms[1] != 'w') return false;
    uStart = static_cast<uintptr_t>(ullHigh);
  }
  return uStart >= uEnd;
}

void* OuterReturnAddress(void* pFrame) {
  void** ppFrame = static_cast<void**>(pFrame);
  if (!pFrame || !qor::kernel::IsReadableMemory(ppFrame, sizeof(void*))) return nullptr;
  void** ppCaller = static_cast<void**>(*ppFrame);
  if (!ppCaller || !qor::kernel::IsReadableMemory(ppCaller, 2 * sizeof(void*))) return nullptr;
  return ppCaller[1];
}

}  // namespace qor::scribbet
