// Configuration paths and unique names for the display script. The main
// window's text helpers define the same two functions; these weak
// definitions give way to them when both are linked.
#include "QmScript.h"

#include <cstdlib>

__attribute__((weak)) CString& BuildConfigPath(CString& strOut, const char* pszRoot, CString strPart1,
                                               CString strPart2, const char* pszSeparator) {
  const char* pszSep = pszSeparator ? pszSeparator : "";
  strPart1.Trim();
  strPart2.Trim();
  strOut = pszRoot ? pszRoot : "";
  if (!strPart1.IsEmpty()) {
    if (!strOut.IsEmpty()) strOut += pszSep;
    strOut += strPart1;
  }
  if (!strPart2.IsEmpty()) {
    strOut += pszSep;
    strOut += strPart2;
  }
  return strOut;
}

__attribute__((weak)) CString MakeUniqueName() {
  static int s_nCounter = 0;
  CString strLetters;
  CString strName;
  for (int i = 0; i < 6; ++i) {
    strLetters += static_cast<char>('A' + std::rand() % 26);
    strName.Format("%s%04d", static_cast<const char*>(strLetters), s_nCounter++);
  }
  return strName;
}
