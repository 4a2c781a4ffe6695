/*
 * Searches the desktop's top-level windows by class and caption, either live or on a list read
 * earlier. Both ways share PassesBoth, so their matching rules can't drift apart, and both check
 * that the window still exists before they return it. The texts for the comparison are cut to a
 * fixed length, while the caption handed out is read in full from the found window.
 */
#include "WindowFinder.h"

#include "ui/Window.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kTextChars = 128;  // 127 characters and the zero

struct SWindowSearch {
  const char* pszClass;
  const char* pszTitle;
  BOOL bExactClass;
  BOOL bExactTitle;
  // Stays null until TestWindow finds a match.
  HWND hFound;
};

// "Viewer" passes for the text "Study Viewer" as a contained text but not as an exact one. An
// exact pattern over 127 characters can't match, since the texts are cut.
bool Passes(const char* pszText, const char* pszPattern, BOOL bExact) {
  if (!pszPattern) return true;
  return bExact ? std::strcmp(pszText, pszPattern) == 0 : std::strstr(pszText, pszPattern) != nullptr;
}

bool PassesBoth(const char* pszClassText, const char* pszTitleText, const char* pszClass, const char* pszTitle,
                BOOL bExactClass, BOOL bExactTitle) {
  return Passes(pszTitleText, pszTitle, bExactTitle) && Passes(pszClassText, pszClass, bExactClass);
}

BOOL CALLBACK TestWindow(HWND hWnd, LPARAM lParam) {
  auto* pSearch = reinterpret_cast<SWindowSearch*>(lParam);
  char szTitle[kTextChars] = {};
  char szClass[kTextChars] = {};
  // A window that went meanwhile reads as empty texts and fails any
  // pattern; only the window's own existence decides the rest.
  ::GetWindowText(hWnd, szTitle, kTextChars);
  ::GetClassName(hWnd, szClass, kTextChars);
  if (!PassesBoth(szClass, szTitle, pSearch->pszClass, pSearch->pszTitle, pSearch->bExactClass, pSearch->bExactTitle))
    return TRUE;
  // Needed for null patterns, which a vanished window would pass. TRUE goes on with the
  // enumeration, FALSE ends it.
  if (!::IsWindow(hWnd)) return TRUE;
  pSearch->hFound = hWnd;
  return FALSE;
}

CString WholeWindowText(HWND hWnd) {
  const int nLength = ::GetWindowTextLength(hWnd);
  // One more for the closing zero, which also leaves a valid empty text at length 0. A caption
  // that grows between the two calls is cut to the buffer.
  std::vector<char> text(size_t(nLength > 0 ? nLength : 0) + 1, '\0');
  ::GetWindowText(hWnd, text.data(), int(text.size()));
  return CString(text.data());
}

}  // namespace

HWND FindTopLevelWindow(const char* pszClass, const char* pszTitle, BOOL bExactClass, BOOL bExactTitle,
                        CString* pClassName, CString* pTitle) {
  SWindowSearch search{pszClass, pszTitle, bExactClass, bExactTitle, nullptr};
  ::EnumWindows(TestWindow, reinterpret_cast<LPARAM>(&search));
  if (!search.hFound) return nullptr;
  if (pTitle) *pTitle = WholeWindowText(search.hFound);
  if (pClassName) {
    char szClass[kTextChars] = {};
    ::GetClassName(search.hFound, szClass, kTextChars);
    *pClassName = szClass;
  }
  return search.hFound;
}

// Windows created after this pass aren't found by Find.
CTopLevelWindowList::CTopLevelWindowList() {
  ::EnumWindows(
      [](HWND hWnd, LPARAM lParam) -> BOOL {
        char szTitle[kTextChars] = {};
        char szClass[kTextChars] = {};
        ::GetWindowText(hWnd, szTitle, kTextChars);
        ::GetClassName(hWnd, szClass, kTextChars);
        reinterpret_cast<std::vector<SWindow>*>(lParam)->push_back({hWnd, szClass, szTitle});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&m_arrWindows));
}

HWND CTopLevelWindowList::Find(const char* pszClass, const char* pszTitle, BOOL bExactClass, BOOL bExactTitle,
                               CString* pTitle) const {
  for (const SWindow& window : m_arrWindows) {
    if (!PassesBoth(window.strClass, window.strTitle, pszClass, pszTitle, bExactClass, bExactTitle)) continue;
    if (!::IsWindow(window.hWnd)) continue;
    // Read now, so it can differ from the stored caption that matched.
    if (pTitle) *pTitle = WholeWindowText(window.hWnd);
    return window.hWnd;
  }
  return nullptr;
}
