// Finding a top-level window of any process on the desktop by its caption
// and class name, each compared whole or as a contained text.
#pragma once

#include "base/String.h"
#include "base/Types.h"

#include <vector>

// The first top-level window (hidden ones included, in the desktop's
// enumeration order) whose caption and class pass: a null pattern passes;
// with the exact flag the text must equal the pattern (with regard to
// case), else contain it. Both texts are compared on their first 127
// characters. The found window's class name and its whole caption go into
// the out texts that are given. Null when none matches; a window that goes
// during the search is not matched.
HWND FindTopLevelWindow(const char* pszClass, const char* pszTitle, BOOL bExactClass, BOOL bExactTitle,
                        CString* pClassName = nullptr, CString* pTitle = nullptr);

// One look at the desktop's top-level windows for several searches in a
// row: each window's texts (127 characters each) are read once.
class CTopLevelWindowList {
 public:
  CTopLevelWindowList();
  // The same test as FindTopLevelWindow's, on the texts read; the found
  // window's whole caption into the out text.
  HWND Find(const char* pszClass, const char* pszTitle, BOOL bExactClass, BOOL bExactTitle,
            CString* pTitle = nullptr) const;

 private:
  struct SWindow {
    HWND hWnd;
    CString strClass;
    CString strTitle;
  };
  std::vector<SWindow> m_arrWindows;
};
