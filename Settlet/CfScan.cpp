/*
 * Cuts pieces out of one line in place: the searching functions move a cursor to a delimiter and
 * ClipString overwrites it with a terminator, so results point into the caller's buffer and live
 * only as long as it does.
 */
#include "CfScan.h"

#include <cstring>

namespace {

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char Closing(char c) {
  switch (c) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '"': return '"';
    case '\'': return '\'';
    default: return 0;
  }
}

}  // namespace

char* SkipSpace(char*& pszCursor) {
  while (*pszCursor == ' ') ++pszCursor;
  return pszCursor;
}

char* FindChar(char*& pszCursor, char c) {
  char* pszOld = pszCursor;
  while (*pszCursor && *pszCursor != c) ++pszCursor;
  return *pszCursor ? pszOld : nullptr;
}

char* FindLastChar(char*& pszCursor, char c) {
  char* pszLast = std::strrchr(pszCursor, c);
  if (pszLast) pszCursor = pszLast;
  return pszLast;
}

char* FindMatch(char*& pszCursor) {
  SkipSpace(pszCursor);
  const char cOpen = *pszCursor;
  const char cClose = Closing(cOpen);
  if (!cClose) return nullptr;
  char* pszStart = pszCursor + 1;
  const bool bNests = cOpen != cClose;
  int nDepth = 0;
  for (char* p = pszStart; *p; ++p) {
    if (bNests && *p == cOpen) {
      ++nDepth;
    } else if (*p == cClose) {
      // In {a{b}c} the inner pair takes the depth to 1 and back to 0, so only the last brace ends
      // the value.
      if (nDepth == 0) {
        pszCursor = p;
        return pszStart;
      }
      --nDepth;
    }
  }
  return nullptr;
}

char* ClipString(char* pszStart, char*& pszCursor) {
  if (!pszStart || !pszCursor) return nullptr;
  char* pszEnd = pszCursor;
  // Read before the terminator is written, which may land on the cursor. A cursor already at the
  // end stays there.
  const bool bAtEnd = *pszCursor == '\0';
  while (pszEnd > pszStart && IsTrimmed(pszEnd[-1])) --pszEnd;
  *pszEnd = '\0';
  while (IsTrimmed(*pszStart)) ++pszStart;
  pszCursor = bAtEnd ? pszCursor : pszCursor + 1;
  return pszStart;
}
