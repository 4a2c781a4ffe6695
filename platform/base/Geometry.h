// CPoint, CSize and CRect over the plain POINT, SIZE and RECT structures, and
// the rectangle functions that work on RECT. A rectangle holds its left and
// top edges and excludes its right and bottom edges; it is empty when it has
// no area (right <= left or bottom <= top).
#pragma once

#include "base/Types.h"

// Rectangle functions (results as BOOL; pointers may not be null unless said).
BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
BOOL SetRectEmpty(LPRECT lprc);
BOOL CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
// A null pointer counts as empty.
BOOL IsRectEmpty(const RECT* lprc);
// Compares the four edges, so two empty rectangles with different edges are not equal. A null
// pointer makes the answer FALSE.
BOOL EqualRect(const RECT* lprc1, const RECT* lprc2);
// Intersection; when it is empty the result is set to all zeros and FALSE is answered.
BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
// Smallest rectangle holding both; an empty source is ignored; FALSE when the result is empty.
BOOL UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
// Part of src1 not covered by src2 when that part is a rectangle; else src1.
BOOL SubtractRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
BOOL OffsetRect(LPRECT lprc, int dx, int dy);
// Moves both opposite edges outward, so the width grows by 2 * dx and the height by 2 * dy.
// Negative values shrink the rectangle and can turn its edges past each other; nothing stops at
// zero.
BOOL InflateRect(LPRECT lprc, int dx, int dy);
BOOL PtInRect(const RECT* lprc, POINT pt);

// Declared ahead because CPoint's operators return these types by value; their bodies follow at
// the end, once both classes are complete.
class CSize;
class CRect;

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int initX, int initY) : POINT{initX, initY} {}
  CPoint(POINT pt) : POINT(pt) {}  // NOLINT
  // Explicit, so a size becomes a point only where the code asks for it.
  explicit CPoint(SIZE sz) : POINT{sz.cx, sz.cy} {}
  // Low word is x, high word y, both signed.
  explicit CPoint(LPARAM dwPoint) : POINT{GET_X_LPARAM(dwPoint), GET_Y_LPARAM(dwPoint)} {}

  void Offset(int xOffset, int yOffset) {
    x += xOffset;
    y += yOffset;
  }
  void Offset(POINT pt) { Offset(pt.x, pt.y); }
  void Offset(SIZE sz) { Offset(sz.cx, sz.cy); }
  void SetPoint(int X, int Y) {
    x = X;
    y = Y;
  }

  bool operator==(POINT pt) const { return x == pt.x && y == pt.y; }
  bool operator!=(POINT pt) const { return !(*this == pt); }
  void operator+=(SIZE sz) { Offset(sz); }
  void operator-=(SIZE sz) { Offset(-sz.cx, -sz.cy); }
  void operator+=(POINT pt) { Offset(pt); }
  void operator-=(POINT pt) { Offset(-pt.x, -pt.y); }
  CPoint operator+(SIZE sz) const { return CPoint(x + sz.cx, y + sz.cy); }
  CPoint operator-(SIZE sz) const { return CPoint(x - sz.cx, y - sz.cy); }
  CPoint operator-() const { return CPoint(-x, -y); }
  CPoint operator+(POINT pt) const { return CPoint(x + pt.x, y + pt.y); }
  // The distance between two points is a size, while adding two points gives a point.
  inline CSize operator-(POINT pt) const;
  // Both rectangle operators answer a moved copy and leave the source as it was. The pointer is
  // dereferenced, so it may not be null.
  inline CRect operator+(const RECT* lpRect) const;
  inline CRect operator-(const RECT* lpRect) const;
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int initCX, int initCY) : SIZE{initCX, initCY} {}
  CSize(SIZE sz) : SIZE(sz) {}  // NOLINT
  explicit CSize(POINT pt) : SIZE{pt.x, pt.y} {}

  void SetSize(int CX, int CY) {
    cx = CX;
    cy = CY;
  }
  bool operator==(SIZE sz) const { return cx == sz.cx && cy == sz.cy; }
  bool operator!=(SIZE sz) const { return !(*this == sz); }
  void operator+=(SIZE sz) {
    cx += sz.cx;
    cy += sz.cy;
  }
  void operator-=(SIZE sz) {
    cx -= sz.cx;
    cy -= sz.cy;
  }
  CSize operator+(SIZE sz) const { return CSize(cx + sz.cx, cy + sz.cy); }
  CSize operator-(SIZE sz) const { return CSize(cx - sz.cx, cy - sz.cy); }
  CSize operator-() const { return CSize(-cx, -cy); }
  // Combining a size with a point gives a point; combining it with another size gives a size.
  CPoint operator+(POINT pt) const { return CPoint(cx + pt.x, cy + pt.y); }
  CPoint operator-(POINT pt) const { return CPoint(cx - pt.x, cy - pt.y); }
};

// A RECT with methods and no data of its own. Edges are stored as given, without sorting, so Width
// and Height can be negative until NormalizeRect is called. Members that share a name with a
// global function call it with "::", since the plain name would find the member instead.
class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& src) : RECT(src) {}       // NOLINT
  // Unlike CopyRect, which ignores a null source, this constructor needs a real rectangle.
  CRect(const RECT* lpSrc) : RECT(*lpSrc) {}  // NOLINT
  // The size is added to the corner: point (10,20) with size (30,40) gives the edges 10, 20, 40,
  // 60.
  CRect(POINT pt, SIZE sz) : RECT{pt.x, pt.y, pt.x + sz.cx, pt.y + sz.cy} {}
  CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  // Views left and top in place as a point, so writing through the reference moves those edges. It
  // relies on left and top being adjacent and laid out like x and y; BottomRight needs the same of
  // right and bottom.
  CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
  CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
  const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
  const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
  // Integer division drops the fraction toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // Lets a CRect be passed where a RECT pointer is expected. The pointer leads to this object, not
  // to a copy, so a function that writes through it changes this rectangle.
  operator LPRECT() { return this; }             // NOLINT
  operator const RECT*() const { return this; }  // NOLINT

  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  // Stricter than IsRectEmpty: (5,5,5,5) is empty but not null.
  BOOL IsRectNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  BOOL PtInRect(POINT pt) const { return ::PtInRect(this, pt); }
  BOOL EqualRect(const RECT* lpRect) const { return ::EqualRect(this, lpRect); }

  void SetRect(int x1, int y1, int x2, int y2) { ::SetRect(this, x1, y1, x2, y2); }
  void SetRect(POINT topLeft, POINT bottomRight) { SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y); }
  void SetRectEmpty() { ::SetRectEmpty(this); }
  void CopyRect(const RECT* lpSrc) { ::CopyRect(this, lpSrc); }

  void InflateRect(int x, int y) { ::InflateRect(this, x, y); }
  void InflateRect(SIZE sz) { InflateRect(sz.cx, sz.cy); }
  // The argument holds four separate margins, one for each side, not a position: (1,2,3,4) moves
  // left out by 1, top by 2, right by 3 and bottom by 4.
  void InflateRect(const RECT* lpRect) {
    left -= lpRect->left;
    top -= lpRect->top;
    right += lpRect->right;
    bottom += lpRect->bottom;
  }
  void InflateRect(int l, int t, int r, int b) {
    left -= l;
    top -= t;
    right += r;
    bottom += b;
  }
  // Negates the amounts and inflates, so each edge moves inward by x or y.
  void DeflateRect(int x, int y) { ::InflateRect(this, -x, -y); }
  void DeflateRect(SIZE sz) { DeflateRect(sz.cx, sz.cy); }
  void DeflateRect(const RECT* lpRect) {
    left += lpRect->left;
    top += lpRect->top;
    right -= lpRect->right;
    bottom -= lpRect->bottom;
  }
  void DeflateRect(int l, int t, int r, int b) {
    left += l;
    top += t;
    right -= r;
    bottom -= b;
  }

  void OffsetRect(int x, int y) { ::OffsetRect(this, x, y); }
  void OffsetRect(POINT pt) { OffsetRect(pt.x, pt.y); }
  void OffsetRect(SIZE sz) { OffsetRect(sz.cx, sz.cy); }
  void MoveToX(int x) {
    // The right edge goes first because Width() still needs the old left. Moving 10..30 to 5 sets
    // right to 25, then left to 5.
    right = Width() + x;
    left = x;
  }
  void MoveToY(int y) {
    // Same order as in MoveToX: Height() must read the old top.
    bottom = Height() + y;
    top = y;
  }
  void MoveToXY(int x, int y) {
    MoveToX(x);
    MoveToY(y);
  }
  void MoveToXY(POINT pt) { MoveToXY(pt.x, pt.y); }

  // Swaps edges so that left <= right and top <= bottom.
  void NormalizeRect() {
    if (left > right) {
      const LONG t = left;
      left = right;
      right = t;
    }
    if (top > bottom) {
      const LONG t = top;
      top = bottom;
      bottom = t;
    }
  }

  BOOL IntersectRect(const RECT* lpRect1, const RECT* lpRect2) { return ::IntersectRect(this, lpRect1, lpRect2); }
  BOOL UnionRect(const RECT* lpRect1, const RECT* lpRect2) { return ::UnionRect(this, lpRect1, lpRect2); }
  BOOL SubtractRect(const RECT* lpRectSrc1, const RECT* lpRectSrc2) {
    return ::SubtractRect(this, lpRectSrc1, lpRectSrc2);
  }

  // Takes a plain RECT, so the result of any RECT expression can be assigned; the pointer form is
  // CopyRect.
  CRect& operator=(const RECT& src) {
    left = src.left;
    top = src.top;
    right = src.right;
    bottom = src.bottom;
    return *this;
  }
  bool operator==(const RECT& rect) const { return ::EqualRect(this, &rect) != FALSE; }
  bool operator!=(const RECT& rect) const { return !(*this == rect); }
  void operator+=(POINT pt) { OffsetRect(pt); }
  void operator+=(SIZE sz) { OffsetRect(sz); }
  // With a rectangle pointer, += and -= change the size by per-side margins; with a point or a
  // size they move the rectangle. The + and - operators below follow the same split.
  void operator+=(const RECT* lpRect) { InflateRect(lpRect); }
  void operator-=(POINT pt) { OffsetRect(-pt.x, -pt.y); }
  void operator-=(SIZE sz) { OffsetRect(-sz.cx, -sz.cy); }
  void operator-=(const RECT* lpRect) { DeflateRect(lpRect); }
  // Without an overlap this rectangle becomes all zeros.
  void operator&=(const RECT& rect) { ::IntersectRect(this, this, &rect); }
  // An empty operand is ignored, so a union can be built up starting from a default CRect.
  void operator|=(const RECT& rect) { ::UnionRect(this, this, &rect); }
  CRect operator+(POINT pt) const {
    CRect r(*this);
    r.OffsetRect(pt);
    return r;
  }
  CRect operator-(POINT pt) const {
    CRect r(*this);
    r.OffsetRect(-pt.x, -pt.y);
    return r;
  }
  CRect operator+(SIZE sz) const {
    CRect r(*this);
    r.OffsetRect(sz);
    return r;
  }
  CRect operator-(SIZE sz) const {
    CRect r(*this);
    r.OffsetRect(-sz.cx, -sz.cy);
    return r;
  }
  CRect operator+(const RECT* lpRect) const {
    CRect r(*this);
    r.InflateRect(lpRect);
    return r;
  }
  CRect operator-(const RECT* lpRect) const {
    CRect r(*this);
    r.DeflateRect(lpRect);
    return r;
  }
  CRect operator&(const RECT& rect2) const {
    // Works on a fresh rectangle, so neither operand changes; no overlap gives all zeros.
    CRect r;
    ::IntersectRect(&r, this, &rect2);
    return r;
  }
  CRect operator|(const RECT& rect2) const {
    CRect r;
    ::UnionRect(&r, this, &rect2);
    return r;
  }
};

// The wrappers must add no fields or virtual functions: TopLeft and BottomRight view a RECT's
// edges as CPoint objects, which needs equal sizes.
static_assert(sizeof(CPoint) == sizeof(POINT) && sizeof(CSize) == sizeof(SIZE) && sizeof(CRect) == sizeof(RECT));

inline CSize CPoint::operator-(POINT pt) const { return CSize(x - pt.x, y - pt.y); }
inline CRect CPoint::operator+(const RECT* lpRect) const {
  CRect r(lpRect);
  r.OffsetRect(x, y);
  return r;
}
// Moves the rectangle back by this point, so the result is the rectangle minus the point: (3,4) -
// (10,10,20,20) gives (7,6,17,16).
inline CRect CPoint::operator-(const RECT* lpRect) const {
  CRect r(lpRect);
  r.OffsetRect(-x, -y);
  return r;
}
