/*
 * Implements the rectangle functions on plain RECT values, which CRect's members call in turn.
 * Failures are answered as FALSE, never thrown, and a null destination is left alone. The
 * combining functions work out their result before storing it, so the destination may also be one
 * of the sources, as CRect's &= and |= need.
 */
#include "base/Geometry.h"

#include <algorithm>

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (!lprcDst || !lprcSrc) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}

BOOL IsRectEmpty(const RECT* lprc) { return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top; }

BOOL EqualRect(const RECT* a, const RECT* b) {
  if (!a || !b) return FALSE;
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL IntersectRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (!lprcDst) return FALSE;
  // The destination is zeroed even on failure, so no old rectangle is left in it.
  if (!a || !b || IsRectEmpty(a) || IsRectEmpty(b)) return SetRectEmpty(lprcDst), FALSE;
  const RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
               std::min(a->bottom, b->bottom)};
  // Rectangles that only touch do not overlap: spans 0..10 and 10..20 give left 10 and right 10.
  if (IsRectEmpty(&r)) return SetRectEmpty(lprcDst), FALSE;
  *lprcDst = r;
  return TRUE;
}

BOOL UnionRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (!lprcDst) return FALSE;
  const bool emptyA = !a || IsRectEmpty(a);
  const bool emptyB = !b || IsRectEmpty(b);
  if (emptyA && emptyB) return SetRectEmpty(lprcDst), FALSE;
  // An empty source must not stretch the result: all zeros joined with (5,5,10,10) gives
  // (5,5,10,10), not a rectangle from the origin.
  if (emptyA) return CopyRect(lprcDst, b);
  if (emptyB) return CopyRect(lprcDst, a);
  *lprcDst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                  std::max(a->bottom, b->bottom)};
  return TRUE;
}

BOOL SubtractRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (!lprcDst || !a) return FALSE;
  if (IsRectEmpty(a)) return SetRectEmpty(lprcDst), FALSE;
  RECT r = *a;
  RECT cut;
  // Only a cut across the full width or height leaves a single rectangle, and only when it touches
  // an edge. From (0,0,10,10), removing (0,0,10,4) leaves (0,4,10,10); removing the middle band
  // (0,4,10,6) leaves the whole of a.
  if (b && IntersectRect(&cut, a, b)) {
    const bool fullX = cut.left == a->left && cut.right == a->right;
    const bool fullY = cut.top == a->top && cut.bottom == a->bottom;
    if (fullX && fullY) return SetRectEmpty(lprcDst), FALSE;
    if (fullX) {
      if (cut.top == a->top) r.top = cut.bottom;
      else if (cut.bottom == a->bottom) r.bottom = cut.top;
    } else if (fullY) {
      if (cut.left == a->left) r.left = cut.right;
      else if (cut.right == a->right) r.right = cut.left;
    }
  }
  *lprcDst = r;
  return TRUE;
}

BOOL OffsetRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL InflateRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left -= dx;
  lprc->right += dx;
  lprc->top -= dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL PtInRect(const RECT* lprc, POINT pt) {
  // Right and bottom are excluded, so a point on an edge shared by two adjacent rectangles belongs
  // to just one of them.
  return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}
