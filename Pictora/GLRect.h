// Rectangle helpers the display layer shares.
#pragma once

#include "base/Geometry.h"
#include "framework/Wnd.h"

// The window's rectangle on the screen; empty without a window.
inline CRect WindowRect(CWnd* pWnd) {
  CRect rect;
  if (pWnd && pWnd->GetSafeHwnd()) pWnd->GetWindowRect(&rect);
  return rect;
}

// The window's client rectangle; empty without a window.
inline CRect ClientRect(CWnd* pWnd) {
  CRect rect;
  if (pWnd && pWnd->GetSafeHwnd()) pWnd->GetClientRect(&rect);
  return rect;
}

// What the two have in common; all zeros when nothing.
inline CRect Intersection(const CRect& a, const CRect& b) {
  CRect common;
  if (!common.IntersectRect(&a, &b)) common.SetRectEmpty();
  return common;
}

// Whether the two have a point in common.
inline bool Meets(const CRect& a, const CRect& b) {
  CRect common;
  return common.IntersectRect(&a, &b) != FALSE;
}

inline bool IsZeroRect(const CRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }
