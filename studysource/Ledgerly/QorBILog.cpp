/*
 * Formats a printf-style message, puts the source file's base name and line number before it, and
 * writes it to standard error.
 */
#include "Ledgerly/QorBILog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

void QorBILogText(LPCSTR pszFile, int nLine, LPCSTR pszFormat, ...) {
  const char* pszName = pszFile ? std::strrchr(pszFile, '/') : nullptr;
  pszName = pszName ? pszName + 1 : (pszFile ? pszFile : "");
  char szMessage[1024];
  va_list args;
  va_start(args, pszFormat);
  // Longer messages are cut to 1023 characters.
  std::vsnprintf(szMessage, sizeof szMessage, pszFormat, args);
  va_end(args);
  std::string line = std::string(pszName) + "(" + std::to_string(nLine) + "): " + szMessage + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}
