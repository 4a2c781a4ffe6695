// Finding a top-level window of any process on the desktop by its caption
// and class name, each compared whole or as a contained text.
#pragma once

#include "base/String.h"
#include "base/Types.h"

// The first top-level window (hidden ones included, in the desktop's
// enumeration order) whose caption and class pass: a null pattern passes;
// with the exact flag the text must equal the pattern (with regard to
// case), else contain it. Both texts are compared on their first 127
// characters. The found window's class name and its whole caption go into
// the out texts that are given. Null when none matches; a window that goes
// during the search is not matched.
HWND FindTopLevelWindow(const char* pszClass, const char* pszTitle, BOOL bExactClass, BOOL bExactTitle,
                        CString* pClassName = nullptr, CString* pTitle = nullptr);
